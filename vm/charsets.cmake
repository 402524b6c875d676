# Character-set converters: Shift_JIS (tables generated at build time from
# the codec mapping of Python's "shift_jis"), US-ASCII, single UTF-8
# characters, and the natives of the Shift_JIS reader and writer classes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(MX_SJIS_GENERATOR ${MOLTRA_ROOT}/tools/charsets/gen_sjis_table.py)
set(MX_SJIS_TABLES ${CMAKE_CURRENT_BINARY_DIR}/charsets/mx_sjis_tables.cpp)
set(MX_SJIS_REFERENCE ${CMAKE_CURRENT_BINARY_DIR}/charsets/sjis_codec_mapping.txt)
add_custom_command(
    OUTPUT ${MX_SJIS_TABLES} ${MX_SJIS_REFERENCE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/charsets
    COMMAND Python3::Interpreter ${MX_SJIS_GENERATOR} ${MX_SJIS_TABLES} ${MX_SJIS_REFERENCE}
    DEPENDS ${MX_SJIS_GENERATOR}
    COMMENT "Generating the Shift_JIS tables"
    VERBATIM)

target_sources(moltra_vm PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/mx_sjis.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_char_codes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_sjis_natives.cpp
    ${MX_SJIS_TABLES})

moltra_test(vm_charset_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_sjis_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_char_codes_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_sjis_natives_test.cpp
    DEPS moltra::runtime_core moltra::services_kit_fixture moltra::test_support)
# The tests check the tables against the codec's own mapping.
target_compile_definitions(vm_charset_tests PRIVATE
    MX_SJIS_CODEC_MAPPING="${MX_SJIS_REFERENCE}")
