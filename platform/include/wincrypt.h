// CryptoAPI and certificate functions: the subset the system uses to check
// signed MIDlet suites. One provider (PROV_RSA_FULL) with SHA-1 hashes and
// RSA public keys; certificate contexts from DER; chains against the device's
// root store, a folder of certificate files (DER or PEM) at
// <device root>/crypt/roots/, validated as X.509 paths (RFC 5280) with the
// caller's memory store as untrusted intermediates. Validity is judged
// against the device clock; revocation is not checked.
#pragma once

#include <windef.h>
#include <winerror.h>

#ifndef NTE_BAD_UID
// These codes are guarded because winerror.h, included above, may define them as well.
#define NTE_BAD_UID ((HRESULT)0x80090001L)
#endif
#ifndef NTE_BAD_HASH
#define NTE_BAD_HASH ((HRESULT)0x80090002L)
#endif
#ifndef NTE_BAD_KEYSET
#define NTE_BAD_KEYSET ((HRESULT)0x80090016L)
#endif
#ifndef NTE_BAD_PROV_TYPE
#define NTE_BAD_PROV_TYPE ((HRESULT)0x80090014L)
#endif
#ifndef NTE_BAD_HASH_STATE
#define NTE_BAD_HASH_STATE ((HRESULT)0x8009000CL)
#endif
#ifndef CRYPT_E_ASN1_ERROR
#define CRYPT_E_ASN1_ERROR ((HRESULT)0x80093100L)
#endif
#ifndef CRYPT_E_ASN1_EOD
#define CRYPT_E_ASN1_EOD ((HRESULT)0x80093102L)
#endif
#ifndef CRYPT_E_ASN1_CORRUPT
#define CRYPT_E_ASN1_CORRUPT ((HRESULT)0x80093103L)
#endif
#ifndef CRYPT_E_OSS_ERROR
#define CRYPT_E_OSS_ERROR ((HRESULT)0x80093000L)
#endif

typedef ULONG_PTR HCRYPTPROV;
typedef ULONG_PTR HCRYPTHASH;
typedef ULONG_PTR HCRYPTKEY;
typedef unsigned int ALG_ID;

// The algorithms a TLS connection negotiated (the secure-socket provider and
// WinInet answer it).
typedef struct {
    DWORD dwProtocol;
    ALG_ID aiCipher;
    DWORD dwCipherStrength;
    ALG_ID aiHash;
    DWORD dwHashStrength;
    ALG_ID aiExch;
    DWORD dwExchStrength;
} SecPkgContext_ConnectionInfo;
// Seven 4-byte members: 7 * 4 = 28.
DEVICE_LAYOUT_ASSERT(sizeof(SecPkgContext_ConnectionInfo) == 28);

// The cipher details of a TLS connection as Windows lays them out (WinInet
// gives them after the connection information). Filled here: the version,
// the protocol (SP_PROT_*), the suite's IANA number and its standard name
// as OpenSSL gives it ("TLS_AES_256_GCM_SHA384"); the rest is zero.
#define SZ_ALG_MAX_SIZE 64
// Goes in dwVersion, which comes first so that a reader can check the layout before touching the
// rest.
#define SECPKGCONTEXT_CIPHERINFO_V1 1
typedef struct {
    DWORD dwVersion;
    DWORD dwProtocol;
    DWORD dwCipherSuite;
    DWORD dwBaseCipherSuite;
    WCHAR szCipherSuite[SZ_ALG_MAX_SIZE];
    WCHAR szCipher[SZ_ALG_MAX_SIZE];
    DWORD dwCipherLen;
    DWORD dwCipherBlockLen;
    WCHAR szHash[SZ_ALG_MAX_SIZE];
    DWORD dwHashLen;
    WCHAR szExchange[SZ_ALG_MAX_SIZE];
    DWORD dwMinExchangeLen;
    DWORD dwMaxExchangeLen;
    WCHAR szCertificate[SZ_ALG_MAX_SIZE];
    DWORD dwKeyType;
} SecPkgContext_CipherInfo;
// Eleven 4-byte members (44) and five 64-character names of 128 bytes each (640) total 683 - 3 =
// 680 only if counted as ten DWORDs: 40 + 640 = 680.
DEVICE_LAYOUT_ASSERT(sizeof(SecPkgContext_CipherInfo) == 680);
typedef void* HCERTSTORE;
typedef void* HCERTCHAINENGINE;

