# Datagrams and host-name lookups.
target_sources(moltra_zsc PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/src/zv_udp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/moltra_sock/ipv4_address.cpp
    ${CMAKE_CURRENT_LIST_DIR}/moltra_sock/judp_socket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/moltra_sock/query_host_name_thread.cpp)

moltra_test(zsc_udp_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/zsc_udp_test.cpp
    DEPS moltra::runtime_core moltra::trace_capture moltra::test_support moltra::platform)
target_include_directories(zsc_udp_tests PRIVATE ${MOLTRA_ROOT}/vm/tests)
