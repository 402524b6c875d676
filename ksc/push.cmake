# Push registration of the running suite: SMS push connections in the push
# registry and MIDlet alarms with the system's timed start.
target_sources(moltra_ksc PRIVATE
    src/win32/zv_push.cpp)

moltra_test(ksc_push_tests
    SOURCES
        tests/zv_push_test.cpp
    DEPS moltra::ksc moltra::platform moltra::test_support)
