// Certificate chains against the device's root store: the folder
// <device root>/crypt/roots/ of certificate files (DER, or PEM with one or
// more certificates). The chain runs from the certificate up through its
// issuers; only the store's certificates can serve as issuers, and a chain
// counts as trusted only when it ends at one of them.
#include "crypt/crypt_internal.h"

#include <errhandlingapi.h>

#include "core/device_root.h"
#include "core/trace.h"

#include <openssl/pem.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace platform::crypt {
namespace {

constexpr uint32_t kChainMagic = 0x43484e43;  // "CHNC"
// Longer chains than this are not built: a loop of cross-signed issuers
// cannot run away.
constexpr size_t kMaxChainLength = 16;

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
    }
    return roots;
}

bool SameName(const CERT_NAME_BLOB& a, const CERT_NAME_BLOB& b)
{
    return a.cbData == b.cbData && (a.cbData == 0 || std::memcmp(a.pbData, b.pbData, a.cbData) == 0);
}

bool IsRoot(const std::vector<std::vector<BYTE>>& roots, PCCERT_CONTEXT cert)
{
    for (const auto& der : roots) {
        if (der.size() == cert->cbCertEncoded && std::memcmp(der.data(), cert->pbCertEncoded, der.size()) == 0)
            return true;
    }
    return false;
}

// An issuer whose basic constraints say it is no certification authority
// cannot sign other certificates.
bool DeniesCa(PCCERT_CONTEXT cert)
{
    PCERT_INFO info = cert->pCertInfo;
    PCERT_EXTENSION extension = CertFindExtension(szOID_BASIC_CONSTRAINTS2, info->cExtension, info->rgExtension);
    if (!extension)
        return false;
    CERT_BASIC_CONSTRAINTS2_INFO constraints;
    DWORD size = sizeof constraints;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_BASIC_CONSTRAINTS2, extension->Value.pbData,
                             extension->Value.cbData, 0, nullptr, &constraints, &size))
        return true;
    return !constraints.fCA;
}

}  // namespace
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
    if (hChainEngine || hAdditionalStore) {
        platform::core::TraceUnsupported("CertGetCertificateChain", "chain engines and additional stores");
        SetLastError(E_INVALIDARG);
        return FALSE;
    }
    if (dwFlags != 0 || pChainPara->RequestedUsage.Usage.cUsageIdentifier != 0) {
        platform::core::TraceUnsupported("CertGetCertificateChain", "chain flags and usage requirements");
        SetLastError(E_INVALIDARG);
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

    const std::vector<std::vector<BYTE>> roots = LoadRoots();
    std::vector<PCCERT_CONTEXT> certs{CertDuplicateCertificateContext(pCertContext)};
    std::vector<CERT_TRUST_STATUS> trust;
    DWORD chainErrors = 0;
    for (;;) {
        PCCERT_CONTEXT current = certs.back();
        CERT_TRUST_STATUS status{0, 0};
        if (CertVerifyTimeValidity(&now, current->pCertInfo) != 0)
            status.dwErrorStatus |= CERT_TRUST_IS_NOT_TIME_VALID;
        if (certs.size() > 1 && DeniesCa(current))
            status.dwErrorStatus |= CERT_TRUST_INVALID_BASIC_CONSTRAINTS;

        const CERT_INFO* info = current->pCertInfo;
        CertContext* owner = FromContext(current);
        if (SameName(info->Issuer, info->Subject) && SignedBy(owner, owner)) {
            status.dwInfoStatus |= CERT_TRUST_IS_SELF_SIGNED;
            if (!IsRoot(roots, current))
                status.dwErrorStatus |= CERT_TRUST_IS_UNTRUSTED_ROOT;
            trust.push_back(status);
            chainErrors |= status.dwErrorStatus;
            break;
        }
        if (certs.size() >= kMaxChainLength) {
            status.dwErrorStatus |= CERT_TRUST_IS_PARTIAL_CHAIN;
            trust.push_back(status);
            chainErrors |= status.dwErrorStatus;
            break;
        }
        // The issuer: a root of the store with the issuer's name whose key
        // verifies this certificate; a name match alone marks the signature bad.
        PCCERT_CONTEXT issuer = nullptr;
        PCCERT_CONTEXT nameOnly = nullptr;
        for (const auto& der : roots) {
            PCCERT_CONTEXT candidate = CreateFromDer(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
            if (!candidate)
                continue;
            if (SameName(candidate->pCertInfo->Subject, info->Issuer)) {
                if (SignedBy(owner, FromContext(candidate))) {
                    issuer = candidate;
                    break;
                }
                if (!nameOnly) {
                    nameOnly = candidate;
                    continue;
                }
            }
            CertFreeCertificateContext(candidate);
        }
        if (issuer) {
            CertFreeCertificateContext(nameOnly);
        } else if (nameOnly) {
            issuer = nameOnly;
            status.dwErrorStatus |= CERT_TRUST_IS_NOT_SIGNATURE_VALID;
        } else {
            status.dwErrorStatus |= CERT_TRUST_IS_PARTIAL_CHAIN;
            trust.push_back(status);
            chainErrors |= status.dwErrorStatus;
            break;
        }
        trust.push_back(status);
        chainErrors |= status.dwErrorStatus;
        certs.push_back(issuer);
    }

    auto* chain = new ChainData;
    chain->magic = kChainMagic;
    chain->elements.resize(certs.size());
    for (size_t i = 0; i < certs.size(); ++i) {
        CERT_CHAIN_ELEMENT& element = chain->elements[i];
        std::memset(&element, 0, sizeof element);
        element.cbSize = sizeof element;
        element.pCertContext = certs[i];
        element.TrustStatus = trust[i];
    }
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
