# Datagrams and host-name lookups.
target_sources(moltra_zsc PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/src/zv_udp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/moltra_sock/ipv4_address.cpp
    ${CMAKE_CURRENT_LIST_DIR}/moltra_sock/judp_socket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/moltra_sock/query_host_name_thread.cpp)
