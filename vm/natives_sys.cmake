# Record-store file natives and the system information, option, log and
# miscellaneous natives, with the wrapper's copy of the video record.
target_sources(moltra_vm PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/mx_video.cpp)
target_sources(moltra_vm PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/mx_rms_natives.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_sysinfo_natives.cpp)

moltra_test(vm_sys_natives_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_rms_natives_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_rms_natives_cross_process_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_sysinfo_natives_test.cpp
    DEPS moltra::runtime_core moltra::services_kit_fixture moltra::vm_run_fixture moltra::storage_test_util moltra::romimage moltra::test_support moltra::platform ZLIB::ZLIB)