#define PROV_RSA_FULL 1
#define PROV_DSS 3
// Asks for a provider without a persistent key container, which is enough for hashing and for
// checking signatures with imported public keys.
#define CRYPT_VERIFYCONTEXT 0xF0000000

// An ALG_ID packs a class in bits 13-15, a type in bits 9-12 and a number in the low nine bits.
// SHA-1 is hash class 4 (0x8000) plus number 4. CALG_SHA is the same value, so a switch cannot
// have a case for both.
#define CALG_SHA1 0x00008004
#define CALG_SHA 0x00008004
#define CALG_MD5 0x00008003
// The two RSA identifiers share the type bits 0x0400 and differ in class: 0x2000 for signatures,
// 0xa000 for key exchange. Code that accepts RSA keys has to consider both.
#define CALG_RSA_SIGN 0x00002400
#define CALG_RSA_KEYX 0x0000a400
#define CALG_DSS_SIGN 0x00002200

#define PUBLICKEYBLOB 0x6
#define CUR_BLOB_VERSION 2

// The certificate encoding lives in the low word and the message encoding in the high word, so
// callers may pass both ORed together as 0x00010001.
#define X509_ASN_ENCODING 0x00000001
#define PKCS_7_ASN_ENCODING 0x00010000

// Small integers dressed as string pointers. Structure types below 0x10000 must be compared by
// value and never dereferenced; larger values are real OID strings.
#define RSA_CSP_PUBLICKEYBLOB ((LPCSTR)19)
#define X509_BASIC_CONSTRAINTS2 ((LPCSTR)15)
#define X509_DSS_PUBLICKEY ((LPCSTR)38)

#define CRYPT_DECODE_NOCOPY_FLAG 0x1
#define CRYPT_DECODE_NO_SIGNATURE_BYTE_REVERSAL_FLAG 0x8
// With this flag pvStructInfo is the address of a pointer that receives a newly allocated buffer,
// not the buffer itself.
#define CRYPT_DECODE_ALLOC_FLAG 0x8000

#define szOID_RSA_RSA "1.2.840.113549.1.1.1"
#define szOID_X957_DSA "1.2.840.10040.4.1"
#define szOID_BASIC_CONSTRAINTS2 "2.5.29.19"

// The name format is a small number in the low bits, and the CERT_NAME_STR_* flags occupy high
// bits, so they are ORed into one dwStrType.
#define CERT_X500_NAME_STR 3
#define CERT_NAME_STR_SEMICOLON_FLAG 0x40000000
#define CERT_NAME_STR_CRLF_FLAG 0x08000000
#define CERT_NAME_STR_NO_PLUS_FLAG 0x20000000
#define CERT_NAME_STR_NO_QUOTING_FLAG 0x10000000
#define CERT_NAME_STR_REVERSE_FLAG 0x02000000

// Used in both directions by CertVerifySubjectCertificateContext: the caller sets the bits for the
// checks it wants, and the bits still set on return are the checks that failed. A TRUE result
// alone therefore does not mean the checks passed.
#define CERT_STORE_SIGNATURE_FLAG 0x00000001
#define CERT_STORE_TIME_VALIDITY_FLAG 0x00000002
#define CERT_STORE_REVOCATION_FLAG 0x00000004
#define CERT_STORE_NO_CRL_FLAG 0x00010000
#define CERT_STORE_NO_ISSUER_FLAG 0x00020000

