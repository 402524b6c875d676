# Client sockets: the entry points and the overlapped connection object with
# its event thread.
target_sources(moltra_zsc PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/src/zv_socket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/moltra_sock/overlapped_socket.cpp)

moltra_test(zsc_socket_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/zsc_socket_test.cpp
    DEPS moltra::runtime_core moltra::trace_capture moltra::test_support moltra::platform)
target_include_directories(zsc_socket_tests PRIVATE ${MOLTRA_ROOT}/vm/tests)
