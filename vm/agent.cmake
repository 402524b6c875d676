# The test agent's download and launch over the porting layer's HTTP.
target_sources(moltra_vm PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/mx_tck_agent.cpp)

moltra_test(vm_agent_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_tck_agent_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/vm_run_fixture.cpp
        ${CMAKE_SOURCE_DIR}/platform/tests/net/loopback_http_server.cpp
    DEPS moltra::vm moltra::romimage moltra::test_support moltra::platform ZLIB::ZLIB)
target_include_directories(vm_agent_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests/net)