// Error bits for dwErrorStatus, which can occur together: an expired certificate under an unknown
// root gives 0x01 | 0x20 = 0x21. Test single bits with &, and compare with zero for no error.
#define CERT_TRUST_NO_ERROR 0x00000000
#define CERT_TRUST_IS_NOT_TIME_VALID 0x00000001
#define CERT_TRUST_IS_NOT_TIME_NESTED 0x00000002
#define CERT_TRUST_IS_REVOKED 0x00000004
#define CERT_TRUST_IS_NOT_SIGNATURE_VALID 0x00000008
#define CERT_TRUST_IS_NOT_VALID_FOR_USAGE 0x00000010
#define CERT_TRUST_IS_UNTRUSTED_ROOT 0x00000020
#define CERT_TRUST_REVOCATION_STATUS_UNKNOWN 0x00000040
#define CERT_TRUST_IS_CYCLIC 0x00000080
#define CERT_TRUST_INVALID_EXTENSION 0x00000100
#define CERT_TRUST_INVALID_POLICY_CONSTRAINTS 0x00000200
#define CERT_TRUST_INVALID_BASIC_CONSTRAINTS 0x00000400
#define CERT_TRUST_INVALID_NAME_CONSTRAINTS 0x00000800
#define CERT_TRUST_IS_PARTIAL_CHAIN 0x00010000
#define CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT 0x08000000

// An information bit for dwInfoStatus. It has the same value as CERT_TRUST_IS_NOT_SIGNATURE_VALID,
// so testing it against dwErrorStatus would mistake a bad signature for a self-signed certificate.
#define CERT_TRUST_IS_SELF_SIGNED 0x00000008

// The chain must be good for all the listed usages, not just one of them.
#define USAGE_MATCH_TYPE_AND 0x00000000

#define szOID_PKIX_KP_SERVER_AUTH "1.3.6.1.5.5.7.3.1"
#define szOID_PKIX_KP_CODE_SIGNING "1.3.6.1.5.5.7.3.3"

// Memory stores only: certificates a caller offers the chain engine as
// intermediates.
#define CERT_STORE_PROV_MEMORY ((LPCSTR)2)
// Adds without looking for an existing copy, so adding the same certificate twice leaves two
// entries.
#define CERT_STORE_ADD_ALWAYS 4

// A byte count and a pointer, with no ownership expressed. All the names are aliases of one
// struct, so the compiler will not notice a name blob passed where an integer blob is meant.
typedef struct _CRYPTOAPI_BLOB {
    DWORD cbData;
    BYTE* pbData;
} CRYPT_INTEGER_BLOB, *PCRYPT_INTEGER_BLOB, CRYPT_UINT_BLOB, *PCRYPT_UINT_BLOB, CRYPT_OBJID_BLOB,
    *PCRYPT_OBJID_BLOB, CERT_NAME_BLOB, *PCERT_NAME_BLOB, CRYPT_DATA_BLOB, *PCRYPT_DATA_BLOB, CRYPT_DER_BLOB,
    *PCRYPT_DER_BLOB;

typedef struct _CRYPT_BIT_BLOB {
    DWORD cbData;
    BYTE* pbData;
    // Bits to ignore at the end of the last byte. Two bytes with 3 unused bits hold 2 * 8 - 3 = 13
    // bits.
    DWORD cUnusedBits;
} CRYPT_BIT_BLOB, *PCRYPT_BIT_BLOB;

typedef struct _CRYPT_ALGORITHM_IDENTIFIER {
    LPSTR pszObjId;
    // Still encoded: the layout of these bytes depends on the algorithm named by pszObjId.
    CRYPT_OBJID_BLOB Parameters;
} CRYPT_ALGORITHM_IDENTIFIER, *PCRYPT_ALGORITHM_IDENTIFIER;

typedef struct _CERT_PUBLIC_KEY_INFO {
    CRYPT_ALGORITHM_IDENTIFIER Algorithm;
    CRYPT_BIT_BLOB PublicKey;
} CERT_PUBLIC_KEY_INFO, *PCERT_PUBLIC_KEY_INFO;

