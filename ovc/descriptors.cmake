# ---- Kams descriptors, push connections and the install core
target_sources(moltra_ovc PRIVATE
    src/kams_descriptor.cpp
    src/ovms_push.cpp
    src/ovms_ota.cpp)

moltra_test(ovc_descriptor_tests
    SOURCES
        tests/jar_builder.cpp
        tests/kams_descriptor_test.cpp
        tests/ovc_test_util.cpp
        tests/push_registry_fake.cpp
        tests/ovms_push_test.cpp
        tests/ovms_ota_test.cpp
        ${CMAKE_SOURCE_DIR}/platform/tests/crypt/test_pki.cpp
    DEPS moltra::ovc moltra::romimage moltra::platform moltra::test_support)
# Signed suites use the platform's test authorities (made with the openssl tool).
target_include_directories(ovc_descriptor_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests/crypt)
