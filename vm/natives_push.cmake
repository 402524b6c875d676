# System natives of push registration, time (timer wake-up, time zones,
# year rules), thread scheduling and event threads, and the small utility
# classes. The time-zone table is generated at build time from the system's
# time-zone database through Python's zoneinfo search path.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(MX_TZ_GENERATOR ${MOLTRA_ROOT}/tools/tz/gen_tz_table.py)
set(MX_TZ_IDS ${MOLTRA_ROOT}/tools/tz/zone_ids.txt)
set(MX_TZ_TABLE ${CMAKE_CURRENT_BINARY_DIR}/tz/mx_time_zone_table.cpp)
set(MX_TZ_REFERENCE ${CMAKE_CURRENT_BINARY_DIR}/tz/tz_reference.txt)
add_custom_command(
    OUTPUT ${MX_TZ_TABLE} ${MX_TZ_REFERENCE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/tz
    COMMAND Python3::Interpreter ${MX_TZ_GENERATOR} ${MX_TZ_IDS} ${MX_TZ_TABLE} ${MX_TZ_REFERENCE}
    DEPENDS ${MX_TZ_GENERATOR} ${MX_TZ_IDS}
    COMMENT "Generating the time-zone table"
    VERBATIM)

target_sources(moltra_vm PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/mx_push_natives.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_time_natives.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_thread_natives.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_util_natives.cpp
    ${MX_TZ_TABLE})

moltra_test(vm_natives_push_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_push_natives_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_time_natives_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_thread_natives_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_util_natives_test.cpp
        ${MOLTRA_ROOT}/zsc/tests/zv_push_test.cpp
    DEPS moltra::runtime_core moltra::services_kit_fixture moltra::romimage moltra::test_support moltra::platform ZLIB::ZLIB)
# The tests check the loaded rules against what zoneinfo says of the zones.
target_compile_definitions(vm_natives_push_tests PRIVATE MX_TZ_REFERENCE="${MX_TZ_REFERENCE}")
