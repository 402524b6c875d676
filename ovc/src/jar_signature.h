// Signed MIDlet suites: the RSA-SHA1 signature of the whole JAR
// ("MIDlet-Jar-RSA-SHA1") and the certificate chains of the descriptor
// ("MIDlet-Certificate-<chain>-<n>", certificate 1 is the signer), checked
// with the platform's CryptoAPI. Nothing persists between calls.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include "jad_attribute_map.h"
#include "utils/byte_array.h"

#include <string>

// Status of a chain whose signer or intermediate is outside its validity
// period (the platform's "not time-valid" with "partial chain").
constexpr DWORD KAMS_CHAIN_NOT_TIME_VALID = 0x20001;

// One certificate context, freed when replaced or when the holder goes.
class Certificate {
public:
    Certificate() = default;
    ~Certificate() { Close(); }
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;

    // From DER bytes; false when they are no certificate.
    bool Create(const IByteArray& der);
    void Close();
    PCCERT_CONTEXT Get() const { return context_; }
    // Takes over other's context.
    void MoveFrom(Certificate& other);

private:
    PCCERT_CONTEXT context_ = nullptr;
};

// "MIDlet-Certificate-<chain>-<index>"
std::string JadCertificateName(int chain, int index);
// Decodes and creates certificate index of chain; false when absent or no
// certificate.
bool JadLoadCertificate(const JadAttributeMap& map, int chain, int index, Certificate& out);

// The signer's public key as a CryptoAPI key blob (RSA, or DSS for a DSA
// key); S_OK or the HRESULT of the Win32 error.
HRESULT GetPublicKeyBlob(const Certificate& signer, ByteArray& blob);

// 0 verified, -1 the signature does not match the JAR, -2 the check could
// not be carried out. The signature is big-endian as the descriptor holds it.
int VerifyJarWithSignature(const Certificate& signer, const BYTE* jar, DWORD jarLength,
                           const IByteArray& signature);

// 1 when chain n is a valid certification path (X.509 path validation by the
// platform, for code signing) from its signer through the descriptor's
// certificates to a root of the device's store; the root's subject then
// gives domainId (0 when no domain names it). 0 with
// status = the reason otherwise (the platform's trust error bits,
// KAMS_CHAIN_NOT_TIME_VALID, CERT_TRUST_IS_NOT_SIGNATURE_VALID for a
// descriptor certificate that did not sign the one before it, or
// CERT_TRUST_INVALID_BASIC_CONSTRAINTS for one that is no authority).
int VerifyCertChain(const JadAttributeMap& map, int chain, int* domainId, DWORD* status);

// Text of a chain trust status for trace lines; "(No such status)" for any
// value without one.
const WCHAR* TrustStatusText(DWORD status);