typedef struct _CERT_EXTENSION {
    LPSTR pszObjId;
    BOOL fCritical;
    // The extension's contents, still DER-encoded. For basic constraints they go through
    // CryptDecodeObjectEx with X509_BASIC_CONSTRAINTS2.
    CRYPT_OBJID_BLOB Value;
} CERT_EXTENSION, *PCERT_EXTENSION;

typedef struct _CERT_INFO {
    // Counted from zero, as in the certificate itself: an X.509 v3 certificate has 2 here.
    DWORD dwVersion;
    CRYPT_INTEGER_BLOB SerialNumber;  // little-endian, as CryptoAPI keeps integers
    CRYPT_ALGORITHM_IDENTIFIER SignatureAlgorithm;
    CERT_NAME_BLOB Issuer;
    FILETIME NotBefore;
    FILETIME NotAfter;
    CERT_NAME_BLOB Subject;
    CERT_PUBLIC_KEY_INFO SubjectPublicKeyInfo;
    CRYPT_BIT_BLOB IssuerUniqueId;
    CRYPT_BIT_BLOB SubjectUniqueId;
    // Length of rgExtension; the pair is what CertFindExtension takes.
    DWORD cExtension;
    PCERT_EXTENSION rgExtension;
} CERT_INFO, *PCERT_INFO;

// Contexts are reference counted: CertDuplicateCertificateContext adds a reference and
// CertFreeCertificateContext drops one. pCertInfo belongs to the context and must not be used
// after the last reference is gone.
typedef struct _CERT_CONTEXT {
    DWORD dwCertEncodingType;
    BYTE* pbCertEncoded;
    DWORD cbCertEncoded;
    PCERT_INFO pCertInfo;
    HCERTSTORE hCertStore;
} CERT_CONTEXT, *PCERT_CONTEXT;
typedef const CERT_CONTEXT* PCCERT_CONTEXT;

typedef struct _CERT_BASIC_CONSTRAINTS2_INFO {
    BOOL fCA;
    // Says whether dwPathLenConstraint means anything. A limit of 0 with this set forbids further
    // intermediate CAs below this one, while 0 with it clear means no limit was given.
    BOOL fPathLenConstraint;
    DWORD dwPathLenConstraint;
} CERT_BASIC_CONSTRAINTS2_INFO, *PCERT_BASIC_CONSTRAINTS2_INFO;

// Start of a key blob. For an RSA PUBLICKEYBLOB an RSAPUBKEY follows directly, then the modulus,
// least significant byte first. A 2048-bit key takes 8 + 12 + 256 = 276 bytes, so check the length
// before reading past the headers.
typedef struct _PUBLICKEYSTRUC {
    BYTE bType;
    BYTE bVersion;
    WORD reserved;
    ALG_ID aiKeyAlg;
} BLOBHEADER, PUBLICKEYSTRUC;

typedef struct _RSAPUBKEY {
    // The four characters in memory order; read as a little-endian DWORD they are 0x31415352.
    DWORD magic;  // "RSA1"
    // Modulus size in bits; bitlen / 8 bytes of modulus follow the structure.
    DWORD bitlen;
    DWORD pubexp;
} RSAPUBKEY;

// A plain static_assert works here because no member is a DWORD or pointer: 1 + 1 + 2 + 4 = 8 on a
// 64-bit host too. The next three records change size there.
static_assert(sizeof(BLOBHEADER) == 8);
DEVICE_LAYOUT_ASSERT(sizeof(RSAPUBKEY) == 12);
// 4 + 8 + 12 + 8 + 8 + 8 + 8 + 24 + 12 + 12 + 4 + 4 = 112, in member order.
DEVICE_LAYOUT_ASSERT(sizeof(CERT_INFO) == 112);
DEVICE_LAYOUT_ASSERT(sizeof(CERT_CONTEXT) == 20);

