// Certificate contexts from DER, with the CERT_INFO view CryptoAPI callers
// read, and the time and issuer checks on them.
#include "crypt/crypt_internal.h"

#include <errhandlingapi.h>

#include "core/fault.h"
#include "core/trace.h"
#include "time/clock.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

namespace platform::crypt {

namespace {
// Turns DER bytes into a reference-counted certificate context and answers questions about it.
// CertCreateCertificateContext screens its arguments, CreateFromDer parses with OpenSSL, and Build
// copies every field into a CertContextData whose CERT_INFO points at those copies. The public
// calls get back from a PCCERT_CONTEXT to its CertContext through FromContext, which checks the
// magic number. Duplicate and free move the shared count, and the last free releases the X509, the
// copies and the owner together. The checks read the kept X509 for signatures and the CERT_INFO
// for dates.
constexpr uint32_t kCertMagic = 0x43455254;  // "CERT"

// Ticks from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;

// Counts days from 1970-01-01 in the Gregorian calendar. The year is taken to start in March, so a
// leap day falls at its end and month lengths follow one formula. For 1970-01-01, y becomes 1969,
// era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Converts a certificate time to 100-nanosecond ticks since 1601, split into two 32-bit halves. A
// time that is null or can't be parsed gives zero, and so does one before 1601, because FILETIME
// is compared here as unsigned.
FILETIME ToFileTime(const ASN1_TIME* time)
{
    FILETIME result{0, 0};
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    // The null test has to come first: ASN1_TIME_to_tm reads a null time as the current time.
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1)
        return result;
    int64_t days = DaysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    int64_t seconds = days * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    int64_t ticks = seconds * 10000000LL + kUnixEpochTicks;
    if (ticks < 0)
        ticks = 0;
    result.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xffffffffu);
    result.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return result;
}

// Gives the dotted-number form of an object identifier; the last argument of 1 stops OpenSSL from
// substituting a name.
std::string OidText(const ASN1_OBJECT* object)
{
    char buffer[128];
    int length = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    if (length < 0)
        return std::string();
    // OBJ_obj2txt returns the full length even when the text was cut to fit, so the length is
    // capped at the 127 characters the buffer can hold.
    return std::string(buffer, std::min<size_t>(static_cast<size_t>(length), sizeof buffer - 1));
}

// Runs an OpenSSL i2d function twice: with a null output to learn the size, then to write. A null
// value or a failed sizing gives an empty vector.
template <typename T, typename Encode>
std::vector<BYTE> Encoded(const T* value, Encode encode)
{
    std::vector<BYTE> out;
    if (!value)
        return out;
    int length = encode(value, nullptr);
    if (length <= 0)
        return out;
    out.resize(static_cast<size_t>(length));
    // The encoder moves the pointer it is given past what it wrote, so it gets a local copy.
    unsigned char* p = out.data();
    encode(value, &p);
    return out;
}

// Re-encodes an algorithm's parameters as DER with tag and length. Absent parameters give an empty
// vector, while an explicit NULL gives the two bytes 05 00, so callers can tell them apart.
std::vector<BYTE> AlgorithmParameters(const X509_ALGOR* algorithm)
{
    const ASN1_OBJECT* object = nullptr;
    int type = 0;
    const void* value = nullptr;
    X509_ALGOR_get0(&object, &type, &value, algorithm);
    if (type == V_ASN1_UNDEF)
        return {};
    ASN1_TYPE* any = ASN1_TYPE_new();
    std::vector<BYTE> out;
    // ASN1_TYPE_set1 copies the value, so freeing the temporary below leaves the certificate's own
    // parameters alone.
    if (any && ASN1_TYPE_set1(any, type, value) == 1)
        out = Encoded(
            any, [](const ASN1_TYPE* a, unsigned char** p) { return i2d_ASN1_TYPE(const_cast<ASN1_TYPE*>(a), p); });
    ASN1_TYPE_free(any);
    return out;
}

