# ---- Kams descriptors, push connections and the install core
target_sources(moltra_ovc PRIVATE
    src/kams_descriptor.cpp
    src/ovms_push.cpp
    src/ovms_ota.cpp)

moltra_test(ovc_descriptor_tests
    SOURCES
        tests/jar_builder.cpp
        tests/kams_descriptor_test.cpp
        tests/push_registry_fake.cpp
        tests/ovms_push_test.cpp
        tests/ovms_ota_test.cpp
    DEPS moltra::runtime_core moltra::storage_test_util moltra::test_pki moltra::romimage moltra::platform moltra::test_support
        ZLIB::ZLIB)
