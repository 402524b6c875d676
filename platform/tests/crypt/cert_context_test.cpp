/*
 * Checks certificate contexts: the fields decoded from the DER bytes, the refusal of broken input,
 * the reference count, and the checks of validity time and issuer signature. Tests that depend on
 * time create a DeviceRoot and then move the platform's wall clock instead of waiting. Contexts
 * come from Load, and the test that took one frees it.
 */
#include <errhandlingapi.h>
#include <wincrypt.h>

#include "test_pki.h"
#include "time/clock.h"

#include <device_root.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

PCCERT_CONTEXT Load(const std::string& name)
{
    std::vector<uint8_t> der = test_pki::Der(name);
    return CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                        static_cast<DWORD>(der.size()));
}

// Joins the two 32-bit halves into one count of 100 ns units, so that times can be subtracted;
// 10000 units make a millisecond.
uint64_t Ticks(const FILETIME& t)
{
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

constexpr int64_t kDayMs = 86400000LL;

TEST(CertContext, ExposesCertInfoFields)
{
    PCCERT_CONTEXT leaf = Load("leaf");
    PCCERT_CONTEXT inter = Load("inter");
    ASSERT_NE(leaf, nullptr);
    ASSERT_NE(inter, nullptr);
    EXPECT_EQ(leaf->dwCertEncodingType, static_cast<DWORD>(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING));
    std::vector<uint8_t> der = test_pki::Der("leaf");
    ASSERT_EQ(leaf->cbCertEncoded, der.size());
    EXPECT_EQ(0, std::memcmp(leaf->pbCertEncoded, der.data(), der.size()));

    const CERT_INFO* info = leaf->pCertInfo;
    // X.509 numbers its versions from zero, so 2 means version 3.
    EXPECT_EQ(info->dwVersion, 2u);
    // 0xC0FFEE keeps its DER sign byte and is stored least significant first.
    std::vector<uint8_t> serial(info->SerialNumber.pbData, info->SerialNumber.pbData + info->SerialNumber.cbData);
    EXPECT_EQ(serial, (std::vector<uint8_t>{0xEE, 0xFF, 0xC0, 0x00}));
    EXPECT_STREQ(info->SignatureAlgorithm.pszObjId, "1.2.840.113549.1.1.11");
    EXPECT_STREQ(info->SubjectPublicKeyInfo.Algorithm.pszObjId, szOID_RSA_RSA);
    EXPECT_EQ(info->SubjectPublicKeyInfo.PublicKey.cUnusedBits, 0u);
    // Names are compared in encoded form, byte for byte, which is how a certificate is matched to
    // its issuer.
    ASSERT_EQ(info->Issuer.cbData, inter->pCertInfo->Subject.cbData);
    EXPECT_EQ(0, std::memcmp(info->Issuer.pbData, inter->pCertInfo->Subject.pbData, info->Issuer.cbData));
    // Thirty days in 100 ns units: 30 * 86400 seconds, each of 10000000 units.
    EXPECT_EQ(Ticks(info->NotAfter) - Ticks(info->NotBefore), 30ull * 86400 * 10000000);
    PCERT_EXTENSION constraints = CertFindExtension(szOID_BASIC_CONSTRAINTS2, info->cExtension, info->rgExtension);
    ASSERT_NE(constraints, nullptr);
    EXPECT_EQ(CertFindExtension("1.2.3.4", info->cExtension, info->rgExtension), nullptr);

    // A duplicate keeps the context alive after the first free.
    PCCERT_CONTEXT copy = CertDuplicateCertificateContext(leaf);
    // Duplicating only raises the count and returns the same pointer, so each of the two needs its
    // own free.
    EXPECT_EQ(copy, leaf);
    EXPECT_TRUE(CertFreeCertificateContext(leaf));
    EXPECT_EQ(copy->pCertInfo->dwVersion, 2u);
    EXPECT_TRUE(CertFreeCertificateContext(copy));
    EXPECT_TRUE(CertFreeCertificateContext(inter));
}

TEST(CertContext, RefusesBrokenEncodings)
{
    std::vector<uint8_t> der = test_pki::Der("leaf");
    // The outer length still announces the full certificate, so the data ends too early.
    std::vector<uint8_t> truncated(der.begin(), der.begin() + der.size() / 2);
    std::vector<uint8_t> garbage{0x04, 0x03, 'a', 'b', 'c'};
    for (const auto& bytes : {truncated, garbage}) {
        EXPECT_EQ(CertCreateCertificateContext(X509_ASN_ENCODING, bytes.data(), static_cast<DWORD>(bytes.size())),
                  nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
    }
    EXPECT_EQ(CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), 0), nullptr);
}

