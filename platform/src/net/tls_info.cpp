#include "net/tls_info.h"

#include "crypt/crypt_internal.h"

#include <openssl/evp.h>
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
    info.dwCipherStrength = static_cast<DWORD>(bits);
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
    info.dwExchStrength = static_cast<DWORD>(keyBits);
    return info;
}

std::string PeerCertificateDer(const SSL* ssl)
{
    std::string der;
    X509* peer = SSL_get1_peer_certificate(ssl);
    if (!peer)
        return der;
    int length = i2d_X509(peer, nullptr);
    if (length > 0) {
        der.resize(static_cast<size_t>(length));
        auto* p = reinterpret_cast<unsigned char*>(der.data());
        i2d_X509(peer, &p);
    }
    X509_free(peer);
    return der;
}

}  // namespace platform::net
