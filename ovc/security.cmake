# MIDP security of the application-management library: permission tables of
# the protection domains, JAR signatures and certificate chains, domain
# selection.
target_sources(moltra_ovc PRIVATE
    src/ovms_pcs.cpp)

moltra_test(ovc_security_tests
    SOURCES
        tests/ovc_test_util.cpp
        tests/ovms_pcs_test.cpp
    DEPS moltra::ovc moltra::romimage moltra::platform moltra::test_support)
