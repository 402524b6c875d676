# MIDP 2.0 permission states of the running suite over the suite storage's
# permission tables; the device services (cache flush, sounds, vibration,
# backlight, soft-key command table).
target_sources(moltra_ksc PRIVATE
    src/win32/zv_midp20_permission.cpp
    src/win32/zv_device_services.cpp
    src/win32/zv_ams_desc.cpp)

moltra_test(ksc_life_tests
    SOURCES
        tests/zv_midp20_permission_test.cpp
        tests/zv_confirm_ui_test.cpp
        tests/zv_device_services_test.cpp
    DEPS moltra::runtime_core moltra::storage_test_util moltra::romimage moltra::platform moltra::test_support
        moltra::sim_led moltra::trace_capture)
