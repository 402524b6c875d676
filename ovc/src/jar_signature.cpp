/*
 * Answers two separate questions about a signed suite: whether the JAR bytes match a signature
 * made with the signer's key, and whether the signer's certificate leads to a root the device
 * accepts. Certificates come out of the attribute map under a name built from chain and index, are
 * Base64-decoded, and live in a Certificate that owns one context. VerifyJarWithSignature turns
 * the signer's key into a blob, hashes the JAR and compares; VerifyCertChain walks the
 * descriptor's certificates upward and then has the platform build and judge the path. Neither
 * calls the other, so a caller that needs both answers must ask for both.
 */
#include "jar_signature.h"

#include "protection_domain.h"

#include "utils/trace_log.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// Puts the low 16 bits of the thread's last error into the Win32 facility: error 5 becomes
// 0x80070005. Even a last error of 0 gives 0x80070000, which FAILED() still sees as a failure.
HRESULT LastErrorResult()
{
    return static_cast<HRESULT>(0x80070000u | (GetLastError() & 0xffffu));
}

// The provider, hash and key of one signature check, released together.
struct SignatureCheck {
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    HCRYPTKEY key = 0;
    // Key and hash belong to the provider, so they must go before it is released. A handle of 0
    // means "not obtained" and is skipped.
    ~SignatureCheck()
    {
        if (key)
            CryptDestroyKey(key);
        if (hash)
            CryptDestroyHash(hash);
        if (provider)
            CryptReleaseContext(provider, 0);
    }
};

// Reads the last error itself, so it has to be called straight after the CryptoAPI call that
// failed, with nothing in between that could replace the error.
int Fail(int line, const char* format)
{
    TraceLog_PrintfA(TRACE_ERROR, "VerifyJarWithSignature", line, false, true, format, GetLastError());
    return -2;
}

// A certificate from the descriptor may sign another only when its basic
// constraints make it a certification authority; a certificate without them
// is taken as none.
bool IsAuthority(const Certificate& cert)
{
    const PCERT_INFO info = cert.Get()->pCertInfo;
    const PCERT_EXTENSION extension = CertFindExtension(szOID_BASIC_CONSTRAINTS2, info->cExtension,
                                                        info->rgExtension);
    if (!extension)
        return false;
    // The decoded structure holds no pointers and so fits a local variable; size goes in as its
    // capacity. An extension that does not decode counts the same as a missing one.
    CERT_BASIC_CONSTRAINTS2_INFO constraints = {};
    DWORD size = sizeof constraints;
    return CryptDecodeObjectEx(X509_ASN_ENCODING, X509_BASIC_CONSTRAINTS2, extension->Value.pbData,
                               extension->Value.cbData, 0, nullptr, &constraints, &size) &&
           constraints.fCA;
}

// The root of a verified chain: the last element of its last simple chain.
PCCERT_CONTEXT ChainRoot(PCCERT_CHAIN_CONTEXT chain)
{
    if (!chain || chain->cChain == 0 || !chain->rgpChain)
        return nullptr;
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[chain->cChain - 1];
    if (!simple || simple->cElement == 0 || !simple->rgpElement)
        return nullptr;
    const CERT_CHAIN_ELEMENT* root = simple->rgpElement[simple->cElement - 1];
    // The context is borrowed from the chain and dies with it, so callers must finish with it
    // before CertFreeCertificateChain.
    return root ? root->pCertContext : nullptr;
}

std::u16string SubjectText(PCCERT_CONTEXT cert)
{
    const DWORD type = CERT_X500_NAME_STR | CERT_NAME_STR_SEMICOLON_FLAG;
    // The first call only measures, and its count includes the terminating NUL. A five-character
    // name gives 6, the second call fills six units, and the resize drops the NUL; a count of 1 is
    // an empty name.
    DWORD size = CertNameToStrW(kEncoding, &cert->pCertInfo->Subject, type, nullptr, 0);
    if (size <= 1)
        return std::u16string();
    std::u16string text(size, u'\0');
    size = CertNameToStrW(kEncoding, &cert->pCertInfo->Subject, type, text.data(), size);
    text.resize(size > 0 ? size - 1 : 0);
    return text;
}

}  // namespace

bool Certificate::Create(const IByteArray& der)
{
    // Closing first means that a failed Create leaves the holder empty instead of keeping the
    // earlier certificate. The new context has its own copy of the DER bytes, so der may go away
    // afterwards.
    Close();
    if (der.GetSize() <= 0)
        return false;
    context_ = CertCreateCertificateContext(X509_ASN_ENCODING, der.GetBuffer(), static_cast<DWORD>(der.GetSize()));
    return context_ != nullptr;
}

void Certificate::Close()
{
    if (context_)
        CertFreeCertificateContext(context_);
    context_ = nullptr;
}

void Certificate::MoveFrom(Certificate& other)
{
    // Without this test, moving a holder onto itself would free the context in Close and lose it.
    // Clearing other below leaves a single holder to free the context.
    if (&other == this)
        return;
    Close();
    context_ = other.context_;
    other.context_ = nullptr;
}

