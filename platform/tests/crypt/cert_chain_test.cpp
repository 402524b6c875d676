/*
 * Builds certificate chains for generated test certificates and checks the trust status, the chain
 * length and the subject at the top. A test first creates a DeviceRoot and installs the roots it
 * trusts into it; BuildChain then loads the certificate, offers any intermediates in a memory
 * store and condenses the chain into a ChainResult. Statuses are compared as whole values, so an
 * unexpected extra error bit fails a test too.
 */
#include <errhandlingapi.h>
#include <wincrypt.h>

#include "test_pki.h"
#include "time/clock.h"

#include <device_root.h>
#include <gtest/gtest.h>

namespace {

// The defaults stand for no chain at all: a status of all ones equals none of the expected ones,
// so a failed build cannot pass for a good chain.
struct ChainResult {
    DWORD status = 0xffffffff;
    DWORD elements = 0;
    std::u16string rootSubject;
};

PCCERT_CONTEXT Load(const std::string& name)
{
    std::vector<uint8_t> der = test_pki::Der(name);
    PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(),
                                                       static_cast<DWORD>(der.size()));
    // Not an ASSERT, since the fatal form returns without a value and works only in void
    // functions.
    EXPECT_NE(cert, nullptr) << name;
    return cert;
}

enum class Usage { None, CodeSigning };

