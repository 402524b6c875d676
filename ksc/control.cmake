# The VM control state machine and the execution side of a MIDlet run, and
# the table of run services through which they reach the VM wrapper and the
# program host.
target_sources(moltra_ksc PRIVATE
    src/win32/zv_vm_control_machine.cpp
    src/win32/kve_exec.cpp
    src/win32/kve_run_services.cpp
    src/win32/kve_run_service_defaults.cpp)

moltra_test(ksc_control_tests
    SOURCES
        tests/zv_vm_control_machine_test.cpp
        tests/kve_exec_test.cpp
        tests/kve_run_services_test.cpp
    DEPS moltra::runtime_core moltra::vm_run_fixture moltra::storage_test_util moltra::romimage moltra::platform
        moltra::test_support moltra::trace_capture)

# The extension natives over the VM wrapper and the VM kit stand-in.
moltra_test(ksc_control_vm_tests
    SOURCES
        tests/zv_extlib_natives_test.cpp
    DEPS moltra::runtime_core moltra::vm_run_fixture moltra::romimage moltra::platform moltra::test_support ZLIB::ZLIB
        moltra::trace_capture)
