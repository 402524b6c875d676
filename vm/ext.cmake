# Extension modules and their scheme and callback registrations, platform
# resources, options and small wrapper services; the connection event queues
# and the test agent.
target_sources(moltra_vm PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/mx_ext_modules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_conn_event.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_tck.cpp)

moltra_test(vm_ext_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_ext_modules_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_conn_event_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_tck_test.cpp
    DEPS moltra::runtime_core moltra::services_kit_fixture moltra::test_support moltra::platform ZLIB::ZLIB)
