# Push registration of the running suite: SMS push connections in the push
# registry and MIDlet alarms with the system's timed start.
target_sources(moltra_ksc PRIVATE
    src/win32/zv_push.cpp)

# The listing and the query answer through the VM side's collectors, so the
# tests link the VM wrapper.
moltra_test(ksc_push_tests
    SOURCES
        tests/zv_push_test.cpp
    DEPS moltra::vm moltra::ksc moltra::ovc moltra::romimage moltra::test_support moltra::platform ZLIB::ZLIB)
