# Natives of the application model (lifecycle, confirmation dialog, process
# events, MIDlet selector, display manager) and of the security classes.
target_sources(moltra_vm PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/mx_lifecycle_natives.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_security_natives.cpp)

moltra_test(vm_life_natives_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/km_run_fixture.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_lifecycle_natives_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_security_natives_test.cpp
    DEPS moltra::runtime_core moltra::services_kit_fixture moltra::vm_run_fixture moltra::storage_test_util moltra::romimage moltra::test_support moltra::platform ZLIB::ZLIB)
