# The porting layer's system services for the VM: heap blocks, wake event,
# event lock, clocks, time-slice timer, data sections, properties and options;
# the VM mailboxes and the two VM threads of a run.
target_sources(moltra_ksc PRIVATE
    src/win32/kjava_core.cpp
    src/win32/zv_vm_timer.cpp
    src/win32/zv_section_info.cpp
    src/win32/zv_environment.cpp
    src/win32/zv_extlib_natives.cpp
    src/win32/kjava_os.cpp
    src/win32/kjava_suspend.cpp
    src/win32/kjava_mbox.cpp
    src/win32/zv_vm_control.cpp
    src/win32/kjava_vm_thread.cpp)

moltra_test(ksc_porting_tests
    SOURCES
        tests/kjava_core_test.cpp
        tests/zv_vm_timer_test.cpp
        tests/zv_section_info_test.cpp
        tests/zv_environment_test.cpp
        tests/kjava_mbox_test.cpp
        tests/kjava_vm_thread_test.cpp
    DEPS moltra::runtime_core moltra::platform moltra::test_support)
