# Push registration of the running suite: SMS push connections in the push
# registry and MIDlet alarms with the system's timed start. The listing and
# the query answer through the VM side's collectors, so its tests
# (tests/zv_push_test.cpp) run in the VM's push-natives test program
# (vm/natives_push.cmake).
target_sources(moltra_ksc PRIVATE
    src/win32/zv_push.cpp)
