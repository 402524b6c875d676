# Secure sockets: the entry points, the socket classes with their two loop
# threads over the platform's secure-socket provider.
target_sources(moltra_zsc PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/src/zv_secure_socket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/moltra_sock/jsecure_socket.cpp)

moltra_test(zsc_secure_socket_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/zsc_secure_socket_test.cpp
    DEPS moltra::runtime_core moltra::test_http_server moltra::test_pki moltra::trace_capture moltra::test_support
         moltra::platform)
target_include_directories(zsc_secure_socket_tests PRIVATE ${MOLTRA_ROOT}/vm/tests)
