# The VM's virtual screen (layout, information words, screen updates,
# soft-key labels, the VM data sections' description) and the screen output
# to the VM window (frame copy, screen layout, GAPI input).
target_sources(moltra_ksc PRIVATE
    src/win32/kjava_gfx.cpp
    src/win32/gdi_gfx.cpp)

moltra_test(ksc_sys_tests
    SOURCES
        tests/zv_video_test.cpp
        tests/gdi_gfx_test.cpp
    DEPS moltra::runtime_core moltra::platform moltra::sim_display moltra::test_support)
