# The VM display's geometry and video property record, as the system
# information natives of the VM wrapper read them.
target_sources(moltra_ksc PRIVATE
    src/win32/zv_video.cpp)

moltra_test(ksc_sys_tests
    SOURCES
        tests/zv_video_test.cpp
    DEPS moltra::runtime_core moltra::platform moltra::test_support)
