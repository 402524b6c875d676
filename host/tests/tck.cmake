# Test-run loader: descriptors and JARs from a loopback HTTP server and from
# local files, the transient suite's record, launch block and files.
moltra_test(host_tck_tests
    SOURCES
        jvm_midlet_loader_test.cpp
    DEPS moltra::host moltra::test_support)
target_link_libraries(host_tck_tests PRIVATE moltra::storage_test_util moltra::test_http_server moltra::romimage)

# Moltra_VM running a test loop against the loopback server.
target_sources(host_tck_tests PRIVATE tck_loop_run_test.cpp)
add_dependencies(host_tck_tests Moltra_VM)
target_compile_definitions(host_tck_tests PRIVATE MOLTRA_VM_PROGRAM="$<TARGET_FILE:Moltra_VM>")
target_link_libraries(host_tck_tests PRIVATE moltra_device_seed)
target_include_directories(host_tck_tests PRIVATE ${CMAKE_SOURCE_DIR})
