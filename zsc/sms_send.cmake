# Sending an SMS for a MIDlet on a thread of its own.
moltra_test(zsc_sms_send_thread_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/zsc_sms_send_test.cpp
    DEPS moltra::runtime_core moltra::sim_radio moltra::test_support moltra::platform)
