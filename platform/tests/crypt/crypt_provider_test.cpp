/*
 * Checks the CryptoAPI calls needed to verify an RSA signature over SHA-1: decoding a
 * certificate's public key into a key blob, importing it, hashing the data and comparing the
 * signature. KeyBlob supplies the blobs and the fixture holds one provider per test, which Verify
 * uses for the whole sequence. Other tests check the layout of the blobs and the error code for
 * each kind of refused input.
 */
#include <errhandlingapi.h>
#include <wincrypt.h>

#include "test_pki.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Decodes the public key bits of a certificate into the structure that type names. It goes through
// the usual two calls, size first and data second, and tries a buffer that is too small in
// between.
std::vector<uint8_t> KeyBlob(const std::string& certName, LPCSTR type)
{
    std::vector<uint8_t> der = test_pki::Der(certName);
    PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                                       static_cast<DWORD>(der.size()));
    EXPECT_NE(cert, nullptr);
    const CRYPT_BIT_BLOB& bits = cert->pCertInfo->SubjectPublicKeyInfo.PublicKey;
    DWORD size = 0;
    EXPECT_TRUE(CryptDecodeObjectEx(X509_ASN_ENCODING, type, bits.pbData, bits.cbData, CRYPT_DECODE_NOCOPY_FLAG,
                                    nullptr, nullptr, &size));
    std::vector<uint8_t> blob(size);
    // One byte short: the call must fail and write the full size back into small.
    DWORD small = size - 1;
    EXPECT_FALSE(
        CryptDecodeObjectEx(X509_ASN_ENCODING, type, bits.pbData, bits.cbData, 0, nullptr, blob.data(), &small));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(small, size);
    EXPECT_TRUE(
        CryptDecodeObjectEx(X509_ASN_ENCODING, type, bits.pbData, bits.cbData, 0, nullptr, blob.data(), &size));
    CertFreeCertificateContext(cert);
    return blob;
}

// Opens the provider without a container name before each test and releases it afterwards, so keys
// and hashes made from prov_ have to be destroyed within the test.
class CryptProvider : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(CryptAcquireContextW(&prov_, nullptr, nullptr, PROV_RSA_FULL, 0)); }
    void TearDown() override { EXPECT_TRUE(CryptReleaseContext(prov_, 0)); }

    // Verifies signature (as the openssl tool writes it, big-endian) over
    // data with the public key of certName; returns the last error or 0.
    DWORD Verify(const std::string& certName, const std::vector<uint8_t>& data, std::vector<uint8_t> signature,
                 bool reverse = true)
    {
        std::vector<uint8_t> blob = KeyBlob(certName, RSA_CSP_PUBLICKEYBLOB);
        HCRYPTKEY key = 0;
        HCRYPTHASH hash = 0;
        EXPECT_TRUE(CryptImportKey(prov_, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key));
        EXPECT_TRUE(CryptCreateHash(prov_, CALG_SHA1, 0, 0, &hash));
        // Hashed in two pieces: the state carries across calls.
        size_t half = data.size() / 2;
        EXPECT_TRUE(CryptHashData(hash, data.data(), static_cast<DWORD>(half), 0));
        EXPECT_TRUE(CryptHashData(hash, data.data() + half, static_cast<DWORD>(data.size() - half), 0));
        // CryptoAPI takes RSA signatures least significant byte first, the reverse of what openssl
        // writes. Passing false leaves the order wrong on purpose.
        if (reverse)
            std::reverse(signature.begin(), signature.end());
        DWORD result = 0;
        // The error is read at once, before the destroy calls below could change it.
        if (!CryptVerifySignatureW(hash, signature.data(), static_cast<DWORD>(signature.size()), key, nullptr, 0))
            result = GetLastError();
        EXPECT_TRUE(CryptDestroyHash(hash));
        EXPECT_TRUE(CryptDestroyKey(key));
        return result;
    }

    HCRYPTPROV prov_ = 0;
};

TEST_F(CryptProvider, VerifiesLittleEndianRsaSha1Signatures)
{
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    std::vector<uint8_t> signature = test_pki::Sign("leaf", data);
    std::vector<uint8_t> tampered = data;
    // Verify splits the 5000 bytes at 2500, so this byte lies in the second piece; the change is
    // noticed only if both pieces enter the hash.
    tampered[4000] ^= 1;

    EXPECT_EQ(Verify("leaf", data, signature), 0u);
    EXPECT_EQ(Verify("leaf", tampered, signature), static_cast<DWORD>(NTE_BAD_SIGNATURE));
    EXPECT_EQ(Verify("leaf", data, signature, /*reverse=*/false), static_cast<DWORD>(NTE_BAD_SIGNATURE));
    EXPECT_EQ(Verify("stranger_leaf", data, signature), static_cast<DWORD>(NTE_BAD_SIGNATURE));
    // Leaves 127 of the 128 bytes that a 1024-bit key needs.
    signature.pop_back();
    EXPECT_EQ(Verify("leaf", data, signature), static_cast<DWORD>(NTE_BAD_SIGNATURE));
}

TEST_F(CryptProvider, RsaKeyBlobHasCryptoApiLayout)
{
    std::vector<uint8_t> blob = KeyBlob("leaf", RSA_CSP_PUBLICKEYBLOB);
    // An 8-byte header, 12 bytes of RSAPUBKEY and a 128-byte modulus make 148 bytes.
    ASSERT_EQ(blob.size(), sizeof(BLOBHEADER) + sizeof(RSAPUBKEY) + 128);
    BLOBHEADER header;
    RSAPUBKEY rsa;
    // Copied out, as the byte buffer is not an object of these types.
    std::memcpy(&header, blob.data(), sizeof header);
    std::memcpy(&rsa, blob.data() + sizeof header, sizeof rsa);
    EXPECT_EQ(header.bType, PUBLICKEYBLOB);
    EXPECT_EQ(header.aiKeyAlg, static_cast<ALG_ID>(CALG_RSA_KEYX));
    EXPECT_EQ(rsa.magic, 0x31415352u);
    EXPECT_EQ(rsa.bitlen, 1024u);
    EXPECT_EQ(rsa.pubexp, 65537u);
    // Little-endian modulus: an RSA modulus is odd.
    EXPECT_EQ(blob[sizeof header + sizeof rsa] & 1, 1);
}

