# FileConnection for MIDlets: paths under the root "root1" ("\My Documents"),
# file and directory operations, listings and the stream table. The streams
# and listings use the VM's native memory and string lists, so part of the
# tests run inside a VM run.
target_sources(moltra_ksc PRIVATE
    src/win32/zv_file_connection.cpp)

moltra_test(ksc_file_connection_tests
    SOURCES
        tests/zv_file_connection_test.cpp
    DEPS moltra::runtime_core moltra::vm_run_fixture moltra::romimage moltra::platform moltra::test_support ZLIB::ZLIB)