// The chain of name, with the intermediates offered in a memory store.
ChainResult BuildChain(const std::string& name, const std::vector<std::string>& intermediates = {},
                       Usage usage = Usage::None)
{
    PCCERT_CONTEXT cert = Load(name);
    // Stays null when no intermediates are given; both the chain call and the close below are then
    // expected to accept null.
    HCERTSTORE store = nullptr;
    if (!intermediates.empty()) {
        store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
        EXPECT_NE(store, nullptr);
        for (const std::string& other : intermediates) {
            PCCERT_CONTEXT added = Load(other);
            EXPECT_TRUE(CertAddCertificateContextToStore(store, added, CERT_STORE_ADD_ALWAYS, nullptr));
            // The store holds its own reference to the certificate, so the one from Load is given
            // back here.
            CertFreeCertificateContext(added);
        }
    }
    // Declared outside the if because para keeps a pointer to it until the chain call has run.
    LPSTR codeSigning[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    // Without this the zeroed para names no usage, and the chain is not checked for one.
    if (usage == Usage::CodeSigning) {
        para.RequestedUsage.Usage.cUsageIdentifier = 1;
        para.RequestedUsage.Usage.rgpszUsageIdentifier = codeSigning;
    }
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    ChainResult result;
    EXPECT_TRUE(CertGetCertificateChain(nullptr, cert, nullptr, store, &para, 0, nullptr, &chain));
    CertFreeCertificateContext(cert);
    // The chain keeps its own references to what it took from the store.
    EXPECT_TRUE(CertCloseStore(store, 0));
    if (!chain)
        return result;
    result.status = chain->TrustStatus.dwErrorStatus;
    // Elements run from the certificate asked about to the topmost one found, so the last element
    // is the root, or the place where a partial chain stopped.
    PCERT_SIMPLE_CHAIN simple = chain->rgpChain[chain->cChain - 1];
    result.elements = simple->cElement;
    PCCERT_CONTEXT last = simple->rgpElement[simple->cElement - 1]->pCertContext;
    WCHAR text[256];
    CertNameToStrW(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, &last->pCertInfo->Subject,
                   CERT_X500_NAME_STR | CERT_NAME_STR_SEMICOLON_FLAG, text, 256);
    // Copied into the result before the chain is freed, as the certificate behind it belongs to
    // the chain.
    result.rootSubject = text;
    CertFreeCertificateChain(chain);
    return result;
}

TEST(CertChain, TrustStatusAgainstTheDeviceRootStore)
{
    test_support::DeviceRoot device;
    test_pki::InstallRoot("root");
    // elements counts the certificate itself: inter with its root makes 2, while a leaf without
    // its issuer makes 1 and is its own top.
    struct Case {
        const char* cert;
        DWORD status;
        DWORD elements;
        const char16_t* top;
    } cases[] = {
        {"inter", 0, 2, u"O=Moltra Test; CN=Test Root"},
        {"root", 0, 1, u"O=Moltra Test; CN=Test Root"},
        // The store holds roots only: the leaf's issuer is not found.
        {"leaf", CERT_TRUST_IS_PARTIAL_CHAIN, 1, u"O=Moltra Test; CN=Test Signer"},
        {"stranger", CERT_TRUST_IS_UNTRUSTED_ROOT, 1, u"O=Elsewhere; CN=Stranger Root"},
        {"stranger_leaf", CERT_TRUST_IS_PARTIAL_CHAIN, 1, u"O=Elsewhere; CN=Stranger Signer"},
    };
    for (const Case& c : cases) {
        ChainResult r = BuildChain(c.cert);
        EXPECT_EQ(r.status, c.status) << c.cert;
        EXPECT_EQ(r.elements, c.elements) << c.cert;
        EXPECT_EQ(r.rootSubject, c.top) << c.cert;
    }
}

TEST(CertChain, ExpiryAndNonAuthorityIssuersAreFlagged)
{
    test_support::DeviceRoot device;
    test_pki::InstallRoot("root");
    // Installed as a root so that the issuer of notca_leaf is found and trusted; the missing
    // authority is then the only error left.
    test_pki::InstallRoot("notca");
    // An issuer whose basic constraints deny it authority.
    EXPECT_EQ(BuildChain("notca_leaf").status, static_cast<DWORD>(CERT_TRUST_INVALID_BASIC_CONSTRAINTS));
    // Eleven years on, the intermediate and the root have expired.
    platform::time::SetWallClockMs(platform::time::WallClockMs() + 11LL * 365 * 86400000);
    EXPECT_EQ(BuildChain("inter").status, static_cast<DWORD>(CERT_TRUST_IS_NOT_TIME_VALID));
}

TEST(CertChain, IntermediatesFromTheCallersStoreAndTheCodeSigningUsage)
{
    test_support::DeviceRoot device;
    test_pki::InstallRoot("root");
    // In the longest row the chain is pathlen0_leaf, pathlen0_sub, pathlen0 and the root, hence 4.
    // Rows that break a usage or path length rule still report the full chain; only an issuer that
    // is not found shortens it.
    struct Case {
        const char* what;
        const char* cert;
        std::vector<std::string> intermediates;
        Usage usage;
        DWORD status;
        DWORD elements;
    } cases[] = {
        {"leaf through the offered intermediate", "leaf", {"inter"}, Usage::CodeSigning, 0, 3},
        {"offered certificates that are no issuer",
         "leaf",
         {"stranger", "notca"},
         Usage::None,
         CERT_TRUST_IS_PARTIAL_CHAIN,
         1},
        // An offered self-signed certificate is no trust anchor.
        {"offered root of nobody's store",
         "stranger_leaf",
         {"stranger"},
         Usage::None,
         CERT_TRUST_IS_UNTRUSTED_ROOT,
         2},
        {"authority key usage without signing", "certsign_leaf", {"inter"}, Usage::None, 0, 3},
        {"code signing asks for a signing key usage",
         "certsign_leaf",
         {"inter"},
         Usage::CodeSigning,
         CERT_TRUST_IS_NOT_VALID_FOR_USAGE,
         3},
        {"path length exceeded",
         "pathlen0_leaf",
         {"pathlen0_sub", "pathlen0"},
         Usage::None,
         CERT_TRUST_INVALID_BASIC_CONSTRAINTS,
         4},
    };
    for (const Case& c : cases) {
        // Names the row in the output when a check fails.
        SCOPED_TRACE(c.what);
        ChainResult r = BuildChain(c.cert, c.intermediates, c.usage);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.elements, c.elements);
    }
    EXPECT_EQ(BuildChain("leaf", {"inter"}).rootSubject, u"O=Moltra Test; CN=Test Root");
}

// A usage other than code signing makes the call itself fail with no chain, unlike a certificate
// unfit for its usage, which gives a chain with an error status.
TEST(CertChain, RefusesOptionsItDoesNotProvide)
{
    test_support::DeviceRoot device;
    std::vector<uint8_t> der = test_pki::Der("root");
    PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(),
                                                       static_cast<DWORD>(der.size()));
    LPSTR usage[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usage;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    EXPECT_FALSE(CertGetCertificateChain(nullptr, cert, nullptr, nullptr, &para, 0, nullptr, &chain));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
    EXPECT_EQ(chain, nullptr);
    CertFreeCertificateContext(cert);
    // Stores other than an empty memory store are not provided.
    EXPECT_EQ(CertOpenStore(reinterpret_cast<LPCSTR>(10), 0, 0, 0, u"My"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
}

}  // namespace