// Makes a view that owns nothing: the vector must outlive the blob and must not be resized while
// it is in use.
CRYPT_INTEGER_BLOB Blob(std::vector<BYTE>& bytes)
{
    return CRYPT_INTEGER_BLOB{static_cast<DWORD>(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
}

}  // namespace

// Storage behind the pointers in CERT_INFO, living as long as the context.
struct CertContextData {
    std::vector<BYTE> encoded;
    std::vector<BYTE> serial;
    std::string signatureOid;
    std::vector<BYTE> signatureParameters;
    std::vector<BYTE> issuer;
    std::vector<BYTE> subject;
    std::string keyOid;
    std::vector<BYTE> keyParameters;
    std::vector<BYTE> publicKey;
    // Deques, because push_back leaves existing elements where they are. A vector would move its
    // strings when it grows, and a short string keeps its characters inside itself, so earlier
    // pszObjId pointers would dangle.
    std::deque<std::string> extensionOids;
    std::deque<std::vector<BYTE>> extensionValues;
    std::vector<CERT_EXTENSION> extensions;
    CERT_INFO info;
};

// Recovers the owner from the public pointer, which works only while context sits at the very
// start of CertContext. Null or a wrong magic gives null, but any other pointer is read, so it
// must refer to readable memory.
CertContext* FromContext(PCCERT_CONTEXT context)
{
    if (!context)
        return nullptr;
    auto* owner = reinterpret_cast<CertContext*>(const_cast<CERT_CONTEXT*>(context));
    return owner->magic == kCertMagic ? owner : nullptr;
}

// Joins the halves so that two times can be compared as one number.
uint64_t FileTimeTicks(const FILETIME& time)
{
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

uint64_t DeviceNowTicks()
{
    int64_t ms = platform::time::WallClockMs();
    // A negative reading becomes 0 instead of wrapping to a huge unsigned value. One millisecond
    // is 10000 ticks.
    return ms < 0 ? 0 : static_cast<uint64_t>(ms) * 10000;
}

// Checks the signature alone, not names or dates. The key is borrowed from the issuer's X509 and
// isn't freed here; X509_verify can return 0 or a negative number, and both count as failure.
bool SignedBy(const CertContext* subject, const CertContext* issuer)
{
    EVP_PKEY* key = X509_get0_pubkey(issuer->x509);
    return key && X509_verify(subject->x509, key) == 1;
}

namespace {

// Takes ownership of x509 and copies the DER, so the caller's buffer may go away afterwards.
CertContext* Build(DWORD encodingType, X509* x509, const BYTE* der, size_t derLength)
{
    auto* data = new CertContextData;
    data->encoded.assign(der, der + derLength);

    // CryptoAPI keeps integers least significant byte first; a positive
    // serial whose top bit is set keeps the zero byte DER gives it.
    const ASN1_INTEGER* serial = X509_get0_serialNumber(x509);
    const unsigned char* magnitude = ASN1_STRING_get0_data(serial);
    int magnitudeLength = ASN1_STRING_length(serial);
    data->serial.assign(magnitude, magnitude + magnitudeLength);
    // Added at the front so that it ends up last after the reversal: 80 01 becomes 00 80 01, then
    // 01 80 00. An empty serial becomes a single zero byte.
    if (data->serial.empty() || (data->serial[0] & 0x80))
        data->serial.insert(data->serial.begin(), 0);
    std::reverse(data->serial.begin(), data->serial.end());

    const X509_ALGOR* signatureAlgorithm = X509_get0_tbs_sigalg(x509);
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, signatureAlgorithm);
    data->signatureOid = OidText(object);
    data->signatureParameters = AlgorithmParameters(signatureAlgorithm);

    data->issuer = Encoded(X509_get_issuer_name(x509),
                           [](const X509_NAME* n, unsigned char** p) { return i2d_X509_NAME(n, p); });
    data->subject = Encoded(X509_get_subject_name(x509),
                            [](const X509_NAME* n, unsigned char** p) { return i2d_X509_NAME(n, p); });

    // The object, bits and algorithm fetched here belong to the X509 and are copied. If the key
    // can't be read, the key fields stay empty and the context is still built.
    X509_PUBKEY* publicKey = X509_get_X509_PUBKEY(x509);
    ASN1_OBJECT* keyObject = nullptr;
    const unsigned char* keyBits = nullptr;
    int keyLength = 0;
    X509_ALGOR* keyAlgorithm = nullptr;
    if (publicKey && X509_PUBKEY_get0_param(&keyObject, &keyBits, &keyLength, &keyAlgorithm, publicKey) == 1) {
        data->keyOid = OidText(keyObject);
        data->keyParameters = AlgorithmParameters(keyAlgorithm);
        data->publicKey.assign(keyBits, keyBits + keyLength);
    }

    int extensionCount = X509_get_ext_count(x509);
    for (int i = 0; i < extensionCount; ++i) {
        X509_EXTENSION* extension = X509_get_ext(x509, i);
        data->extensionOids.push_back(OidText(X509_EXTENSION_get_object(extension)));
        const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(extension);
        const unsigned char* bytes = ASN1_STRING_get0_data(value);
        data->extensionValues.emplace_back(bytes, bytes + ASN1_STRING_length(value));
        CERT_EXTENSION entry;
        // Points into the deque elements just added, not into the X509.
        entry.pszObjId = data->extensionOids.back().data();
        entry.fCritical = X509_EXTENSION_get_critical(extension) ? TRUE : FALSE;
        entry.Value = Blob(data->extensionValues.back());
        data->extensions.push_back(entry);
    }

    // Filled last, once the vectors and strings have their final contents, since growing one
    // afterwards could move what these pointers refer to. The unique identifier fields stay zero.
    CERT_INFO& info = data->info;
    std::memset(&info, 0, sizeof info);
    // Both sides count from zero, so a version 3 certificate gives 2.
    info.dwVersion = static_cast<DWORD>(X509_get_version(x509));
    info.SerialNumber = Blob(data->serial);
    info.SignatureAlgorithm.pszObjId = data->signatureOid.data();
    info.SignatureAlgorithm.Parameters = Blob(data->signatureParameters);
    info.Issuer = Blob(data->issuer);
    info.NotBefore = ToFileTime(X509_get0_notBefore(x509));
    info.NotAfter = ToFileTime(X509_get0_notAfter(x509));
    info.Subject = Blob(data->subject);
    info.SubjectPublicKeyInfo.Algorithm.pszObjId = data->keyOid.data();
    info.SubjectPublicKeyInfo.Algorithm.Parameters = Blob(data->keyParameters);
    info.SubjectPublicKeyInfo.PublicKey.cbData = static_cast<DWORD>(data->publicKey.size());
    info.SubjectPublicKeyInfo.PublicKey.pbData = data->publicKey.empty() ? nullptr : data->publicKey.data();
    info.cExtension = static_cast<DWORD>(data->extensions.size());
    info.rgExtension = data->extensions.empty() ? nullptr : data->extensions.data();

    auto* owner = new CertContext;
    owner->context.dwCertEncodingType = encodingType;
    owner->context.pbCertEncoded = data->encoded.data();
    owner->context.cbCertEncoded = static_cast<DWORD>(data->encoded.size());
    owner->context.pCertInfo = &data->info;
    owner->context.hCertStore = nullptr;
    owner->magic = kCertMagic;
    owner->refs = 1;
    owner->x509 = x509;
    owner->data = data;
    return owner;
}

}  // namespace

// Parses one certificate and returns a context with one reference, which the caller releases with
// CertFreeCertificateContext.
PCCERT_CONTEXT CreateFromDer(DWORD encodingType, const BYTE* der, DWORD length)
{
    const unsigned char* p = der;
    X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(length));
    if (!x509) {
        SetLastError(CRYPT_E_ASN1_BADTAG);
        return nullptr;
    }
    // d2i_X509 moved p just past the certificate, so trailing bytes are left out: a 900-byte
    // certificate in a 1000-byte buffer is stored as 900 bytes.
    return &Build(encodingType, x509, der, static_cast<size_t>(p - der))->context;
}

}  // namespace platform::crypt

