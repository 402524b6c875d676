# Record-store files of the running suite (write cache, quota, commit
# brackets) and the push registry in the registry.
target_sources(moltra_ksc PRIVATE
    src/win32/zv_file.cpp
    src/win32/push_registry_store.cpp)

moltra_test(ksc_store_tests
    SOURCES
        tests/zv_file_test.cpp
        tests/zv_file_cross_process_test.cpp
        tests/push_registry_store_test.cpp
    DEPS moltra::runtime_core moltra::storage_test_util moltra::romimage moltra::platform moltra::test_support)