TEST(CertContext, TimeValidityFollowsTheDeviceClock)
{
    test_support::DeviceRoot device;
    PCCERT_CONTEXT leaf = Load("leaf");
    ASSERT_NE(leaf, nullptr);
    // Relative to the certificate's start: the test certificates may be a day old.
    const int64_t start = static_cast<int64_t>(Ticks(leaf->pCertInfo->NotBefore) / 10000);
    // The certificate is valid for 30 days: day 29 is inside, day 31 is after the end and gives 1,
    // one second before the start gives -1. The start itself counts as valid.
    struct Case {
        int64_t offsetMs;
        LONG expected;
    } cases[] = {{0, 0}, {29 * kDayMs, 0}, {31 * kDayMs, 1}, {-1000, -1}};
    for (const Case& c : cases) {
        platform::time::SetWallClockMs(start + c.offsetMs);
        EXPECT_EQ(CertVerifyTimeValidity(nullptr, leaf->pCertInfo), c.expected) << c.offsetMs;
    }
    // The clock still stands one second before the start, where a null time gave -1; the 0 shows
    // that the time passed in is used instead.
    FILETIME explicitTime = leaf->pCertInfo->NotBefore;
    EXPECT_EQ(CertVerifyTimeValidity(&explicitTime, leaf->pCertInfo), 0);
    CertFreeCertificateContext(leaf);
}

TEST(CertContext, VerifySubjectLeavesTheFailedChecks)
{
    test_support::DeviceRoot device;
    PCCERT_CONTEXT leaf = Load("leaf");
    PCCERT_CONTEXT inter = Load("inter");
    PCCERT_CONTEXT root = Load("root");
    const DWORD both = CERT_STORE_SIGNATURE_FLAG | CERT_STORE_TIME_VALIDITY_FLAG;
    const int64_t now = platform::time::WallClockMs();
    // The flags go in as the checks wanted and come back as those that failed. The call returns
    // TRUE even when checks fail, so a caller has to look at the flags. Forty days lie beyond the
    // leaf's 30-day life, and root did not sign the leaf directly.
    struct Case {
        PCCERT_CONTEXT issuer;
        int64_t offsetMs;
        DWORD left;
    } cases[] = {
        {inter, 0, 0},
        {root, 0, CERT_STORE_SIGNATURE_FLAG},
        {inter, 40 * kDayMs, CERT_STORE_TIME_VALIDITY_FLAG},
        {root, 40 * kDayMs, both},
    };
    for (const Case& c : cases) {
        // Set from the saved start, so the offsets of the rows do not add up.
        platform::time::SetWallClockMs(now + c.offsetMs);
        DWORD flags = both;
        EXPECT_TRUE(CertVerifySubjectCertificateContext(leaf, c.issuer, &flags));
        EXPECT_EQ(flags, c.left);
    }
    DWORD unknown = 0x100;
    EXPECT_FALSE(CertVerifySubjectCertificateContext(leaf, inter, &unknown));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
    DWORD signature = CERT_STORE_SIGNATURE_FLAG;
    // A signature cannot be checked without an issuer's key, so a null issuer fails the call
    // instead of leaving the flag set.
    EXPECT_FALSE(CertVerifySubjectCertificateContext(leaf, nullptr, &signature));
    for (PCCERT_CONTEXT c : {leaf, inter, root})
        CertFreeCertificateContext(c);
}

}  // namespace
