// Certificate chains against the device's root store: the folder
// <device root>/crypt/roots/ of certificate files (DER, or PEM with one or
// more certificates). The path from the certificate to a root is validated
// by OpenSSL as RFC 5280 describes it: issuers found by name, signatures,
// validity at the device clock, basic constraints with path lengths, key
// usage of the authorities, and no unknown critical extension. Only the
// store's certificates are trust anchors; a caller's additional store
// offers intermediates, which are trusted only through the path. The
// device keeps no revocation lists, so revocation is not looked at.
#include "crypt/crypt_internal.h"

#include <errhandlingapi.h>

#include "core/device_root.h"
#include "core/trace.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::crypt {
namespace {

constexpr uint32_t kChainMagic = 0x43484e43;  // "CHNC"
// Ticks from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;
// Our purpose for code signing: OpenSSL has none that checks a signer's key
// usage, so it is registered once under an id of our own.
constexpr int kCodeSigningPurpose = 1001;

struct ChainData {
    CERT_CHAIN_CONTEXT context;
    uint32_t magic;
    CERT_SIMPLE_CHAIN simple;
    PCERT_SIMPLE_CHAIN chains[1];
    std::vector<CERT_CHAIN_ELEMENT> elements;
    std::vector<PCERT_CHAIN_ELEMENT> elementPointers;
};

std::vector<std::vector<BYTE>> LoadRoots()
{
    std::vector<std::vector<BYTE>> roots;
    std::error_code ec;
    std::filesystem::path folder = platform::device::HostPath("crypt/roots");
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty())
            continue;
        if (static_cast<unsigned char>(bytes[0]) == 0x30) {
            roots.emplace_back(bytes.begin(), bytes.end());
            continue;
        }
        BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
        while (X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            int length = i2d_X509(x509, nullptr);
            if (length > 0) {
                std::vector<BYTE> der(static_cast<size_t>(length));
                unsigned char* p = der.data();
                i2d_X509(x509, &p);
                roots.push_back(std::move(der));
            }
            X509_free(x509);
        }
        BIO_free(bio);
        // The reader ends on the error "no start line", which is no error.
        ERR_clear_error();
    }
    return roots;
}

// A signer for code: when it has a key usage, the usage allows signatures;
// when it has extended key usages, code signing is one of them. Authorities
// are judged by OpenSSL's own checks of basic constraints and key usage.
int CheckCodeSigning(const X509_PURPOSE*, const X509* cert, int ca)
{
    if (ca)
        return 1;
    X509* x = const_cast<X509*>(cert);
    const uint32_t flags = X509_get_extension_flags(x);
    if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(x) & KU_DIGITAL_SIGNATURE))
        return 0;
    if ((flags & EXFLAG_XKUSAGE) && !(X509_get_extended_key_usage(x) & XKU_CODE_SIGN))
        return 0;
    return 1;
}

bool RegisterCodeSigningPurpose()
{
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [] {
        registered = X509_PURPOSE_add(kCodeSigningPurpose, X509_TRUST_DEFAULT, 0, CheckCodeSigning,
                                      "Moltra code signing", "moltracodesign", nullptr) == 1;
    });
    return registered;
}

// The CryptoAPI trust error of one OpenSSL verification error.
DWORD TrustError(int error)
{
    switch (error) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD: return CERT_TRUST_IS_NOT_TIME_VALID;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY: return CERT_TRUST_IS_NOT_SIGNATURE_VALID;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED: return CERT_TRUST_IS_UNTRUSTED_ROOT;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_CHAIN_TOO_LONG: return CERT_TRUST_IS_PARTIAL_CHAIN;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_INVALID_NON_CA: return CERT_TRUST_INVALID_BASIC_CONSTRAINTS;
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN: return CERT_TRUST_IS_NOT_VALID_FOR_USAGE;
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION: return CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT;
    case X509_V_ERR_INVALID_POLICY_EXTENSION:
    case X509_V_ERR_NO_EXPLICIT_POLICY: return CERT_TRUST_INVALID_POLICY_CONSTRAINTS;
    case X509_V_ERR_PERMITTED_VIOLATION:
    case X509_V_ERR_EXCLUDED_VIOLATION:
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX: return CERT_TRUST_INVALID_NAME_CONSTRAINTS;
    default: return CERT_TRUST_INVALID_EXTENSION;
    }
}

// Every error OpenSSL meets, by depth in the chain. The verification goes
// on after each one, so that all of them are reported as CryptoAPI does.
struct Collected {
    std::map<int, DWORD> byDepth;
};

int g_collectedIndex = -1;

