# Test-run loader: descriptors and JARs from a loopback HTTP server and from
# local files, the transient suite's record, launch block and files.
moltra_test(host_tck_tests
    SOURCES
        jvm_midlet_loader_test.cpp
        ${CMAKE_SOURCE_DIR}/ovc/tests/ovc_test_util.cpp
        ${CMAKE_SOURCE_DIR}/platform/tests/net/loopback_http_server.cpp
    DEPS moltra::host moltra::test_support)
target_include_directories(host_tck_tests PRIVATE ${CMAKE_SOURCE_DIR}/ovc/tests ${CMAKE_SOURCE_DIR}/platform/tests/net)
target_link_libraries(host_tck_tests PRIVATE moltra::romimage)
