/*
 * Runs certificate chains and JAR signatures from descriptors made at test time through
 * VerifyCertChain and VerifyJarWithSignature. The fixture installs one trusted root and a ROM
 * image whose domain table maps that root to domain 3. Chain tests then compare the result, the
 * domain, the trust status and the trace lines, while signature tests pair certificates, keys and
 * JAR bytes that do or do not belong together. The domain list outlives a test, so it is cleared
 * on both sides of each fixture test.
 */
#include "jar_signature.h"

#include "ovc_test_util.h"
#include "protection_domain.h"
#include "signed_jad.h"
#include "test_pki.h"
#include "trace_capture.h"

#include <kjava_fs.h>

#include <string>

namespace {

using signed_jad::Bytes;
using signed_jad::Chain;
using signed_jad::Jad;
using signed_jad::JarBytes;

class JarSignature : public ovc_test::StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        // A list filled by an earlier test would be used instead of this test's table, so it goes
        // before the new image is installed.
        ClearDomainInfoList();
        test_pki::InstallRoot("root");
        InstallRomImage(
            {{"midlet/permission/CertificateTable.txt", ovc_test::ToBytes("3\tmanufacturer\tCN=Test Root\r\n")}});
        // The image has to be in place before the ROM file system is initialised from it.
        ASSERT_EQ(kjava_fs_romExtFile_init(u"\\Program Files\\Moltra\\OVFS2_Rom.bin"), 0);
    }
    void TearDown() override
    {
        ClearDomainInfoList();
        StorageTest::TearDown();
    }
    static JadAttributeMap Map(const std::string& jad)
    {
        JadAttributeMap map;
        JadParseAttributes(map, jad.data(), static_cast<DWORD>(jad.size()));
        return map;
    }
};

TEST_F(JarSignature, ChainThroughAnIntermediateReachesTheRootAndItsDomain)
{
    utils_test::TraceCapture trace;
    const Bytes jar = JarBytes();
    // Chain 1 holds the signer and its intermediate, chain 2 the signer alone. Chain numbers start
    // at 1, and the calls below ask for 1, 2 and then 3, which does not exist.
    JadAttributeMap map = Map(Jad("leaf", jar, {{"leaf", "inter"}, {"leaf"}}));
    // Starting values that no expected result uses show that both outputs are written.
    int domain = 7;
    DWORD status = 1;
    EXPECT_EQ(VerifyCertChain(map, 1, &domain, &status), 1);
    EXPECT_EQ(domain, 3);
    EXPECT_EQ(status, 0u);
    // The table's text "CN=Test Root" is matched as a part of this longer subject, which is how
    // the chain gets domain 3.
    EXPECT_EQ(trace.Count(u"[VerifyCertChain] RootSubject=\"O=Moltra Test; CN=Test Root\""), 1);
    // Without the intermediate in the descriptor the device cannot complete
    // the chain: its store holds roots only.
    EXPECT_EQ(VerifyCertChain(map, 2, &domain, &status), 0);
    EXPECT_EQ(status, static_cast<DWORD>(CERT_TRUST_IS_PARTIAL_CHAIN));
    EXPECT_EQ(domain, -1);
    // No such chain.
    EXPECT_EQ(VerifyCertChain(map, 3, &domain, &status), 0);
    // An absent chain fails with status 0, which tells it apart from a chain that was examined and
    // found bad.
    EXPECT_EQ(status, 0u);
}

