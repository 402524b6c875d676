# Server sockets: the table of seven entries and their listen threads.
target_sources(moltra_zsc PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/src/zv_server_socket.cpp)

moltra_test(zsc_server_socket_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/zsc_server_socket_test.cpp
    DEPS moltra::runtime_core moltra::trace_capture moltra::test_support moltra::platform)
target_include_directories(zsc_server_socket_tests PRIVATE ${MOLTRA_ROOT}/vm/tests)
