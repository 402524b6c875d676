# MIDP 2.0 permission states of the running suite over the suite storage's
# permission tables, and the least screen, graphics-context and soft-key
# calls of the permission confirmation dialog.
target_sources(moltra_ksc PRIVATE
    src/win32/zv_midp20_permission.cpp
    src/win32/zv_ams_desc.cpp
    src/win32/zv_confirm_ui.cpp)

moltra_test(ksc_life_tests
    SOURCES
        tests/zv_midp20_permission_test.cpp
        tests/zv_confirm_ui_test.cpp
    DEPS moltra::runtime_core moltra::storage_test_util moltra::romimage moltra::platform moltra::test_support moltra::trace_capture)
