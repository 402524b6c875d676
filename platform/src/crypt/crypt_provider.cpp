// The one cryptographic provider: PROV_RSA_FULL with SHA-1 hashes and RSA
// public keys imported from PUBLICKEYBLOBs. Handles are the addresses of
// objects that the provider keeps in a live set, so a stale or foreign handle
// is refused instead of being dereferenced.
#include <errhandlingapi.h>
#include <wincrypt.h>

#include "core/fault.h"
#include "core/trace.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace {

// Tells the object types apart at run time, so that a hash handle passed where a key is expected
// is refused.
enum class Kind { Provider, Hash, Key };

// Common base of everything in the live set. It has no virtual destructor, so an object must be
// deleted through its own type, which Unregister returns.
struct Object {
    Kind kind;
};

struct Provider : Object {};

// Owns its digest context, which CryptDestroyHash frees before the object itself.
struct Hash : Object {
    EVP_MD_CTX* md = nullptr;
};

// Owns its OpenSSL key. modulusBytes is kept beside it because a signature must have exactly that
// length.
struct Key : Object {
    EVP_PKEY* pkey = nullptr;
    DWORD modulusBytes = 0;
};

std::mutex& LiveLock()
{
    // Allocated once and never destroyed, like the set below, so calls made while the process runs
    // its static destructors still find both usable.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::unordered_set<Object*>& Live()
{
    static auto* live = new std::unordered_set<Object*>;
    return *live;
}

// Makes the object reachable through its handle. It must be completely filled in by then, kind
// included, because Find trusts that field.
template <typename T>
ULONG_PTR Register(T* object)
{
    std::lock_guard<std::mutex> guard(LiveLock());
    Live().insert(object);
    return reinterpret_cast<ULONG_PTR>(object);
}

template <typename T>
T* Find(ULONG_PTR handle, Kind kind)
{
    std::lock_guard<std::mutex> guard(LiveLock());
    auto* object = reinterpret_cast<Object*>(handle);
    // The set is asked first and kind is read only if the address is in it; the other way round, a
    // stale handle would be dereferenced.
    if (!Live().count(object) || object->kind != kind)
        return nullptr;
    return static_cast<T*>(object);
}

// Checks and removes under a single lock, so when two threads destroy the same handle just one
// receives the object and the other gets null. The receiver then owns it and must delete it.
template <typename T>
T* Unregister(ULONG_PTR handle, Kind kind)
{
    std::lock_guard<std::mutex> guard(LiveLock());
    auto* object = reinterpret_cast<Object*>(handle);
    if (!Live().count(object) || object->kind != kind)
        return nullptr;
    Live().erase(object);
    return static_cast<T*>(object);
}

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

}  // namespace

BOOL WINAPI CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer, LPCWSTR szProvider, DWORD dwProvType,
                                 DWORD dwFlags)
{
    if (!phProv)
        return Fail(ERROR_INVALID_PARAMETER);
    *phProv = 0;
    if (dwProvType != PROV_RSA_FULL) {
        platform::core::TraceUnsupported("CryptAcquireContextW", "provider types other than PROV_RSA_FULL");
        return Fail(NTE_BAD_PROV_TYPE);
    }
    // A null name and an empty one both mean the default provider; the container test below treats
    // them alike too.
    if (szProvider && *szProvider) {
        platform::core::TraceUnsupported("CryptAcquireContextW", "named providers");
        return Fail(NTE_BAD_PROV_TYPE);
    }
    // Only public-key work is done here: there are no key containers.
    if ((szContainer && *szContainer) || (dwFlags & ~static_cast<DWORD>(CRYPT_VERIFYCONTEXT))) {
        platform::core::TraceUnsupported("CryptAcquireContextW", "key containers and their flags");
        return Fail(NTE_BAD_KEYSET);
    }
    // Comes before the allocation, so a forced failure leaves nothing to clean up and *phProv at
    // 0.
    if (platform::core::ShouldFail("CryptAcquireContextW"))
        return Fail(NTE_NO_MEMORY);
    auto* provider = new Provider;
    provider->kind = Kind::Provider;
    *phProv = Register(provider);
    return TRUE;
}

BOOL WINAPI CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags)
{
    if (dwFlags != 0)
        return Fail(NTE_BAD_FLAGS);
    // Hashes and keys keep no link to their provider, so releasing it leaves them in the live set
    // until their own destroy calls.
    auto* provider = Unregister<Provider>(hProv, Kind::Provider);
    if (!provider)
        return Fail(NTE_BAD_UID);
    delete provider;
    return TRUE;
}

