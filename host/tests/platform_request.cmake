# A MIDlet's platform requests through the VM window, its message box and the
# suspend gate, on a real UI thread.
moltra_test(host_platform_request_tests
    SOURCES
        platform_request_test.cpp
        host_test_util.cpp
    DEPS moltra::host moltra::test_support)
target_compile_definitions(host_platform_request_tests PRIVATE
    MOLTRA_VM_LANGUAGE_MODULE="${CMAKE_BINARY_DIR}/programs/Moltra_VM.exe.0409.mui")
add_dependencies(host_platform_request_tests Moltra_VM)
