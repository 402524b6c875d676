# HTTP and HTTPS requests: the engine over WinInet with its worker pool, the
# security information of HTTPS requests and the certificate texts it shares
# with the secure sockets.
target_sources(moltra_zsc PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/src/zv_http.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/zv_http_security.cpp
    ${CMAKE_CURRENT_LIST_DIR}/moltra_sock/secure_cert_text.cpp)

moltra_test(zsc_http_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/zsc_http_test.cpp
    DEPS moltra::runtime_core moltra::test_http_server moltra::test_pki moltra::trace_capture moltra::test_support
         moltra::platform)
target_include_directories(zsc_http_tests PRIVATE ${MOLTRA_ROOT}/vm/tests)
