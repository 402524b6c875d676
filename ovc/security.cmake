# MIDP security of the application-management library: permission tables of
# the protection domains, JAR signatures and certificate chains, domain
# selection.
target_sources(moltra_ovc PRIVATE
    src/ovms_pcs.cpp
    src/jad_attribute_map.cpp
    src/jar_signature.cpp
    src/protection_domain.cpp)

# The signature tests use the platform's test authorities (made with the
# openssl tool) and read the debugger output.
moltra_test(ovc_security_tests
    SOURCES
        tests/ovms_pcs_test.cpp
        tests/jad_attribute_map_test.cpp
        tests/signed_jad.cpp
        tests/jar_signature_test.cpp
        tests/protection_domain_test.cpp
        tests/security_policy_test.cpp
    DEPS moltra::runtime_core moltra::storage_test_util moltra::test_pki moltra::trace_capture moltra::romimage moltra::platform moltra::test_support)
