// Shared pieces of the CryptoAPI area: certificate contexts carry the parsed
// OpenSSL certificate beside the CryptoAPI view of it.
#pragma once

#include <wincrypt.h>

#include <openssl/x509.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <vector>

namespace platform::crypt {

// Certificate context: the public CERT_CONTEXT first, so a PCCERT_CONTEXT
// converts back to its owner; the rest holds what CERT_INFO points into.
struct CertContextData;
struct CertContext {
    CERT_CONTEXT context;
    uint32_t magic;
    std::atomic<int> refs;
    X509* x509;
    CertContextData* data;
};

// The owner of a context the platform made, or nullptr for anything else.
CertContext* FromContext(PCCERT_CONTEXT context);

// FILETIME <-> 100 ns ticks since 1601-01-01 UTC.
uint64_t FileTimeTicks(const FILETIME& time);
// The device's wall clock now, as FILETIME ticks.
uint64_t DeviceNowTicks();

// The device's trust anchors (crypt/roots/, DER or PEM) as a new store the
// caller owns; TLS clients verify against these alone.
X509_STORE* NewDeviceAnchorStore();
// The device clock as the time certificates are verified at.
time_t DeviceVerificationTime();

// A new context (reference count 1) over a copy of DER bytes; null with the
// last error set when they are no certificate.
PCCERT_CONTEXT CreateFromDer(DWORD encodingType, const BYTE* der, DWORD length);

// True when issuer's public key verifies subject's signature.
bool SignedBy(const CertContext* subject, const CertContext* issuer);

// Appends the certificates of a memory store (not duplicated); false when
// store is no store the platform made.
bool StoreCertificates(HCERTSTORE store, std::vector<PCCERT_CONTEXT>* out);

}  // namespace platform::crypt