int CollectErrors(int ok, X509_STORE_CTX* ctx)
{
    if (ok)
        return 1;
    auto* collected = static_cast<Collected*>(X509_STORE_CTX_get_ex_data(ctx, g_collectedIndex));
    const int error = X509_STORE_CTX_get_error(ctx);
    if (collected)
        collected->byDepth[X509_STORE_CTX_get_error_depth(ctx)] |= TrustError(error);
    return 1;
}

// The device clock for OpenSSL, which counts seconds in a time_t.
time_t VerificationTime(const FILETIME& when)
{
    const int64_t seconds = (static_cast<int64_t>(FileTimeTicks(when)) - kUnixEpochTicks) / 10000000LL;
    if (seconds < 0)
        return 0;
    if (sizeof(time_t) < 8 && seconds > INT_MAX)
        return static_cast<time_t>(INT_MAX);
    return static_cast<time_t>(seconds);
}

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using OwnedX509 = std::unique_ptr<X509, X509Free>;

// The platform's context of an OpenSSL certificate: the one the caller
// passed or one from the additional store when the same, else a new one.
PCCERT_CONTEXT ContextFor(X509* x509, const std::vector<PCCERT_CONTEXT>& known)
{
    for (PCCERT_CONTEXT cert : known) {
        if (X509_cmp(FromContext(cert)->x509, x509) == 0)
            return CertDuplicateCertificateContext(cert);
    }
    int length = i2d_X509(x509, nullptr);
    if (length <= 0)
        return nullptr;
    std::vector<BYTE> der(static_cast<size_t>(length));
    unsigned char* p = der.data();
    i2d_X509(x509, &p);
    return CreateFromDer(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
}

}  // namespace

X509_STORE* NewDeviceAnchorStore()
{
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return nullptr;
    for (const std::vector<BYTE>& der : LoadRoots()) {
        const unsigned char* p = der.data();
        if (X509* root = d2i_X509(nullptr, &p, static_cast<long>(der.size()))) {
            X509_STORE_add_cert(store, root);
            X509_free(root);
        }
    }
    return store;
}

time_t DeviceVerificationTime()
{
    FILETIME now{};
    uint64_t ticks = DeviceNowTicks();
    now.dwLowDateTime = static_cast<DWORD>(ticks);
    now.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return VerificationTime(now);
}

}  // namespace platform::crypt

using namespace platform::crypt;

