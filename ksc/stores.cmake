# Record-store files of the running suite (write cache, quota, commit
# brackets) and the push registry in the registry.
target_sources(moltra_ksc PRIVATE
    src/win32/zv_file.cpp
    src/win32/push_registry_store.cpp)
# Both sit on the storage library (ovfs, allocator, suite names), linked by
# the programs that use them.
target_include_directories(moltra_ksc PRIVATE ${CMAKE_SOURCE_DIR}/ovc/src)

moltra_test(ksc_store_tests
    SOURCES
        tests/zv_file_test.cpp
        tests/zv_file_cross_process_test.cpp
        tests/push_registry_store_test.cpp
        ${CMAKE_SOURCE_DIR}/ovc/tests/ovc_test_util.cpp
    DEPS moltra::ksc moltra::ovc moltra::romimage moltra::platform moltra::test_support)
target_include_directories(ksc_store_tests PRIVATE ${CMAKE_SOURCE_DIR}/ovc/tests)