TEST_F(JarSignature, ChainFailures)
{
    struct Case {
        const char* what;
        Chain chain;
        int clockDays;
        DWORD status;
        bool traced;  // the GetCertificateChain line
    };
    const Case cases[] = {
        {"expired signer", {"leaf", "inter"}, 40, KAMS_CHAIN_NOT_TIME_VALID, false},
        {"signer not yet valid", {"leaf", "inter"}, -2, KAMS_CHAIN_NOT_TIME_VALID, false},
        {"second certificate did not sign the first",
         {"leaf", "stranger"},
         0,
         CERT_TRUST_IS_NOT_SIGNATURE_VALID,
         false},
        {"intermediate that is no authority",
         {"notca_leaf", "notca"},
         0,
         CERT_TRUST_INVALID_BASIC_CONSTRAINTS,
         false},
        {"root missing from the store", {"stranger_leaf", "stranger"}, 0, CERT_TRUST_IS_UNTRUSTED_ROOT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The clock is shared by the cases, so the same number of days is taken back at the end of
        // the loop body. The checks in between are EXPECTs, which do not leave the function and so
        // cannot skip that step.
        if (c.clockDays)
            signed_jad::MoveClockDays(c.clockDays);
        utils_test::TraceCapture trace;
        JadAttributeMap map = Map(Jad("", JarBytes(), {c.chain}));
        int domain = 0;
        DWORD status = 0;
        EXPECT_EQ(VerifyCertChain(map, 1, &domain, &status), 0);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(domain, -1);
        // The first four cases must fail without this trace line; the untrusted root is the one
        // case here that reports a failed GetCertificateChain.
        EXPECT_EQ(trace.Count(u"Certificate::GetCertificateChain(1) failed"), c.traced ? 1 : 0);
        if (c.traced) {
            EXPECT_EQ(trace.Count(u"reason=The certificate or certificate chain is based on an untrusted root."),
                      1);
        }
        if (c.clockDays)
            signed_jad::MoveClockDays(-c.clockDays);
    }

    // "AAAA" is valid Base64 for three zero bytes, which form no certificate. The call fails and
    // resets the status from 5 to 0.
    JadAttributeMap garbage = {{"MIDlet-Certificate-1-1", "AAAA"}};
    int domain = 0;
    DWORD status = 5;
    EXPECT_EQ(VerifyCertChain(garbage, 1, &domain, &status), 0);
    EXPECT_EQ(status, 0u);
}

// Each chain breaks one rule of X.509 path validation that every link of it
// taken alone passes; none may reach the root's domain.
TEST_F(JarSignature, PathValidationRules)
{
    struct Case {
        const char* what;
        Chain chain;
        int result;
        DWORD status;
    };
    // The first two chains are good and must reach domain 3, so the rules are also shown not to
    // refuse too much. A signer may have a key usage for signing, and a chain may include its own
    // root. A status can combine flags, as for the authority without keyCertSign.
    const Case cases[] = {
        {"signer with a signing key usage", {"signing_leaf", "inter"}, 1, 0},
        {"chain that carries its root", {"leaf", "inter", "root"}, 1, 0},
        {"authority below a path length of 0",
         {"pathlen0_leaf", "pathlen0_sub", "pathlen0"},
         0,
         CERT_TRUST_INVALID_BASIC_CONSTRAINTS},
        {"authority whose key usage lacks keyCertSign",
         {"no_certsign_leaf", "no_certsign"},
         0,
         CERT_TRUST_INVALID_BASIC_CONSTRAINTS | CERT_TRUST_IS_NOT_VALID_FOR_USAGE},
        {"signer whose key usage is keyCertSign only",
         {"certsign_leaf", "inter"},
         0,
         CERT_TRUST_IS_NOT_VALID_FOR_USAGE},
        {"unknown critical extension", {"critical_leaf", "inter"}, 0, CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT},
        {"issuer name that names nobody in the chain", {"misnamed_leaf", "inter"}, 0, CERT_TRUST_IS_PARTIAL_CHAIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        utils_test::TraceCapture trace;
        JadAttributeMap map = Map(Jad("", JarBytes(), {c.chain}));
        int domain = 7;
        DWORD status = 0xffffffff;
        EXPECT_EQ(VerifyCertChain(map, 1, &domain, &status), c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(domain, c.result == 1 ? 3 : -1);
        // Unlike the link faults in ChainFailures, the failures in this table must all be reported
        // through the GetCertificateChain line.
        EXPECT_EQ(trace.Count(u"Certificate::GetCertificateChain(1) failed"), c.result == 1 ? 0 : 1);
    }
}

TEST_F(JarSignature, RootOutsideTheDomainTableVerifiesWithDomainZero)
{
    // With this root in the store the chain becomes trusted, yet no table row matches its subject.
    // Result 1 with domain 0 therefore differs from a refused chain, which gives 0 and -1.
    test_pki::InstallRoot("stranger");
    JadAttributeMap map = Map(Jad("", JarBytes(), {{"stranger_leaf"}}));
    int domain = -1;
    DWORD status = 1;
    EXPECT_EQ(VerifyCertChain(map, 1, &domain, &status), 1);
    EXPECT_EQ(domain, 0);
}

TEST_F(JarSignature, JarSignatureResults)
{
    const Bytes jar = JarBytes();
    Bytes tampered = jar;
    // One flipped bit is enough to change the hash the signature was made over.
    tampered.back() ^= 1;
    struct Case {
        const char* what;
        std::string certificate;
        std::string key;
        Bytes data;
        int result;
        const char16_t* line;
    };
    // Result 0 means verified, -1 that the signature does not match, and -2 that no check could be
    // made, as when the signer's DSA key cannot be imported.
    const Case cases[] = {
        {"signed by the signer", "leaf", "leaf", jar, 0, nullptr},
        {"JAR altered after signing", "leaf", "leaf", tampered, -1,
         u"CryptVerifySignature() failed,  NTE_BAD_SIGNATURE."},
        {"signed with another key", "leaf", "stranger_leaf", jar, -1, u"NTE_BAD_SIGNATURE"},
        {"DSA signer", "dsa_leaf", "leaf", jar, -2, u"[VerifyJarWithSignature]CryptImportKey() failed, err=0x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        utils_test::TraceCapture trace;
        Certificate signer;
        ByteArray der;
        const Bytes bytes = test_pki::Der(c.certificate);
        der.Append(bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_TRUE(signer.Create(der));
        // The signature always covers the unaltered JAR, while the verification below reads the
        // case's own data; the tampered case relies on that difference.
        const Bytes signature = test_pki::Sign(c.key, jar);
        ByteArray sig;
        sig.Append(signature.data(), static_cast<int>(signature.size()));
        EXPECT_EQ(VerifyJarWithSignature(signer, c.data.data(), static_cast<DWORD>(c.data.size()), sig), c.result);
        if (c.line)
            EXPECT_EQ(trace.Count(c.line), 1) << utils_test::Narrow(trace.All());
        else
            EXPECT_EQ(trace.Count(u"VerifyJarWithSignature"), 0);
    }
    // A Certificate on which Create was not called has no key to verify with, so the result is -2
    // and not a mismatch.
    Certificate none;
    ByteArray sig;
    sig.AppendByte(1);
    EXPECT_EQ(VerifyJarWithSignature(none, jar.data(), static_cast<DWORD>(jar.size()), sig), -2);
}

TEST(TrustStatusText, KnownAndUnknownStatuses)
{
    // The whole value is looked up, not its bits: 0x21 joins the flags for an expired certificate
    // (0x01) and an untrusted root (0x20) and still has no text.
    EXPECT_EQ(std::u16string(TrustStatusText(0x10000)), u"The certificate chain is not complete.\n");
    EXPECT_EQ(std::u16string(TrustStatusText(0x21)), u"(No such status)");
}

}  // namespace
