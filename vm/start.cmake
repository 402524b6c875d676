# VM start, callbacks and host events, event queues and groups, data-section
# reset, and the porting slots of the VM kit.
target_sources(moltra_vm PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/mx_sections.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_trace.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_time.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_port.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_key_table.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_event_queue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_event_wait.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_event_threads.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_process_event.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_callbacks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_vm_start.cpp)
# The start's "Build:" line names the project's version, never a build date.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/mx_vm_start.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS MOLTRA_VERSION="${PROJECT_VERSION}")

moltra_test(vm_start_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_sections_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_key_table_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_event_queue_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_event_wait_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_event_threads_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_process_event_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_callbacks_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_port_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_vm_start_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_native_registration_test.cpp
    DEPS moltra::runtime_core moltra::vm_run_fixture moltra::romimage moltra::test_support moltra::platform ZLIB::ZLIB)