BOOL WINAPI CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags, HCRYPTHASH* phHash)
{
    if (!phHash)
        return Fail(ERROR_INVALID_PARAMETER);
    *phHash = 0;
    if (!Find<Provider>(hProv, Kind::Provider))
        return Fail(NTE_BAD_UID);
    if (dwFlags != 0)
        return Fail(NTE_BAD_FLAGS);
    // Verification later names SHA-1 to OpenSSL explicitly, so accepting another algorithm here
    // means changing CryptVerifySignatureW as well.
    if (Algid != CALG_SHA1) {
        platform::core::TraceUnsupported("CryptCreateHash", "hash algorithms other than CALG_SHA1");
        return Fail(NTE_BAD_ALGID);
    }
    if (hKey != 0)
        return Fail(NTE_BAD_KEY);
    auto* hash = new Hash;
    hash->kind = Kind::Hash;
    hash->md = EVP_MD_CTX_new();
    // The object is not registered yet, so a failure can free it directly. EVP_MD_CTX_free accepts
    // the null left by a failed allocation.
    if (!hash->md || EVP_DigestInit_ex(hash->md, EVP_sha1(), nullptr) != 1) {
        EVP_MD_CTX_free(hash->md);
        delete hash;
        return Fail(NTE_NO_MEMORY);
    }
    *phHash = Register(hash);
    return TRUE;
}

BOOL WINAPI CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD dwFlags)
{
    auto* hash = Find<Hash>(hHash, Kind::Hash);
    if (!hash)
        return Fail(NTE_BAD_HASH);
    if (dwFlags != 0)
        return Fail(NTE_BAD_FLAGS);
    if (dwDataLen && !pbData)
        return Fail(ERROR_INVALID_PARAMETER);
    // Hashing zero bytes succeeds without calling OpenSSL, even when pbData is null.
    if (dwDataLen && EVP_DigestUpdate(hash->md, pbData, dwDataLen) != 1)
        return Fail(NTE_BAD_HASH_STATE);
    return TRUE;
}

BOOL WINAPI CryptDestroyHash(HCRYPTHASH hHash)
{
    auto* hash = Unregister<Hash>(hHash, Kind::Hash);
    if (!hash)
        return Fail(NTE_BAD_HASH);
    EVP_MD_CTX_free(hash->md);
    delete hash;
    return TRUE;
}

BOOL WINAPI CryptImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen, HCRYPTKEY hPubKey, DWORD dwFlags,
                           HCRYPTKEY* phKey)
{
    if (!phKey || !pbData)
        return Fail(ERROR_INVALID_PARAMETER);
    *phKey = 0;
    if (!Find<Provider>(hProv, Kind::Provider))
        return Fail(NTE_BAD_UID);
    if (hPubKey != 0 || dwFlags != 0) {
        platform::core::TraceUnsupported("CryptImportKey", "encrypted blobs and import flags");
        return Fail(NTE_BAD_FLAGS);
    }
    // The size is checked in two steps: first enough for the header, so the type and algorithm can
    // be judged, then enough for the RSA part.
    if (dwDataLen < sizeof(BLOBHEADER))
        return Fail(NTE_BAD_DATA);
    // Copied out instead of read through a cast, since the caller's bytes may not be aligned for
    // the structure.
    BLOBHEADER header;
    std::memcpy(&header, pbData, sizeof header);
    if (header.bType != PUBLICKEYBLOB) {
        platform::core::TraceUnsupported("CryptImportKey", "blob types other than PUBLICKEYBLOB");
        return Fail(NTE_BAD_TYPE);
    }
    // The RSA provider takes only RSA keys: a DSS key is refused here.
    if (header.aiKeyAlg != CALG_RSA_KEYX && header.aiKeyAlg != CALG_RSA_SIGN)
        return Fail(NTE_BAD_ALGID);
    if (dwDataLen < sizeof(BLOBHEADER) + sizeof(RSAPUBKEY))
        return Fail(NTE_BAD_DATA);
    RSAPUBKEY rsa;
    std::memcpy(&rsa, pbData + sizeof header, sizeof rsa);
    // The limit of 16384 bits caps the modulus at 2048 bytes, and the multiple of 8 makes the
    // division below exact.
    if (rsa.magic != 0x31415352 || rsa.bitlen == 0 || rsa.bitlen > 16384 || rsa.bitlen % 8 != 0)
        return Fail(NTE_BAD_DATA);
    DWORD modulusBytes = rsa.bitlen / 8;
    // The subtraction cannot wrap, because both structures were already found to fit. A 1024-bit
    // key needs 8 + 12 + 128 = 148 bytes; bytes beyond that are ignored.
    if (dwDataLen - sizeof header - sizeof rsa < modulusBytes)
        return Fail(NTE_BAD_DATA);

    // The blob's modulus is little-endian; OpenSSL's native form matches.
    const BYTE* modulus = pbData + sizeof header + sizeof rsa;
    BIGNUM* n = BN_lebin2bn(modulus, static_cast<int>(modulusBytes), nullptr);
    BIGNUM* e = BN_new();
    if (e)
        BN_set_word(e, rsa.pubexp);
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY* pkey = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    // The chain tests the earlier allocations together and stops at the first failure. pkey
    // remains null unless the last call builds a key, so one test after the cleanup covers every
    // way to fail.
    if (n && e && build && ctx && OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
        OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e) == 1 &&
        (params = OSSL_PARAM_BLD_to_param(build)) != nullptr && EVP_PKEY_fromdata_init(ctx) == 1)
        EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params);
    // Runs on success and failure alike: these free functions accept null, and the finished key
    // holds its own copies of the numbers.
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_free(n);
    BN_free(e);
    if (!pkey)
        return Fail(NTE_BAD_DATA);
    auto* key = new Key;
    key->kind = Kind::Key;
    key->pkey = pkey;
    key->modulusBytes = modulusBytes;
    *phKey = Register(key);
    return TRUE;
}

