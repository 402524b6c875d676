# Server sockets.
target_sources(moltra_zsc PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/src/zv_server_socket.cpp)
