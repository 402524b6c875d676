# Record-store files of the running suite (write cache, quota, commit
# brackets).
target_sources(moltra_ksc PRIVATE
    src/win32/zv_file.cpp)

moltra_test(ksc_store_tests
    SOURCES
        tests/zv_file_test.cpp
        tests/zv_file_cross_process_test.cpp
    DEPS moltra::runtime_core moltra::storage_test_util moltra::romimage moltra::platform moltra::test_support)
