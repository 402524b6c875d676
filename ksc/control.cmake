# The VM control state machine and the execution side of a MIDlet run, and
# the table of run services through which they reach the VM wrapper and the
# program host.
target_sources(moltra_ksc PRIVATE
    src/win32/zv_vm_control_machine.cpp
    src/win32/kve_exec.cpp
    src/win32/kve_run_services.cpp)
# The launch block and the VM event handler type come from the VM wrapper's
# start header; the wrapper itself is linked by the program.
target_include_directories(moltra_ksc PRIVATE ${CMAKE_SOURCE_DIR}/vm)

moltra_test(ksc_control_tests
    SOURCES
        tests/zv_vm_control_machine_test.cpp
        tests/kve_exec_test.cpp
        ${CMAKE_SOURCE_DIR}/ovc/tests/ovc_test_util.cpp
    DEPS moltra::ksc moltra::ovc moltra::romimage moltra::platform moltra::test_support)
target_include_directories(ksc_control_tests PRIVATE ${CMAKE_SOURCE_DIR}/vm ${CMAKE_SOURCE_DIR}/ovc/tests
    ${CMAKE_SOURCE_DIR}/ovc/src)

# The same road over the VM wrapper and the VM kit stand-in.
moltra_test(ksc_control_vm_tests
    SOURCES
        tests/kve_vm_run_test.cpp
        ${CMAKE_SOURCE_DIR}/vm/tests/vm_run_fixture.cpp
    DEPS moltra::vm moltra::ksc moltra::ovc moltra::romimage moltra::platform moltra::test_support ZLIB::ZLIB)
target_include_directories(ksc_control_vm_tests PRIVATE ${CMAKE_SOURCE_DIR}/vm ${CMAKE_SOURCE_DIR}/vm/tests
    ${CMAKE_SOURCE_DIR}/ovc/src)