BOOL WINAPI CertGetCertificateChain(HCERTCHAINENGINE hChainEngine, PCCERT_CONTEXT pCertContext, LPFILETIME pTime,
                                    HCERTSTORE hAdditionalStore, PCERT_CHAIN_PARA pChainPara, DWORD dwFlags,
                                    LPVOID pvReserved, PCCERT_CHAIN_CONTEXT* ppChainContext)
{
    if (!ppChainContext || !FromContext(pCertContext) || !pChainPara || pvReserved) {
        SetLastError(E_INVALIDARG);
        return FALSE;
    }
    *ppChainContext = nullptr;
    if (hChainEngine) {
        platform::core::TraceUnsupported("CertGetCertificateChain", "chain engines");
        SetLastError(E_INVALIDARG);
        return FALSE;
    }
    std::vector<PCCERT_CONTEXT> offered{pCertContext};
    if (hAdditionalStore && !StoreCertificates(hAdditionalStore, &offered)) {
        SetLastError(E_INVALIDARG);
        return FALSE;
    }
    // Code signing is the one usage the device checks; no usage asks for
    // the path alone.
    const CERT_ENHKEY_USAGE& usage = pChainPara->RequestedUsage.Usage;
    const bool codeSigning = usage.cUsageIdentifier == 1 && usage.rgpszUsageIdentifier &&
                             usage.rgpszUsageIdentifier[0] &&
                             std::strcmp(usage.rgpszUsageIdentifier[0], szOID_PKIX_KP_CODE_SIGNING) == 0;
    if (dwFlags != 0 || (usage.cUsageIdentifier != 0 && !codeSigning) ||
        pChainPara->RequestedUsage.dwType != USAGE_MATCH_TYPE_AND) {
        platform::core::TraceUnsupported("CertGetCertificateChain",
                                         "chain flags and usages other than code signing");
        SetLastError(E_INVALIDARG);
        return FALSE;
    }
    if (codeSigning && !RegisterCodeSigningPurpose()) {
        platform::core::TraceLine("CertGetCertificateChain: the code-signing purpose could not be registered");
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }

    FILETIME now;
    if (pTime) {
        now = *pTime;
    } else {
        uint64_t ticks = DeviceNowTicks();
        now.dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffffu);
        now.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    }

    static std::once_flag indexOnce;
    std::call_once(indexOnce, [] {
        g_collectedIndex = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    });

    std::unique_ptr<X509_STORE, void (*)(X509_STORE*)> anchors(X509_STORE_new(), &X509_STORE_free);
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> untrusted(
        sk_X509_new_null(), [](STACK_OF(X509) * s) { sk_X509_free(s); });
    std::unique_ptr<X509_STORE_CTX, void (*)(X509_STORE_CTX*)> ctx(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
    if (!anchors || !untrusted || !ctx || g_collectedIndex < 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    for (const std::vector<BYTE>& der : LoadRoots()) {
        const unsigned char* p = der.data();
        OwnedX509 root(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
        if (root)
            X509_STORE_add_cert(anchors.get(), root.get());
    }
    for (size_t i = 1; i < offered.size(); ++i)
        sk_X509_push(untrusted.get(), FromContext(offered[i])->x509);

    Collected collected;
    X509* target = FromContext(pCertContext)->x509;
    if (X509_STORE_CTX_init(ctx.get(), anchors.get(), target, untrusted.get()) != 1) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    X509_STORE_CTX_set_ex_data(ctx.get(), g_collectedIndex, &collected);
    X509_STORE_CTX_set_verify_cb(ctx.get(), CollectErrors);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    X509_VERIFY_PARAM_set_time(param, VerificationTime(now));
    if (codeSigning)
        X509_VERIFY_PARAM_set_purpose(param, kCodeSigningPurpose);
    const int verified = X509_verify_cert(ctx.get());
    if (verified < 0) {
        // An internal failure rather than a verdict on the path.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }

    // The path as built, from the certificate up; at least the certificate.
    std::vector<PCCERT_CONTEXT> certs;
    if (STACK_OF(X509)* path = X509_STORE_CTX_get1_chain(ctx.get())) {
        for (int i = 0; i < sk_X509_num(path); ++i) {
            if (PCCERT_CONTEXT cert = ContextFor(sk_X509_value(path, i), offered))
                certs.push_back(cert);
        }
        sk_X509_pop_free(path, X509_free);
    }
    if (certs.empty())
        certs.push_back(CertDuplicateCertificateContext(pCertContext));

    auto* chain = new ChainData;
    chain->magic = kChainMagic;
    chain->elements.resize(certs.size());
    DWORD chainErrors = 0;
    for (size_t i = 0; i < certs.size(); ++i) {
        CERT_CHAIN_ELEMENT& element = chain->elements[i];
        std::memset(&element, 0, sizeof element);
        element.cbSize = sizeof element;
        element.pCertContext = certs[i];
        auto found = collected.byDepth.find(static_cast<int>(i));
        if (found != collected.byDepth.end())
            element.TrustStatus.dwErrorStatus = found->second;
        if (X509_check_issued(FromContext(certs[i])->x509, FromContext(certs[i])->x509) == X509_V_OK)
            element.TrustStatus.dwInfoStatus |= CERT_TRUST_IS_SELF_SIGNED;
    }
    // Errors OpenSSL reports beyond the path it built count for the chain.
    for (const auto& [depth, errors] : collected.byDepth)
        chainErrors |= errors;
    if (verified != 1 && chainErrors == 0)
        chainErrors = TrustError(X509_STORE_CTX_get_error(ctx.get()));
    for (auto& element : chain->elements)
        chain->elementPointers.push_back(&element);
    std::memset(&chain->simple, 0, sizeof chain->simple);
    chain->simple.cbSize = sizeof chain->simple;
    chain->simple.TrustStatus.dwErrorStatus = chainErrors;
    chain->simple.cElement = static_cast<DWORD>(certs.size());
    chain->simple.rgpElement = chain->elementPointers.data();
    chain->chains[0] = &chain->simple;
    std::memset(&chain->context, 0, sizeof chain->context);
    chain->context.cbSize = sizeof chain->context;
    chain->context.TrustStatus.dwErrorStatus = chainErrors;
    chain->context.cChain = 1;
    chain->context.rgpChain = chain->chains;
    *ppChainContext = &chain->context;
    return TRUE;
}

void WINAPI CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT pChainContext)
{
    if (!pChainContext)
        return;
    auto* chain = reinterpret_cast<ChainData*>(const_cast<CERT_CHAIN_CONTEXT*>(pChainContext));
    if (chain->magic != kChainMagic)
        return;
    chain->magic = 0;
    for (auto& element : chain->elements)
        CertFreeCertificateContext(element.pCertContext);
    delete chain;
}
