/*
 * Turns certificate fields and a connection's algorithm identifiers into text. The lookup
 * functions return null for an algorithm or strength they have no name for; the suite and
 * signature functions take that null as the sign to use the caller's ready-made name, and write
 * UNKNOWN only when that name is empty. The functions keep no state between calls.
 */
#include "secure_cert_text.h"

#include <windows.h>

#include <cstdio>

namespace {

constexpr DWORD kNameEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr DWORD kNameForm = CERT_X500_NAME_STR | CERT_NAME_STR_SEMICOLON_FLAG;
static_assert(kNameEncoding == 0x10001 && kNameForm == 0x40000003);

// The names the suite tables give; null where they have no entry.
const char16_t* ExchangeName(const SSLCONNECTIONINFO& info)
{
    // The limit itself counts as export strength: with CALG_RSA_KEYX, 512 gives RSA_EXPORT and
    // 1024 gives RSA.
    bool exportStrength = info.dwExchStrength <= 512;
    switch (info.aiExch) {
    case CALG_RSA_SIGN:
    case CALG_RSA_KEYX: return exportStrength ? u"RSA_EXPORT" : u"RSA";
    case CALG_DH_SF: return exportStrength ? u"DH_DSS_EXPORT" : u"DH_DSS";
    case CALG_DH_EPHEM: return exportStrength ? u"DHE_DSS_EXPORT" : u"DHE_DSS";
    default: return nullptr;
    }
}

const char16_t* CipherName(const SSLCONNECTIONINFO& info)
{
    switch (info.aiCipher) {
    case CALG_DES:
        // DES, RC2 and RC4 are named only at the strengths listed; RC4 at 64, for example, gives
        // null and so sends the whole suite name to its fallback.
        if (info.dwCipherStrength == 40)
            return u"DES40_CBC";
        return info.dwCipherStrength == 56 ? u"DES_CBC" : nullptr;
    case CALG_RC2: return info.dwCipherStrength == 40 ? u"RC2_CBC_40" : nullptr;
    case CALG_3DES: return u"3DES_EDE_CBC";
    case CALG_RC4:
        if (info.dwCipherStrength == 40)
            return u"RC4_40";
        return info.dwCipherStrength == 128 ? u"RC4_128" : nullptr;
    default: return nullptr;
    }
}

const char16_t* HashName(const SSLCONNECTIONINFO& info)
{
    switch (info.aiHash) {
    case CALG_MD2: return u"MD2";
    case CALG_MD4: return u"MD4";
    case CALG_MD5: return u"MD5";
    case CALG_SHA1: return u"SHA1";
    case CALG_MAC: return u"MAC";
    default: return nullptr;
    }
}

// Reads the same field as ExchangeName but knows other values: a Diffie-Hellman exchange has a
// name there and null here, so its signature name comes from the certificate.
const char16_t* SignatureName(const SSLCONNECTIONINFO& info)
{
    switch (info.aiExch) {
    case CALG_RSA_SIGN:
    case CALG_RSA_KEYX: return u"RSA";
    case CALG_DSS_SIGN: return u"DSS";
    case CALG_KEA_KEYX: return u"KEA";
    default: return nullptr;
    }
}

const char16_t* Known(const char16_t* name)
{
    return name ? name : u"UNKNOWN";
}

}  // namespace

std::u16string SecureCert_nameText(PCCERT_CONTEXT certificate, bool issuer)
{
    if (!certificate || !certificate->pCertInfo)
        return {};
    CERT_NAME_BLOB* name = issuer ? &certificate->pCertInfo->Issuer : &certificate->pCertInfo->Subject;
    // The first call only measures. The size includes the terminator, so 1 means an empty name.
    DWORD size = CertNameToStrW(kNameEncoding, name, kNameForm, nullptr, 0);
    if (size <= 1)
        return {};
    std::u16string text(size, u'\0');
    size = CertNameToStrW(kNameEncoding, name, kNameForm, text.data(), size);
    // The count again includes the terminator: for "CN=a" it is 5, and the text is cut to 4
    // characters.
    text.resize(size > 0 ? size - 1 : 0);
    return text;
}

bool SecureCert_validityText(const FILETIME& time, std::string* text, uint32_t* format)
{
    SYSTEMTIME t{};
    // On failure text and format are left as the caller had them. The converted time is UTC, which
    // the closing Z states.
    if (!FileTimeToSystemTime(&time, &t))
        return false;
    char buffer[32];
    // Two year digits are unambiguous only within this century-long window: 1950 becomes "50" and
    // 2049 becomes "49", while 2050 needs the four-digit form.
    if (t.wYear >= 1950 && t.wYear <= 2049) {
        std::snprintf(buffer, sizeof buffer, "%02u%02u%02u%02u%02u%02uZ", t.wYear % 100u, t.wMonth, t.wDay, t.wHour,
                      t.wMinute, t.wSecond);
        *format = 0;
    } else {
        std::snprintf(buffer, sizeof buffer, "%04u%02u%02u%02u%02u%02uZ", t.wYear, t.wMonth, t.wDay, t.wHour,
                      t.wMinute, t.wSecond);
        *format = 1;
    }
    *text = buffer;
    return true;
}

std::vector<uint8_t> SecureCert_serial(PCCERT_CONTEXT certificate)
{
    std::vector<uint8_t> serial;
    if (!certificate || !certificate->pCertInfo)
        return serial;
    const CRYPT_INTEGER_BLOB& blob = certificate->pCertInfo->SerialNumber;
    // CryptoAPI keeps integers least significant byte first.
    for (DWORD i = blob.cbData; i > 0; --i)
        serial.push_back(blob.pbData[i - 1]);
    return serial;
}

std::u16string SecureCert_cipherSuiteName(const SSLCONNECTIONINFO& info, const std::u16string& standardName)
{
    const char16_t* exchange = ExchangeName(info);
    const char16_t* cipher = CipherName(info);
    const char16_t* hash = HashName(info);
    // Suites newer than the tables (TLS 1.3, AES, elliptic curves) read as
    // the provider names them rather than as a name of unknowns.
    if ((!exchange || !cipher || !hash) && !standardName.empty())
        return standardName;
    // Reached when all three names are known or there is no standard name. RSA at 1024, RC4 at 128
    // and MD5 give TLS_RSA_WITH_RC4_128_MD5.
    return std::u16string(u"TLS_") + Known(exchange) + u"_WITH_" + Known(cipher) + u"_" + Known(hash);
}

std::u16string SecureCert_sigAlgName(const SSLCONNECTIONINFO& info, const std::u16string& certificateName)
{
    const char16_t* hash = HashName(info);
    const char16_t* signature = SignatureName(info);
    if ((!hash || !signature) && !certificateName.empty())
        return certificateName;
    // SHA1 with an RSA exchange gives SHA1withRSA.
    return std::u16string(Known(hash)) + u"with" + Known(signature);
}

int32_t SecureCert_protocol(const SSLCONNECTIONINFO& info)
{
    // Compared as a whole value, not as a bit mask, so a server-side flag or a later TLS version's
    // flag gives -1.
    switch (info.dwProtocol) {
    case SP_PROT_SSL2_CLIENT:
    case SP_PROT_SSL3_CLIENT: return 0;
    case SP_PROT_TLS1_CLIENT: return 1;
    default: return -1;
    }
}