typedef struct _CRYPT_DECODE_PARA {
    DWORD cbSize;
    // Allocator for CRYPT_DECODE_ALLOC_FLAG. A buffer obtained through it has to be released with
    // the matching pfnFree.
    void* (*pfnAlloc)(size_t cbSize);
    void (*pfnFree)(void* pv);
} CRYPT_DECODE_PARA, *PCRYPT_DECODE_PARA;

typedef struct _CERT_TRUST_STATUS {
    // CERT_TRUST_* error bits; the self-signed bit belongs in dwInfoStatus.
    DWORD dwErrorStatus;
    DWORD dwInfoStatus;
} CERT_TRUST_STATUS, *PCERT_TRUST_STATUS;

typedef struct _CERT_CHAIN_ELEMENT {
    DWORD cbSize;
    // Held by the chain. Duplicate the context to keep it beyond CertFreeCertificateChain.
    PCCERT_CONTEXT pCertContext;
    CERT_TRUST_STATUS TrustStatus;
    void* pRevocationInfo;
    void* pIssuanceUsage;
    void* pApplicationUsage;
    LPCWSTR pwszExtendedErrorInfo;
} CERT_CHAIN_ELEMENT, *PCERT_CHAIN_ELEMENT;
typedef const CERT_CHAIN_ELEMENT* PCCERT_CHAIN_ELEMENT;

typedef struct _CERT_SIMPLE_CHAIN {
    DWORD cbSize;
    CERT_TRUST_STATUS TrustStatus;
    DWORD cElement;
    // An array of cElement pointers, not of structures. Element 0 is the certificate being
    // checked, and each following one is the issuer of the one before it.
    PCERT_CHAIN_ELEMENT* rgpElement;
    void* pTrustListInfo;
    BOOL fHasRevocationFreshnessTime;
    DWORD dwRevocationFreshnessTime;
} CERT_SIMPLE_CHAIN, *PCERT_SIMPLE_CHAIN;

// Declared ahead of the body because the structure holds pointers to its own const type.
typedef struct _CERT_CHAIN_CONTEXT CERT_CHAIN_CONTEXT, *PCERT_CHAIN_CONTEXT;
typedef const CERT_CHAIN_CONTEXT* PCCERT_CHAIN_CONTEXT;
struct _CERT_CHAIN_CONTEXT {
    DWORD cbSize;
    // The combined verdict for the whole context; the status in each simple chain and element
    // shows where a problem lies.
    CERT_TRUST_STATUS TrustStatus;
    DWORD cChain;
    PCERT_SIMPLE_CHAIN* rgpChain;
    DWORD cLowerQualityChainContext;
    PCCERT_CHAIN_CONTEXT* rgpLowerQualityChainContext;
    BOOL fHasRevocationFreshnessTime;
    DWORD dwRevocationFreshnessTime;
};

typedef struct _CTL_USAGE {
    // Number of OID strings in the array below; zero asks for no particular usage.
    DWORD cUsageIdentifier;
    LPSTR* rgpszUsageIdentifier;
} CTL_USAGE, CERT_ENHKEY_USAGE;

typedef struct _CERT_USAGE_MATCH {
    DWORD dwType;
    CERT_ENHKEY_USAGE Usage;
} CERT_USAGE_MATCH;

typedef struct _CERT_CHAIN_PARA {
    // Set to the structure's size by the caller before the call.
    DWORD cbSize;
    CERT_USAGE_MATCH RequestedUsage;
} CERT_CHAIN_PARA, *PCERT_CHAIN_PARA;

// On success the handle must be given back with CryptReleaseContext, after the hashes and keys
// made from it are destroyed.
BOOL WINAPI CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer, LPCWSTR szProvider, DWORD dwProvType,
                                 DWORD dwFlags);
