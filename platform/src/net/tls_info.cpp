/*
 * Translates what OpenSSL knows of a connection into CryptoAPI numbers, names and certificate
 * bytes, and prepares a context's trust store and verification time. UseDeviceTrust acts on the
 * context, so it belongs before the handshakes that rely on it; the other public functions read a
 * single connection and mean most once a suite and certificate exist. They keep no state between
 * calls, and each certificate reference they take is released before they return. What has not
 * been negotiated comes back as zero or empty.
 */
#include "net/tls_info.h"

#include "crypt/crypt_internal.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

namespace platform::net {

namespace {

constexpr DWORD kProtocolSsl3 = 32;
constexpr DWORD kProtocolTls = 128;
constexpr ALG_ID kDes = 0x6601;
constexpr ALG_ID kRc2 = 0x6602;
constexpr ALG_ID k3Des = 0x6603;
constexpr ALG_ID kRc4 = 0x6801;
constexpr ALG_ID kMd5 = 0x8003;
constexpr ALG_ID kSha1 = 0x8004;
constexpr ALG_ID kRsaKeyExchange = 0xA400;
constexpr ALG_ID kDhEphemeral = 0xAA02;

// The first two equal the 32 and 128 above; CipherInfoOf needs the further values because it tells
// TLS versions apart, while ConnectionInfoOf reports one value for them all.
constexpr DWORD kCipherProtocolSsl3 = 0x20;
constexpr DWORD kCipherProtocolTls10 = 0x80;
constexpr DWORD kCipherProtocolTls11 = 0x200;
constexpr DWORD kCipherProtocolTls12 = 0x800;
constexpr DWORD kCipherProtocolTls13 = 0x2000;

DWORD CipherProtocol(int version)
{
    switch (version) {
    case TLS1_VERSION: return kCipherProtocolTls10;
    case TLS1_1_VERSION: return kCipherProtocolTls11;
    case TLS1_2_VERSION: return kCipherProtocolTls12;
    case TLS1_3_VERSION: return kCipherProtocolTls13;
    // SSL 3.0 is 0x0300, just below TLS 1.0 at 0x0301, so it takes the first branch; a higher
    // number without a case gives 0.
    default: return version < TLS1_VERSION ? kCipherProtocolSsl3 : 0;
    }
}

// The certificate's signature algorithm in Java's form: the digest's short
// name (OpenSSL's "SHA256" is Java's) "with" the key's signature scheme.
std::string JavaSignatureName(const X509* certificate)
{
    int signature = X509_get_signature_nid(certificate);
    int digest = NID_undef;
    int key = NID_undef;
    // Splits a combined identifier into digest and key type: sha256WithRSAEncryption gives SHA256
    // and rsaEncryption, hence "SHA256withRSA".
    if (signature != NID_undef && OBJ_find_sigid_algs(signature, &digest, &key)) {
        const char* scheme = key == NID_rsaEncryption          ? "RSA"
                             : key == NID_X9_62_id_ecPublicKey ? "ECDSA"
                             : key == NID_dsa                  ? "DSA"
                                                               : nullptr;
        // OpenSSL has a short name even for NID_undef, so without this test a missing digest would
        // put "UNDEF" into the result.
        const char* digestName = digest != NID_undef ? OBJ_nid2sn(digest) : nullptr;
        if (scheme && digestName)
            return std::string(digestName) + "with" + scheme;
        // Schemes whose digest is part of the scheme (or of its parameters).
        if (key == NID_ED25519)
            return "Ed25519";
        if (key == NID_ED448)
            return "Ed448";
        if (key == NID_rsassaPss)
            return "RSASSA-PSS";
    }
    if (signature != NID_undef)
        if (const char* name = OBJ_nid2ln(signature))
            return name;
    const ASN1_BIT_STRING* bits = nullptr;
    const X509_ALGOR* algorithm = nullptr;
    // Reached when OpenSSL has no name for the algorithm. The pointers obtained here belong to the
    // certificate and must not be freed.
    X509_get0_signature(&bits, &algorithm, certificate);
    const ASN1_OBJECT* object = nullptr;
    if (algorithm)
        X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    char text[128] = {};
    // The final 1 asks for the dotted number rather than a name.
    if (!object || OBJ_obj2txt(text, sizeof text, object, 1) <= 0)
        return {};
    return text;
}

// ASCII names into a terminated WCHAR field, cut to fit.
void CopyName(WCHAR* field, size_t size, const char* name)
{
    size_t i = 0;
    // Stopping at size - 1 leaves room for the terminator, so size must be at least 1; a null name
    // gives an empty field. The unsigned cast stops a byte such as 0xE9 from widening to 0xFFE9.
    for (; name && name[i] && i + 1 < size; ++i)
        field[i] = static_cast<WCHAR>(static_cast<unsigned char>(name[i]));
    field[i] = 0;
}

}  // namespace

void UseDeviceTrust(SSL_CTX* context)
{
    if (X509_STORE* store = platform::crypt::NewDeviceAnchorStore())
        SSL_CTX_set_cert_store(context, store);
    X509_VERIFY_PARAM_set_time(SSL_CTX_get0_param(context), platform::crypt::DeviceVerificationTime());
}

SecPkgContext_ConnectionInfo ConnectionInfoOf(const SSL* ssl)
{
    SecPkgContext_ConnectionInfo info{};
    // Set before the cipher check, so a connection without a suite still reports a protocol beside
    // its zeros.
    info.dwProtocol = SSL_version(ssl) >= TLS1_VERSION ? kProtocolTls : kProtocolSsl3;
    const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl);
    if (!cipher)
        return info;
    int bits = SSL_CIPHER_get_bits(cipher, nullptr);
    switch (SSL_CIPHER_get_cipher_nid(cipher)) {
    case NID_des_cbc: info.aiCipher = kDes; break;
    case NID_rc2_cbc: info.aiCipher = kRc2; break;
    case NID_des_ede3_cbc: info.aiCipher = k3Des; break;
    case NID_rc4: info.aiCipher = kRc4; break;
    default: break;
    }
    // Filled even when the switch found no identifier: AES-128 leaves aiCipher 0 but reports 128
    // bits.
    info.dwCipherStrength = static_cast<DWORD>(bits);
    // Suites with another digest, or with none of their own such as AES-GCM, leave both hash
    // fields 0.
    switch (SSL_CIPHER_get_digest_nid(cipher)) {
    case NID_md5:
        info.aiHash = kMd5;
        info.dwHashStrength = 128;
        break;
    case NID_sha1:
        info.aiHash = kSha1;
        info.dwHashStrength = 160;
        break;
    default: break;
    }
    int keyBits = 0;
    if (X509* peer = SSL_get1_peer_certificate(ssl)) {
        // The key is borrowed from the certificate, so its size is read before the certificate is
        // released.
        if (EVP_PKEY* key = X509_get0_pubkey(peer))
            keyBits = EVP_PKEY_get_bits(key);
        X509_free(peer);
    }
    int exchange = SSL_CIPHER_get_kx_nid(cipher);
    int auth = SSL_CIPHER_get_auth_nid(cipher);
    if (exchange == NID_kx_rsa)
        info.aiExch = kRsaKeyExchange;
    else if (exchange == NID_kx_dhe && auth == NID_auth_dss)
        info.aiExch = kDhEphemeral;
    // This is the size of the certificate's key, not of an ephemeral one: ECDHE with a 2048-bit
    // RSA certificate gives 2048 while aiExch stays 0.
    info.dwExchStrength = static_cast<DWORD>(keyBits);
    return info;
}

