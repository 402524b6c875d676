# What the network families share: the data connection with its reference
# rules, the socket environment and the test-loop rule.
moltra_test(zsc_net_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/zsc_net_test.cpp
    DEPS moltra::runtime_core moltra::trace_capture moltra::test_support moltra::platform)
