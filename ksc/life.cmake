# MIDP 2.0 permission states of the running suite over the suite storage's
# permission tables, and the least screen, graphics-context and soft-key
# calls of the permission confirmation dialog.
target_sources(moltra_ksc PRIVATE
    src/win32/zv_midp20_permission.cpp
    src/win32/zv_confirm_ui.cpp)
target_include_directories(moltra_ksc PRIVATE ${CMAKE_SOURCE_DIR}/ovc/src)

# The storage library, the wrapper and this library call one another; the
# test's own list names them once more in calling order so that every
# object pulled in late still finds its callees after it.
moltra_test(ksc_life_tests
    SOURCES
        tests/zv_midp20_permission_test.cpp
        tests/zv_confirm_ui_test.cpp
        ${CMAKE_SOURCE_DIR}/ovc/tests/ovc_test_util.cpp
    DEPS moltra::ksc moltra::ovc moltra::romimage moltra::platform moltra::test_support moltra::vm moltra::ovc moltra::ksc)
target_include_directories(ksc_life_tests PRIVATE ${CMAKE_SOURCE_DIR}/ovc/tests)
