// Test keys and certificates made with the openssl tool when a test binary
// first asks for them: a root and an intermediate authority, leaves under
// them, a stranger root that no device trusts, a non-authority intermediate,
// a DSA leaf, and chains that break one rule of path validation each. The files are made once per build tree (see
// Folder()).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_pki {

// Folder holding <name>.pem, <name>.der and <name>.key for every name below:
//   root        self-signed authority "O=Moltra Test; CN=Test Root" (10 years)
//   inter       authority signed by root (10 years)
//   leaf        signer certificate signed by inter (30 days), serial 0xC0FFEE
//   notca       signed by root, basic constraints CA:FALSE
//   notca_leaf  signed by notca
//   stranger    self-signed authority that is not installed on devices
//   stranger_leaf  signed by stranger
//   dsa_leaf    DSA key, signed by inter
//   named       self-signed, subject "C=DE; O=\"Acme, Inc.\"; OU=R+D; CN=Zo\u00eb"
// and one chain per rule of path validation a signed suite must pass:
//   pathlen0 -> pathlen0_sub -> pathlen0_leaf
//               pathlen0 (signed by root) has path length 0, yet
//               pathlen0_sub below it is another authority
//   no_certsign -> no_certsign_leaf
//               no_certsign (signed by root) is an authority whose key usage
//               lacks keyCertSign
//   signing_leaf     signed by inter, key usage digitalSignature (valid)
//   certsign_leaf    signed by inter, key usage keyCertSign only
//   critical_leaf    signed by inter, an unknown extension marked critical
//   misnamed_leaf    signed with inter's key but naming "CN=Nobody" as issuer
//                    (nobody: self-signed with inter's key, never installed)
// and TLS servers (2048-bit keys) for the host name "tls.test":
//   tls_root         self-signed authority "O=Moltra Test; CN=TLS Root"
//   server           signed by tls_root (30 days), serial 0x01ABFF, name
//                    tls.test
//   server_other     signed by tls_root, name other.test
//   tls_stranger -> server_stranger   an authority no device trusts, and a
//                    server tls.test under it
//   untrusted_root -> server_untrusted, badcert_root -> server_badcert
//                    authorities named "O=Sun Microsystems; CN=untrusted" and
//                    "O=Sun Microsystems; C=badcert" (names secure sockets
//                    refuse as issuers), each with a server tls.test under it
//   tls_inter_short -> server_short_inter   an intermediate valid 3 days, a
//                    server tls.test under it valid 30
//   server_client_only  tls.test, extended key usage client authentication
//   server_cn_trick  no alternative names, subject O="CN=tls.test;x",
//                    CN=evil.test
//   server_cn_only   no alternative names, CN=tls.test
//   server_wild, server_wild_tld, server_wild_ip   alternative names
//                    *.tls.test, *.test and *.0.0.1
//   server_ip        alternative name IP 127.0.0.1
//   (these under tls_root, with the server's key)
const std::string& Folder();

std::vector<uint8_t> ReadFile(const std::string& path);
std::vector<uint8_t> Der(const std::string& name);

// RSA-SHA1 PKCS#1 v1.5 signature of data with <name>.key, big-endian as the
// openssl tool writes it.
std::vector<uint8_t> Sign(const std::string& name, const std::vector<uint8_t>& data);

// Standard Base64 of bytes.
std::string Base64(const std::vector<uint8_t>& bytes);

// Installs <name>.pem into the current device's root store.
void InstallRoot(const std::string& name);

}  // namespace test_pki
