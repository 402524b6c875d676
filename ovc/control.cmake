# Builders of the VM control commands and the clean-up after a transient run.
target_sources(moltra_ovc PRIVATE
    src/ovms_vm.cpp)

moltra_test(ovc_control_tests
    SOURCES
        tests/ovms_vm_test.cpp
    DEPS moltra::runtime_core moltra::storage_test_util moltra::romimage moltra::platform moltra::test_support)