SecPkgContext_CipherInfo CipherInfoOf(const SSL* ssl)
{
    SecPkgContext_CipherInfo info{};
    const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl);
    if (!cipher)
        return info;
    // Set only once a suite is known, so a dwVersion of 0 marks an empty result.
    info.dwVersion = SECPKGCONTEXT_CIPHERINFO_V1;
    info.dwProtocol = CipherProtocol(SSL_version(ssl));
    // The two-byte number from the TLS registry, for example 0x1301 for TLS_AES_128_GCM_SHA256.
    info.dwCipherSuite = SSL_CIPHER_get_protocol_id(cipher);
    info.dwBaseCipherSuite = info.dwCipherSuite;
    CopyName(info.szCipherSuite, SZ_ALG_MAX_SIZE, SSL_CIPHER_standard_name(cipher));
    return info;
}

std::u16string SignatureAlgorithmName(const SSL* ssl)
{
    X509* peer = SSL_get1_peer_certificate(ssl);
    if (!peer)
        return {};
    std::string name = JavaSignatureName(peer);
    X509_free(peer);
    // Widens byte by byte, which is correct only while the names are ASCII.
    return std::u16string(name.begin(), name.end());
}

std::string PeerCertificateDer(const SSL* ssl)
{
    std::string der;
    X509* peer = SSL_get1_peer_certificate(ssl);
    if (!peer)
        return der;
    // With no output buffer this call only measures. A result of zero or less leaves der empty, as
    // for an absent certificate.
    int length = i2d_X509(peer, nullptr);
    if (length > 0) {
        der.resize(static_cast<size_t>(length));
        // i2d_X509 moves the pointer past what it wrote, so it is given a separate variable.
        auto* p = reinterpret_cast<unsigned char*>(der.data());
        i2d_X509(peer, &p);
    }
    X509_free(peer);
    return der;
}

}  // namespace platform::net
