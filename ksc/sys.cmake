# The VM display's geometry and video property record, as the system
# information natives of the VM wrapper read them.
target_sources(moltra_ksc PRIVATE
    src/win32/zv_video.cpp)

moltra_test(ksc_sys_tests
    SOURCES
        tests/zv_video_test.cpp
    DEPS moltra::ksc moltra::platform moltra::test_support)

# The record-store files run on the suite storage (ovc); programs that reach
# them through the VM wrapper's natives link it after this library.
target_link_libraries(moltra_ksc PUBLIC moltra::ovc)
# This library, the storage library and the VM wrapper call each other; the
# linker needs the three repeated often enough to settle every reference.
set_property(TARGET moltra_ksc PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