BOOL WINAPI CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags);
// hKey matters for keyed hash algorithms and is 0 for a plain digest such as SHA-1.
BOOL WINAPI CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags, HCRYPTHASH* phHash);
// Can be called repeatedly to feed data in pieces. Once the hash has been finished, for example by
// verifying a signature, it takes no more data and a new hash is needed.
BOOL WINAPI CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD dwFlags);
BOOL WINAPI CryptDestroyHash(HCRYPTHASH hHash);
// Expects the blob described at BLOBHEADER, with dwDataLen covering headers and modulus.
BOOL WINAPI CryptImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen, HCRYPTKEY hPubKey, DWORD dwFlags,
                           HCRYPTKEY* phKey);
BOOL WINAPI CryptDestroyKey(HCRYPTKEY hKey);
// The signature is little-endian (least significant byte first), as
// CryptoAPI produces and expects it.
BOOL WINAPI CryptVerifySignatureW(HCRYPTHASH hHash, const BYTE* pbSignature, DWORD dwSigLen, HCRYPTKEY hPubKey,
                                  LPCWSTR szDescription, DWORD dwFlags);
// Passing a null pvStructInfo without the allocation flag asks for the needed size in
// pcbStructInfo; a second call fills a buffer of that size. The size can exceed the structure
// itself, since the data it points to is stored behind it.
BOOL WINAPI CryptDecodeObjectEx(DWORD dwCertEncodingType, LPCSTR lpszStructType, const BYTE* pbEncoded,
                                DWORD cbEncoded, DWORD dwFlags, PCRYPT_DECODE_PARA pDecodePara, void* pvStructInfo,
                                DWORD* pcbStructInfo);

PCCERT_CONTEXT WINAPI CertCreateCertificateContext(DWORD dwCertEncodingType, const BYTE* pbCertEncoded,
                                                   DWORD cbCertEncoded);
PCCERT_CONTEXT WINAPI CertDuplicateCertificateContext(PCCERT_CONTEXT pCertContext);
BOOL WINAPI CertFreeCertificateContext(PCCERT_CONTEXT pCertContext);
// Returns a pointer into rgExtensions, or null when the OID is absent, so the result is not freed
// and lives as long as the array.
PCERT_EXTENSION WINAPI CertFindExtension(LPCSTR pszObjId, DWORD cExtensions, CERT_EXTENSION rgExtensions[]);
// Three-way, not a BOOL: -1 before NotBefore, 1 after NotAfter, and 0 when the time lies within
// the period. Zero is the good result.
LONG WINAPI CertVerifyTimeValidity(LPFILETIME pTimeToVerify, PCERT_INFO pCertInfo);
BOOL WINAPI CertVerifySubjectCertificateContext(PCCERT_CONTEXT pSubject, PCCERT_CONTEXT pIssuer, DWORD* pdwFlags);
// TRUE means a chain context was built, not that it is valid. The caller must still examine
// TrustStatus.dwErrorStatus, then release the context with CertFreeCertificateChain.
BOOL WINAPI CertGetCertificateChain(HCERTCHAINENGINE hChainEngine, PCCERT_CONTEXT pCertContext, LPFILETIME pTime,
                                    HCERTSTORE hAdditionalStore, PCERT_CHAIN_PARA pChainPara, DWORD dwFlags,
                                    LPVOID pvReserved, PCCERT_CHAIN_CONTEXT* ppChainContext);
void WINAPI CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT pChainContext);
HCERTSTORE WINAPI CertOpenStore(LPCSTR lpszStoreProvider, DWORD dwEncodingType, HCRYPTPROV hCryptProv,
                                DWORD dwFlags, const void* pvPara);
BOOL WINAPI CertAddCertificateContextToStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pCertContext,
                                             DWORD dwAddDisposition, PCCERT_CONTEXT* ppStoreContext);
BOOL WINAPI CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags);
// csz counts characters, not bytes. The result includes the terminator, and calling with a null
// psz and csz 0 returns the size to allocate.
DWORD WINAPI CertNameToStrW(DWORD dwCertEncodingType, PCERT_NAME_BLOB pName, DWORD dwStrType, LPWSTR psz,
                            DWORD csz);
