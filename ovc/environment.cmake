# Application-management environment and the connection-manager holder.
target_sources(moltra_ovc PRIVATE
    src/ota_connmgr.cpp
    src/zv_ams_env.cpp)

moltra_test(ovc_environment_tests
    SOURCES
        tests/ota_connmgr_test.cpp
        tests/zv_ams_env_test.cpp
    DEPS moltra::runtime_core moltra::trace_capture moltra::platform moltra::test_support)