using platform::crypt::CertContext;
using platform::crypt::FromContext;

PCCERT_CONTEXT WINAPI CertCreateCertificateContext(DWORD dwCertEncodingType, const BYTE* pbCertEncoded,
                                                   DWORD cbCertEncoded)
{
    if (!pbCertEncoded || cbCertEncoded == 0) {
        SetLastError(CRYPT_E_ASN1_EOD);
        return nullptr;
    }
    // Other encoding bits may be set alongside this one and are kept in the context.
    if (!(dwCertEncodingType & X509_ASN_ENCODING)) {
        SetLastError(E_INVALIDARG);
        return nullptr;
    }
    // Fails before anything is allocated, so there is nothing to release.
    if (platform::core::ShouldFail("CertCreateCertificateContext")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return platform::crypt::CreateFromDer(dwCertEncodingType, pbCertEncoded, cbCertEncoded);
}

// Returns the same pointer with one more reference, not a copy; each duplicate needs its own free.
// Null or an unrecognised pointer comes back unchanged.
PCCERT_CONTEXT WINAPI CertDuplicateCertificateContext(PCCERT_CONTEXT pCertContext)
{
    CertContext* owner = FromContext(pCertContext);
    if (owner)
        owner->refs.fetch_add(1);
    return pCertContext;
}

BOOL WINAPI CertFreeCertificateContext(PCCERT_CONTEXT pCertContext)
{
    CertContext* owner = FromContext(pCertContext);
    if (!owner)
        return TRUE;
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // Pointers taken from pCertInfo end here too.
    if (owner->refs.fetch_sub(1) == 1) {
        owner->magic = 0;
        X509_free(owner->x509);
        delete owner->data;
        delete owner;
    }
    return TRUE;
}

// Returns the first match as a pointer into the caller's own array, so there is nothing to free.
// Identifiers are compared as exact dotted text.
PCERT_EXTENSION WINAPI CertFindExtension(LPCSTR pszObjId, DWORD cExtensions, CERT_EXTENSION rgExtensions[])
{
    if (pszObjId && rgExtensions) {
        for (DWORD i = 0; i < cExtensions; ++i) {
            if (rgExtensions[i].pszObjId && std::strcmp(rgExtensions[i].pszObjId, pszObjId) == 0)
                return &rgExtensions[i];
        }
    }
    SetLastError(static_cast<DWORD>(CRYPT_E_NOT_FOUND));
    return nullptr;
}

// Returns -1 before the period, 1 after it and 0 within it, both ends included. With bounds 100
// and 200, time 99 gives -1, 100 and 200 give 0, and 201 gives 1. A null time means the device
// clock.
LONG WINAPI CertVerifyTimeValidity(LPFILETIME pTimeToVerify, PCERT_INFO pCertInfo)
{
    if (!pCertInfo)
        return 0;
    uint64_t now = pTimeToVerify ? platform::crypt::FileTimeTicks(*pTimeToVerify)
                                 : platform::crypt::DeviceNowTicks();
    if (now < platform::crypt::FileTimeTicks(pCertInfo->NotBefore))
        return -1;
    if (now > platform::crypt::FileTimeTicks(pCertInfo->NotAfter))
        return 1;
    return 0;
}

// The flags go in as the checks wanted and come out as the checks that failed. TRUE only means the
// checks ran, so callers must read the flags: signature and time requested for a well-signed but
// expired subject leaves just the time flag.
BOOL WINAPI CertVerifySubjectCertificateContext(PCCERT_CONTEXT pSubject, PCCERT_CONTEXT pIssuer, DWORD* pdwFlags)
{
    constexpr DWORD kKnown = CERT_STORE_SIGNATURE_FLAG | CERT_STORE_TIME_VALIDITY_FLAG | CERT_STORE_REVOCATION_FLAG;
    CertContext* subject = FromContext(pSubject);
    // CERT_STORE_NO_CRL_FLAG isn't among the accepted bits, so flags returned from a revocation
    // request must be reset before they are passed in again.
    if (!subject || !pdwFlags || (*pdwFlags & ~kKnown)) {
        SetLastError(E_INVALIDARG);
        return FALSE;
    }
    DWORD flags = *pdwFlags;
    CertContext* issuer = FromContext(pIssuer);
    // A time check alone needs no issuer.
    if ((flags & (CERT_STORE_SIGNATURE_FLAG | CERT_STORE_REVOCATION_FLAG)) && !issuer) {
        SetLastError(E_INVALIDARG);
        return FALSE;
    }
    if ((flags & CERT_STORE_SIGNATURE_FLAG) && platform::crypt::SignedBy(subject, issuer))
        flags &= ~static_cast<DWORD>(CERT_STORE_SIGNATURE_FLAG);
    if ((flags & CERT_STORE_TIME_VALIDITY_FLAG) && CertVerifyTimeValidity(nullptr, subject->context.pCertInfo) == 0)
        flags &= ~static_cast<DWORD>(CERT_STORE_TIME_VALIDITY_FLAG);
    // The device keeps no revocation lists.
    if (flags & CERT_STORE_REVOCATION_FLAG)
        flags |= CERT_STORE_NO_CRL_FLAG;
    *pdwFlags = flags;
    return TRUE;
}
