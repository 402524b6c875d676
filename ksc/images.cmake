# Java images and offscreen surfaces in native memory, the imaging-factory
# wrappers, and the native side of the game layers.
target_sources(moltra_ksc PRIVATE
    src/win32/zv_image.cpp
    src/win32/kjava_gfx_image.cpp
    src/win32/zv_game.cpp)

# The decoders take their memory from the VM's native memory: the tests run
# over the kit stand-in's heap (the wrapper's services fixture).
moltra_test(ksc_image_tests
    SOURCES
        tests/raster_test_util.cpp
        tests/png_decoder_test.cpp
        tests/zv_image_test.cpp
        tests/zv_game_test.cpp
    DEPS moltra::runtime_core moltra::services_kit_fixture moltra::vmkit moltra::platform moltra::test_support moltra::test_image_files moltra::test_png_files
         moltra::allocation_meter moltra::trace_capture PNG::PNG ZLIB::ZLIB)
