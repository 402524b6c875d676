# Core services of the VM wrapper: native memory and memory handles, the
# native-method helpers with their lists and text conversions, the one
# registration of natives tables, in-memory JAR streams, system properties
# and the connector-scheme table.
target_sources(moltra_vm PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/mx_native_memory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_native_method.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_native_table.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_utf.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_mem_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_property.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_connector.cpp)

moltra_test(vm_services_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_heap_halving_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_native_memory_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_native_method_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_native_table_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_list_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_utf_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_mem_stream_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_property_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_connector_test.cpp
    DEPS moltra::runtime_core moltra::services_kit_fixture moltra::test_support)
