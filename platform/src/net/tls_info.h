// What a TLS client of the platform (WinInet's https requests, the secure
// sockets) needs of OpenSSL besides the connection itself: the device's
// trust anchors and clock on a context, and the negotiated algorithms in the
// CryptoAPI form the system reads.
#pragma once

#include <wincrypt.h>

#include <openssl/ssl.h>

#include <string>

namespace platform::net {

// Verification against the device's anchors alone, at the device's time.
void UseDeviceTrust(SSL_CTX* context);
// Protocol (SP_PROT_TLS1_CLIENT for every TLS version), cipher, hash and
// exchange as ALG_IDs with their strengths; 0 for an algorithm without one.
SecPkgContext_ConnectionInfo ConnectionInfoOf(const SSL* ssl);
// The negotiated suite in Windows' cipher details: its protocol, IANA number
// and OpenSSL's standard name; zero before a suite is agreed.
SecPkgContext_CipherInfo CipherInfoOf(const SSL* ssl);
// The signature algorithm of the server's certificate as Java names it
// ("SHA256withRSA", "SHA384withECDSA", "Ed25519", "RSASSA-PSS"); OpenSSL's
// long name, or the object identifier, for one without such a name; empty
// when the server sent no certificate.
std::u16string SignatureAlgorithmName(const SSL* ssl);
// The server's certificate as DER; empty when it sent none.
std::string PeerCertificateDer(const SSL* ssl);

}  // namespace platform::net