std::string JadCertificateName(int chain, int index)
{
    // Large enough for any pair of ints: 19 characters of prefix, twice at most 11 for a number, a
    // dash and the NUL make 43.
    char name[48];
    std::snprintf(name, sizeof name, "MIDlet-Certificate-%d-%d", chain, index);
    return name;
}

bool JadLoadCertificate(const JadAttributeMap& map, int chain, int index, Certificate& out)
{
    ByteArray der;
    // An absent attribute decodes to an empty array, which Create refuses, so absent and malformed
    // both come back as false. VerifyCertChain asks JadHasAttribute first where it must tell them
    // apart.
    JadDecodeBinaryAttribute(map, JadCertificateName(chain, index), der);
    return out.Create(der);
}

HRESULT GetPublicKeyBlob(const Certificate& signer, ByteArray& blob)
{
    blob.Resize(0);
    if (!signer.Get())
        return E_INVALIDARG;
    const CERT_PUBLIC_KEY_INFO& key = signer.Get()->pCertInfo->SubjectPublicKeyInfo;
    const char* algorithm = key.Algorithm.pszObjId ? key.Algorithm.pszObjId : "";
    std::printf("PubKey.Algorithm.pszObjId = %s\n", algorithm);
    LPCSTR type = RSA_CSP_PUBLICKEYBLOB;
    DWORD flags = CRYPT_DECODE_NOCOPY_FLAG;
    if (std::strcmp(algorithm, szOID_X957_DSA) == 0) {
        type = X509_DSS_PUBLICKEY;
        flags = CRYPT_DECODE_NO_SIGNATURE_BYTE_REVERSAL_FLAG;
    }
    // Decoded twice, first for the size and then into the blob. The blob was emptied at the start
    // and is emptied again on failure, so it never holds a half-made key.
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, type, key.PublicKey.pbData, key.PublicKey.cbData, flags, nullptr,
                             nullptr, &size))
        return LastErrorResult();
    blob.Resize(static_cast<int>(size));
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, type, key.PublicKey.pbData, key.PublicKey.cbData, flags, nullptr,
                             blob.GetBuffer(), &size)) {
        // Taken before Resize, so that nothing done there can replace the last error.
        HRESULT result = LastErrorResult();
        blob.Resize(0);
        return result;
    }
    blob.Resize(static_cast<int>(size));
    return S_OK;
}

int VerifyJarWithSignature(const Certificate& signer, const BYTE* jar, DWORD jarLength, const IByteArray& signature)
{
    ByteArray blob;
    if (FAILED(GetPublicKeyBlob(signer, blob)))
        return -2;
    SignatureCheck check;
    if (!CryptAcquireContextW(&check.provider, nullptr, nullptr, PROV_RSA_FULL, 0)) {
        // A failed call may leave the field undefined; 0 keeps the destructor from releasing it.
        // The hash and key below are reset for the same reason.
        check.provider = 0;
        return Fail(__LINE__, "CryptAcquireContext() failed, err = 0x%08X.");
    }
    if (!CryptCreateHash(check.provider, CALG_SHA1, 0, 0, &check.hash)) {
        check.hash = 0;
        return Fail(__LINE__, "hash.create() failed, err=0x%08X.");
    }
    if (!CryptHashData(check.hash, jar, jarLength, 0))
        return Fail(__LINE__, "hash.HashData() failed, err=0x%08X.");
    if (!CryptImportKey(check.provider, blob.GetBuffer(), static_cast<DWORD>(blob.GetSize()), 0, 0, &check.key)) {
        check.key = 0;
        return Fail(__LINE__, "CryptImportKey() failed, err=0x%08X.");
    }
    // The descriptor holds the signature big-endian; CryptoAPI takes it
    // least significant byte first.
    std::vector<BYTE> reversed(static_cast<size_t>(signature.GetSize()));
    // With three bytes, i = 0 reads index 2 and i = 2 reads index 0.
    for (size_t i = 0; i < reversed.size(); ++i)
        reversed[i] = signature.GetAt(static_cast<int>(reversed.size() - 1 - i));
    if (CryptVerifySignatureW(check.hash, reversed.data(), static_cast<DWORD>(reversed.size()), check.key, nullptr,
                              0))
        return 0;
    // Only this error says that the check ran and the signature did not match. Any other leads to
    // -2, and since nothing has been called in between, Fail still reports the same error.
    if (static_cast<HRESULT>(GetLastError()) == NTE_BAD_SIGNATURE) {
        TraceLog_PrintfA(TRACE_ERROR, "VerifyJarWithSignature", __LINE__, false, true,
                         "CryptVerifySignature() failed,  NTE_BAD_SIGNATURE.");
        return -1;
    }
    return Fail(__LINE__, "CryptVerifySignature() failed, err=0x%08X.");
}

namespace {

// The descriptor's certificates of one chain, offered to the platform's
// chain engine as untrusted intermediates.
struct Intermediates {
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    ~Intermediates()
    {
        if (store)
            CertCloseStore(store, 0);
    }
};

}  // namespace

