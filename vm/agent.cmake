# The test agent's download and launch over the porting layer's HTTP.
target_sources(moltra_vm PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/mx_tck_agent.cpp)

moltra_test(vm_agent_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_tck_agent_test.cpp
    DEPS moltra::runtime_core moltra::vm_run_fixture moltra::test_http_server moltra::romimage moltra::test_support moltra::platform ZLIB::ZLIB)
