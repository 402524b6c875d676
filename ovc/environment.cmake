# Application-management environment and the connection-manager holder.
target_sources(moltra_ovc PRIVATE
    src/ota_connmgr.cpp
    src/zv_ams_env.cpp)

moltra_test(ovc_environment_tests
    SOURCES
        tests/ota_connmgr_test.cpp
        tests/zv_ams_env_test.cpp
        ${CMAKE_SOURCE_DIR}/utils/tests/trace_capture.cpp
    DEPS moltra::ovc moltra::platform moltra::test_support)
target_include_directories(ovc_environment_tests PRIVATE ${CMAKE_SOURCE_DIR}/utils/tests)