BOOL WINAPI CryptDestroyKey(HCRYPTKEY hKey)
{
    auto* key = Unregister<Key>(hKey, Kind::Key);
    if (!key)
        return Fail(NTE_BAD_KEY);
    EVP_PKEY_free(key->pkey);
    delete key;
    return TRUE;
}

BOOL WINAPI CryptVerifySignatureW(HCRYPTHASH hHash, const BYTE* pbSignature, DWORD dwSigLen, HCRYPTKEY hPubKey,
                                  LPCWSTR szDescription, DWORD dwFlags)
{
    auto* hash = Find<Hash>(hHash, Kind::Hash);
    if (!hash)
        return Fail(NTE_BAD_HASH);
    auto* key = Find<Key>(hPubKey, Kind::Key);
    if (!key)
        return Fail(NTE_BAD_KEY);
    if (dwFlags != 0) {
        platform::core::TraceUnsupported("CryptVerifySignatureW", "signature flags");
        return Fail(NTE_BAD_FLAGS);
    }
    if (szDescription && *szDescription) {
        platform::core::TraceUnsupported("CryptVerifySignatureW", "descriptions");
        return Fail(NTE_BAD_FLAGS);
    }
    // The length must match the modulus exactly, so a 1024-bit key takes 128 bytes and nothing
    // else.
    if (!pbSignature || dwSigLen != key->modulusBytes)
        return Fail(NTE_BAD_SIGNATURE);

    // Finish a copy, so the hash object keeps its state as CryptoAPI's does.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    // The live digest is only copied from, so a program can verify again or go on adding data to
    // the same hash.
    bool digested = copy && EVP_MD_CTX_copy_ex(copy, hash->md) == 1 &&
                    EVP_DigestFinal_ex(copy, digest, &digestLength) == 1;
    EVP_MD_CTX_free(copy);
    if (!digested)
        return Fail(NTE_BAD_HASH_STATE);

    // CryptoAPI signatures are little-endian while OpenSSL expects big-endian. The caller's bytes
    // are const, so a copy is reversed.
    std::vector<unsigned char> signature(pbSignature, pbSignature + dwSigLen);
    std::reverse(signature.begin(), signature.end());

    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key->pkey, nullptr);
    // Stays -1 when the setup fails, so only an explicit 1 from EVP_PKEY_verify counts as success;
    // a mismatch and an error both end as NTE_BAD_SIGNATURE.
    int verified = -1;
    if (ctx && EVP_PKEY_verify_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1()) == 1)
        verified = EVP_PKEY_verify(ctx, signature.data(), signature.size(), digest, digestLength);
    EVP_PKEY_CTX_free(ctx);
    if (verified != 1)
        return Fail(NTE_BAD_SIGNATURE);
    return TRUE;
}
