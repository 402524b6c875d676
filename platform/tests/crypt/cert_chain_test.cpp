#include <errhandlingapi.h>
#include <wincrypt.h>

#include "test_pki.h"
#include "time/clock.h"

#include <device_root.h>
#include <gtest/gtest.h>

namespace {

struct ChainResult {
    DWORD status = 0xffffffff;
    DWORD elements = 0;
    std::u16string rootSubject;
};

ChainResult BuildChain(const std::string& name)
{
    std::vector<uint8_t> der = test_pki::Der(name);
    PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(),
                                                       static_cast<DWORD>(der.size()));
    EXPECT_NE(cert, nullptr);
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    ChainResult result;
    EXPECT_TRUE(CertGetCertificateChain(nullptr, cert, nullptr, nullptr, &para, 0, nullptr, &chain));
    CertFreeCertificateContext(cert);
    if (!chain)
        return result;
    result.status = chain->TrustStatus.dwErrorStatus;
    PCERT_SIMPLE_CHAIN simple = chain->rgpChain[chain->cChain - 1];
    result.elements = simple->cElement;
    PCCERT_CONTEXT last = simple->rgpElement[simple->cElement - 1]->pCertContext;
    WCHAR text[256];
    CertNameToStrW(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, &last->pCertInfo->Subject,
                   CERT_X500_NAME_STR | CERT_NAME_STR_SEMICOLON_FLAG, text, 256);
    result.rootSubject = text;
    CertFreeCertificateChain(chain);
    return result;
}

TEST(CertChain, TrustStatusAgainstTheDeviceRootStore)
{
    test_support::DeviceRoot device;
    test_pki::InstallRoot("root");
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
    test_pki::InstallRoot("notca");
    // An issuer whose basic constraints deny it authority.
    EXPECT_EQ(BuildChain("notca_leaf").status, static_cast<DWORD>(CERT_TRUST_INVALID_BASIC_CONSTRAINTS));
    // Eleven years on, the intermediate and the root have expired.
    platform::time::SetWallClockMs(platform::time::WallClockMs() + 11LL * 365 * 86400000);
    EXPECT_EQ(BuildChain("inter").status, static_cast<DWORD>(CERT_TRUST_IS_NOT_TIME_VALID));
}

TEST(CertChain, RefusesOptionsItDoesNotProvide)
{
    test_support::DeviceRoot device;
    std::vector<uint8_t> der = test_pki::Der("root");
    PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(),
                                                       static_cast<DWORD>(der.size()));
    LPSTR usage[] = {const_cast<LPSTR>("1.3.6.1.5.5.7.3.3")};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usage;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    EXPECT_FALSE(CertGetCertificateChain(nullptr, cert, nullptr, nullptr, &para, 0, nullptr, &chain));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
    EXPECT_EQ(chain, nullptr);
    CertFreeCertificateContext(cert);
}

}  // namespace
