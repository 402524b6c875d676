# Fonts and text on RGB565 surfaces, the graphics contexts' drawing
# operations and the toolkit's confirmation box.
target_sources(moltra_ksc PRIVATE
    src/win32/kjava_font.cpp
    src/win32/zv_font.cpp
    src/win32/zv_confirm_box.cpp)

moltra_test(ksc_fonts_tests
    SOURCES
        tests/raster_test_util.cpp
        tests/kjava_font_test.cpp
        tests/zv_graphics_test.cpp
        tests/zv_confirm_box_test.cpp
    DEPS moltra::runtime_core moltra::vm_run_fixture moltra::platform moltra::test_support)
