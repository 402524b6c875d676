# Porting calls the VM wrapper's notifiers, MIDlet natives and test agent
# use: graphics contexts and render targets, platform requests, and the least
# form of HTTP GET over Winsock.
target_sources(moltra_ksc PRIVATE
    src/win32/zv_graphics.cpp
    src/win32/zv_platform_request.cpp
    src/win32/zv_http.cpp)

moltra_test(ksc_http_tests
    SOURCES
        tests/zv_http_test.cpp
    DEPS moltra::runtime_core moltra::test_http_server moltra::platform moltra::test_support)