// Callers must go by the return value: 0 can come with status still 0, for example when
// certificate 1 is absent or an issuer does not decode. domainId stays -1 unless the result is 1.
int VerifyCertChain(const JadAttributeMap& map, int chain, int* domainId, DWORD* status)
{
    *domainId = -1;
    *status = 0;
    Certificate signer;
    if (!JadLoadCertificate(map, chain, 1, signer))
        return 0;
    Intermediates intermediates;
    if (!intermediates.store)
        return 0;
    // Each link of the descriptor's chain is looked at first, for the
    // statuses callers know; the path as a whole is then validated by the
    // platform from the signer, so no link check stands in for it.
    Certificate held;
    PCCERT_CONTEXT current = signer.Get();
    // Each pass checks the dates of current before looking for its issuer, so the last certificate
    // is checked too. With certificates 1 and 2, pass m = 2 checks 1 and links it to 2; pass m = 3
    // checks 2, finds no certificate 3 and leaves the loop.
    for (int m = 2;; ++m) {
        if (CertVerifyTimeValidity(nullptr, current->pCertInfo) != 0) {
            *status = KAMS_CHAIN_NOT_TIME_VALID;
            return 0;
        }
        if (!JadHasAttribute(map, JadCertificateName(chain, m)))
            break;
        Certificate issuer;
        if (!JadLoadCertificate(map, chain, m, issuer))
            return 0;
        // The flags go in as the checks wanted and come back with only the failed ones set, so a
        // successful call with flags left over is still a refusal.
        DWORD flags = CERT_STORE_SIGNATURE_FLAG | CERT_STORE_TIME_VALIDITY_FLAG;
        if (!CertVerifySubjectCertificateContext(current, issuer.Get(), &flags) || flags != 0) {
            *status = CERT_TRUST_IS_NOT_SIGNATURE_VALID;
            return 0;
        }
        if (!IsAuthority(issuer)) {
            *status = CERT_TRUST_INVALID_BASIC_CONSTRAINTS;
            return 0;
        }
        // Adding without a search for duplicates lets a certificate listed twice through.
        if (!CertAddCertificateContextToStore(intermediates.store, issuer.Get(), CERT_STORE_ADD_ALWAYS, nullptr))
            return 0;
        // issuer ends with this pass, so held takes its context over for the next one. That frees
        // the context current pointed at, which is why current must be set again at once.
        held.MoveFrom(issuer);
        current = held.Get();
    }

    LPSTR codeSigning[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
    CERT_CHAIN_PARA para = {};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = codeSigning;
    PCCERT_CHAIN_CONTEXT context = nullptr;
    const BOOL built = CertGetCertificateChain(nullptr, signer.Get(), nullptr, intermediates.store, &para, 0,
                                               nullptr, &context);
    if (built && context)
        *status = context->TrustStatus.dwErrorStatus;
    PCCERT_CONTEXT root = ChainRoot(built ? context : nullptr);
    if (!root || *status != 0) {
        TraceLog_PrintfW(TRACE_ERROR, "VerifyCertChain", __LINE__, false, true,
                         u"Certificate::GetCertificateChain(%d) failed, dwErrorStatus = %d, reason=%s ", chain,
                         static_cast<int>(*status), TrustStatusText(*status));
        if (context)
            CertFreeCertificateChain(context);
        return 0;
    }
    // Copied into a string now, because root belongs to the chain freed below.
    const std::u16string subject = SubjectText(root);
    TraceLog_PrintfW(TRACE_ERROR, "VerifyCertChain", __LINE__, false, false,
                     u"[VerifyCertChain] RootSubject=\"%s\"\n", subject.c_str());
    *domainId = GetDomainIdBySubject(subject);
    CertFreeCertificateChain(context);
    return 1;
}

const WCHAR* TrustStatusText(DWORD status)
{
    // Compares the whole value, not single bits: 0x20 has a text, but 0x21, two errors at once,
    // gets the default one.
    switch (status) {
    case 0x0: return u"No error found for this certificate or chain.";
    case 0x1: return u"This certificate or one of the certificates in the certificate chain is not time-valid.";
    case 0x2: return u"Certificates in the chain are not properly time-nested.";
    case 0x4:
        return u"Trust for this certificate or one of the certificates in the certificate chain has been revoked.";
    case 0x8:
        return u"The certificate or one of the certificates in the certificate chain does not have a valid signature.";
    case 0x10: return u"The certificate or certificate chain is not valid in its proposed usage.";
    case 0x20: return u"The certificate or certificate chain is based on an untrusted root.";
    case 0x40:
        return u"The revocation status of the certificate or one of thecertificates in the certificate chain is unknown.";
    case 0x80:
        return u"One of the certificates in the chain was issued by a certification authority that the original certificate had certified.";
    case 0x10000: return u"The certificate chain is not complete.\n";
    case 0x20000: return u"A CTL used to create this chain was not time-valid.\n";
    case 0x40000: return u"A CTL used to create this chain did not have a valid signature.\n";
    case 0x80000: return u"A CTL used to create this chain is not valid for this usage.\n";
    default: return u"(No such status)";
    }
}
