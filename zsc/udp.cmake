# Datagrams and host-name lookups.
target_sources(moltra_zsc PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/src/zv_udp.cpp)
