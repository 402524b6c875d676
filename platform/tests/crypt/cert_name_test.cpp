/*
 * Checks how an encoded X.500 name becomes text: separators, quoting, the size query, truncation
 * and a malformed name.
 */
#include <wincrypt.h>

#include "test_pki.h"

#include <gtest/gtest.h>

namespace {

TEST(CertName, X500TextWithSemicolonsAndQuoting)
{
    std::vector<uint8_t> der = test_pki::Der("named");
    PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(),
                                                       static_cast<DWORD>(der.size()));
    ASSERT_NE(cert, nullptr);
    const DWORD type = CERT_X500_NAME_STR | CERT_NAME_STR_SEMICOLON_FLAG;
    // Values holding a comma or a plus sign are quoted, as those characters also separate parts of
    // a name.
    const std::u16string expected = u"C=DE; O=\"Acme, Inc.\"; OU=\"R+D\"; CN=Zo\u00eb";

    // With no buffer the call returns the length needed, including the terminator.
    DWORD size = CertNameToStrW(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, &cert->pCertInfo->Subject, type, nullptr,
                                0);
    EXPECT_EQ(size, expected.size() + 1);
    // The filler would show up in the comparison if the terminator were not written.
    std::u16string text(size, u'*');
    EXPECT_EQ(CertNameToStrW(X509_ASN_ENCODING, &cert->pCertInfo->Subject, type, text.data(), size), size);
    EXPECT_EQ(std::u16string(text.c_str()), expected);

    // Without the flag the separator is a comma; a short buffer truncates.
    WCHAR small[5];
    // Five counts the terminator, so four characters fit.
    EXPECT_EQ(CertNameToStrW(X509_ASN_ENCODING, &cert->pCertInfo->Issuer, CERT_X500_NAME_STR, small, 5), 5u);
    EXPECT_EQ(std::u16string(small), u"C=DE");
    CertFreeCertificateContext(cert);
}

TEST(CertName, BrokenNameGivesEmptyText)
{
    // The header announces five bytes but only one follows.
    BYTE bytes[] = {0x30, 0x05, 0x31};
    CERT_NAME_BLOB blob{sizeof bytes, bytes};
    WCHAR text[8] = u"xxxxxxx";
    // The 1 is the terminator alone.
    EXPECT_EQ(CertNameToStrW(X509_ASN_ENCODING, &blob, CERT_X500_NAME_STR, text, 8), 1u);
    EXPECT_EQ(text[0], 0);
}

}  // namespace