TEST_F(CryptProvider, DssKeyDecodesButTheRsaProviderRefusesIt)
{
    std::vector<uint8_t> blob = KeyBlob("dsa_leaf", X509_DSS_PUBLICKEY);
    // The decoded key is a CRYPT_UINT_BLOB followed by its bytes in the same buffer, and pbData
    // points into that buffer. Returning the vector from KeyBlob keeps its heap storage, so the
    // pointer still holds; a copy of blob would point into the old one.
    auto* y = reinterpret_cast<CRYPT_UINT_BLOB*>(blob.data());
    EXPECT_EQ(y->pbData, blob.data() + sizeof(CRYPT_UINT_BLOB));
    EXPECT_EQ(y->cbData, blob.size() - sizeof(CRYPT_UINT_BLOB));
    HCRYPTKEY key = 0;
    EXPECT_FALSE(CryptImportKey(prov_, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key));
    EXPECT_EQ(key, 0u);

    // A well-formed DSS public-key blob header is refused as well.
    BLOBHEADER dss{PUBLICKEYBLOB, CUR_BLOB_VERSION, 0, CALG_DSS_SIGN};
    // The 400 bytes after the header stay zero: the algorithm in the header alone has to cause the
    // refusal.
    std::vector<uint8_t> dssBlob(sizeof dss + 400);
    std::memcpy(dssBlob.data(), &dss, sizeof dss);
    EXPECT_FALSE(CryptImportKey(prov_, dssBlob.data(), static_cast<DWORD>(dssBlob.size()), 0, 0, &key));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_ALGID));
}

TEST_F(CryptProvider, RefusesWhatItDoesNotProvideAndBadInput)
{
    HCRYPTHASH hash = 0;
    EXPECT_FALSE(CryptCreateHash(prov_, CALG_MD5, 0, 0, &hash));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_ALGID));

    HCRYPTPROV other = 0;
    EXPECT_FALSE(CryptAcquireContextW(&other, nullptr, nullptr, PROV_DSS, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_PROV_TYPE));
    EXPECT_FALSE(CryptAcquireContextW(&other, u"keys", nullptr, PROV_RSA_FULL, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_KEYSET));

    ASSERT_TRUE(CryptCreateHash(prov_, CALG_SHA1, 0, 0, &hash));
    ASSERT_TRUE(CryptDestroyHash(hash));
    // The handle value is kept after the destroy to show that a dead handle is recognised and
    // reported.
    EXPECT_FALSE(CryptHashData(hash, reinterpret_cast<const BYTE*>("x"), 1, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_HASH));

    // The outer length announces 266 bytes, of which two are present.
    const BYTE truncated[] = {0x30, 0x82, 0x01, 0x0a, 0x02, 0x82};
    DWORD size = 0;
    EXPECT_FALSE(CryptDecodeObjectEx(X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB, truncated, sizeof truncated, 0,
                                     nullptr, nullptr, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));

    HCRYPTKEY key = 0;
    // Header and RSAPUBKEY are well formed and promise a 1024-bit modulus, but the blob ends after
    // 20 bytes, so the length check has to refuse it.
    BYTE shortBlob[sizeof(BLOBHEADER) + sizeof(RSAPUBKEY)] = {};
    BLOBHEADER header{PUBLICKEYBLOB, CUR_BLOB_VERSION, 0, CALG_RSA_KEYX};
    RSAPUBKEY rsa{0x31415352, 1024, 65537};
    std::memcpy(shortBlob, &header, sizeof header);
    std::memcpy(shortBlob + sizeof header, &rsa, sizeof rsa);
    EXPECT_FALSE(CryptImportKey(prov_, shortBlob, sizeof shortBlob, 0, 0, &key));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_DATA));
}

TEST(CryptDecode, BasicConstraints)
{
    // A sequence of the boolean TRUE and the integer 2: an authority with a path length limit of
    // 2.
    const BYTE ca[] = {0x30, 0x06, 0x01, 0x01, 0xff, 0x02, 0x01, 0x02};
    // An empty sequence: both fields are absent, which means no authority and no limit.
    const BYTE endEntity[] = {0x30, 0x00};
    CERT_BASIC_CONSTRAINTS2_INFO info;
    DWORD size = sizeof info;
    ASSERT_TRUE(
        CryptDecodeObjectEx(X509_ASN_ENCODING, X509_BASIC_CONSTRAINTS2, ca, sizeof ca, 0, nullptr, &info, &size));
    EXPECT_TRUE(info.fCA);
    EXPECT_TRUE(info.fPathLenConstraint);
    EXPECT_EQ(info.dwPathLenConstraint, 2u);
    // Decodes into the same info, so the TRUE values of the first call must be overwritten and not
    // merely left alone.
    ASSERT_TRUE(CryptDecodeObjectEx(X509_ASN_ENCODING, X509_BASIC_CONSTRAINTS2, endEntity, sizeof endEntity, 0,
                                    nullptr, &info, &size));
    EXPECT_FALSE(info.fCA);
    EXPECT_FALSE(info.fPathLenConstraint);
}

}  // namespace
