// Memory certificate stores: a list of certificate contexts that a caller
// hands to the chain engine as certificates it may use to build a path
// (untrusted: only the device's root store decides trust).
#include "crypt/crypt_internal.h"

#include <errhandlingapi.h>

#include "core/trace.h"

#include <vector>

namespace platform::crypt {
namespace {

// Keeps a growing list of certificate contexts behind an opaque HCERTSTORE. Opening allocates a
// MemoryStore, adding takes a reference on the context, StoreCertificates lists the contents for
// other code, and closing drops the references and frees the store. Each entry point that receives
// a handle checks it through FromStore.
constexpr uint32_t kStoreMagic = 0x53544f52;  // "STOR"

// Holds one reference for each entry in the list, released by CertCloseStore.
struct MemoryStore {
    uint32_t magic = kStoreMagic;
    std::vector<PCCERT_CONTEXT> certificates;
};

MemoryStore* FromStore(HCERTSTORE store)
{
    auto* memory = static_cast<MemoryStore*>(store);
    return memory && memory->magic == kStoreMagic ? memory : nullptr;
}

}  // namespace

// Appends to out without taking references, so the pointers are good only while the store or
// another holder keeps them alive. A bad handle returns false and leaves out as it was.
bool StoreCertificates(HCERTSTORE store, std::vector<PCCERT_CONTEXT>* out)
{
    MemoryStore* memory = FromStore(store);
    if (!memory)
        return false;
    out->insert(out->end(), memory->certificates.begin(), memory->certificates.end());
    return true;
}

}  // namespace platform::crypt

using platform::crypt::FromContext;

HCERTSTORE WINAPI CertOpenStore(LPCSTR lpszStoreProvider, DWORD dwEncodingType, HCRYPTPROV hCryptProv,
                                DWORD dwFlags, const void* pvPara)
{
    (void)dwEncodingType;
    // The provider constant is a small number cast to a pointer, so it is compared by value; the
    // provider given as a string is refused.
    if (lpszStoreProvider != CERT_STORE_PROV_MEMORY || hCryptProv || dwFlags || pvPara) {
        platform::core::TraceUnsupported("CertOpenStore", "stores other than an empty memory store");
        SetLastError(static_cast<DWORD>(E_INVALIDARG));
        return nullptr;
    }
    return new platform::crypt::MemoryStore;
}

BOOL WINAPI CertAddCertificateContextToStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pCertContext,
                                             DWORD dwAddDisposition, PCCERT_CONTEXT* ppStoreContext)
{
    // Cleared first so that every failure leaves the caller with null.
    if (ppStoreContext)
        *ppStoreContext = nullptr;
    platform::crypt::MemoryStore* store = platform::crypt::FromStore(hCertStore);
    if (!store || !FromContext(pCertContext)) {
        SetLastError(static_cast<DWORD>(E_INVALIDARG));
        return FALSE;
    }
    if (dwAddDisposition != CERT_STORE_ADD_ALWAYS) {
        platform::core::TraceUnsupported("CertAddCertificateContextToStore", "dispositions other than ADD_ALWAYS");
        SetLastError(static_cast<DWORD>(E_INVALIDARG));
        return FALSE;
    }
    // Adds the context without looking for duplicates, so the same certificate can appear twice.
    store->certificates.push_back(CertDuplicateCertificateContext(pCertContext));
    // A second reference, which the caller must free separately from the store's.
    if (ppStoreContext)
        *ppStoreContext = CertDuplicateCertificateContext(pCertContext);
    return TRUE;
}

// Closing null succeeds. Contexts that others still reference outlive the store.
BOOL WINAPI CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags)
{
    (void)dwFlags;
    if (!hCertStore)
        return TRUE;
    platform::crypt::MemoryStore* store = platform::crypt::FromStore(hCertStore);
    if (!store) {
        SetLastError(static_cast<DWORD>(E_INVALIDARG));
        return FALSE;
    }
    for (PCCERT_CONTEXT cert : store->certificates)
        CertFreeCertificateContext(cert);
    store->magic = 0;
    delete store;
    return TRUE;
}
