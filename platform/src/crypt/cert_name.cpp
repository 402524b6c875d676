// CertNameToStrW in the X500 form: the relative distinguished names in their
// encoded order, short attribute names, values quoted where they hold
// special characters. Callers match these texts literally, so the form is
// kept exact.
#include <errhandlingapi.h>
#include <wincrypt.h>

#include "core/trace.h"
#include "core/utf.h"

#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>

namespace {

// Renders a DER-encoded X.500 name as text for CertNameToStrW. The name is decoded by OpenSSL and
// walked entry by entry; each entry becomes a name from the table below, an equals sign and a
// value that is quoted when needed. Deliver then handles the caller's buffer for results and
// errors alike, so every exit follows the same size rules. Failures are reported through the last
// error together with an empty string.
struct ShortName {
    const char* oid;
    const char* name;
};

constexpr ShortName kShortNames[] = {
    {"2.5.4.3", "CN"},
    {"2.5.4.4", "SN"},
    {"2.5.4.5", "SERIALNUMBER"},
    {"2.5.4.6", "C"},
    {"2.5.4.7", "L"},
    {"2.5.4.8", "S"},
    {"2.5.4.9", "STREET"},
    {"2.5.4.10", "O"},
    {"2.5.4.11", "OU"},
    {"2.5.4.12", "T"},
    {"2.5.4.13", "Description"},
    {"2.5.4.17", "PostalCode"},
    {"2.5.4.18", "POBox"},
    {"2.5.4.20", "Phone"},
    {"2.5.4.24", "X21Address"},
    {"2.5.4.42", "G"},
    {"2.5.4.43", "I"},
    {"2.5.4.46", "dnQualifier"},
    {"1.2.840.113549.1.9.1", "E"},
    {"0.9.2342.19200300.100.1.25", "DC"},
};

// Looks the identifier up by its dotted text; one that isn't in the table comes out as "OID." and
// its numbers.
std::string AttributeName(const ASN1_OBJECT* object)
{
    char buffer[128];
    int length = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    // A failed conversion returns a negative length, which must not reach the cast to size_t; a
    // long one is capped because the returned length ignores truncation.
    std::string oid(buffer, length > 0 ? std::min<size_t>(static_cast<size_t>(length), sizeof buffer - 1) : 0);
    for (const ShortName& entry : kShortNames) {
        if (oid == entry.oid)
            return entry.name;
    }
    return "OID." + oid;
}

// Converts string types through UTF-8 to UTF-16. If that conversion fails, the value falls through
// to the hex form, where bytes 0A FF become #0AFF.
std::u16string AttributeValue(const ASN1_STRING* value)
{
    static const char kHex[] = "0123456789ABCDEF";
    int type = ASN1_STRING_type(value);
    bool text = type == V_ASN1_UTF8STRING || type == V_ASN1_PRINTABLESTRING || type == V_ASN1_IA5STRING ||
                type == V_ASN1_T61STRING || type == V_ASN1_BMPSTRING || type == V_ASN1_UNIVERSALSTRING ||
                type == V_ASN1_VISIBLESTRING || type == V_ASN1_NUMERICSTRING;
    if (text) {
        unsigned char* utf8 = nullptr;
        int length = ASN1_STRING_to_UTF8(&utf8, value);
        if (length >= 0) {
            std::u16string result = platform::core::FromUtf8(
                std::string_view(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length)));
            // ASN1_STRING_to_UTF8 allocated this buffer, so it is released once the text has been
            // converted.
            OPENSSL_free(utf8);
            return result;
        }
    }
    // Anything else shows as '#' and the hex of its contents.
    std::u16string result = u"#";
    const unsigned char* bytes = ASN1_STRING_get0_data(value);
    for (int i = 0; i < ASN1_STRING_length(value); ++i) {
        result += static_cast<char16_t>(kHex[bytes[i] >> 4]);
        result += static_cast<char16_t>(kHex[bytes[i] & 15]);
    }
    return result;
}

bool NeedsQuotes(const std::u16string& value)
{
    // Tested first because front and back are undefined on an empty string.
    if (value.empty())
        return true;
    if (value.front() == u' ' || value.back() == u' ')
        return true;
    return value.find_first_of(u",+=\"\n\r<>#;") != std::u16string::npos;
}

// Wraps the value in quotes and doubles each quote inside, so a"b becomes "a""b".
std::u16string Quoted(const std::u16string& value)
{
    if (!NeedsQuotes(value))
        return value;
    std::u16string result = u"\"";
    for (char16_t c : value) {
        if (c == u'"')
            result += u'"';
        result += c;
    }
    result += u'"';
    return result;
}

// Returns a count of characters including the terminator. Without a buffer it is the size needed;
// with one it is what was written, cut to fit and still terminated. "CN=A" needs 5, and a buffer
// of 3 receives "CN" and returns 3.
DWORD Deliver(const std::u16string& text, LPWSTR psz, DWORD csz)
{
    DWORD needed = static_cast<DWORD>(text.size()) + 1;
    if (!psz || csz == 0)
        return needed;
    DWORD copied = std::min<DWORD>(csz - 1, static_cast<DWORD>(text.size()));
    std::memcpy(psz, text.data(), copied * sizeof(WCHAR));
    psz[copied] = 0;
    return copied + 1;
}

}  // namespace

// Invalid input returns 1 for the empty string, the same as a name with no entries, so the return
// value alone doesn't show failure.
DWORD WINAPI CertNameToStrW(DWORD dwCertEncodingType, PCERT_NAME_BLOB pName, DWORD dwStrType, LPWSTR psz, DWORD csz)
{
    if (!pName || !(dwCertEncodingType & X509_ASN_ENCODING)) {
        SetLastError(E_INVALIDARG);
        return Deliver(u"", psz, csz);
    }
    // The low 16 bits choose the form and the rest are flags.
    DWORD form = dwStrType & 0xffff;
    DWORD flags = dwStrType & ~0xffffu;
    if (form != CERT_X500_NAME_STR || (flags & ~static_cast<DWORD>(CERT_NAME_STR_SEMICOLON_FLAG))) {
        platform::core::TraceUnsupported("CertNameToStrW",
                                         "forms other than CERT_X500_NAME_STR with the semicolon flag");
        SetLastError(E_INVALIDARG);
        return Deliver(u"", psz, csz);
    }
    // d2i_X509_NAME advances the pointer it is given, so a copy keeps the caller's blob unchanged.
    const unsigned char* p = pName->pbData;
    X509_NAME* name = p ? d2i_X509_NAME(nullptr, &p, static_cast<long>(pName->cbData)) : nullptr;
    if (!name) {
        SetLastError(CRYPT_E_ASN1_BADTAG);
        return Deliver(u"", psz, csz);
    }
    const std::u16string separator = (flags & CERT_NAME_STR_SEMICOLON_FLAG) ? u"; " : u", ";
    std::u16string text;
    int previousSet = -1;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        int set = X509_NAME_ENTRY_set(entry);
        // Entries of one relative distinguished name share a set number and are joined with a plus
        // sign. CN=A and OU=B in one set followed by O=C in the next give "CN=A + OU=B, O=C".
        if (i > 0)
            text += set == previousSet ? u" + " : separator;
        previousSet = set;
        text += platform::core::FromUtf8(AttributeName(X509_NAME_ENTRY_get_object(entry)));
        text += u'=';
        text += Quoted(AttributeValue(X509_NAME_ENTRY_get_data(entry)));
    }
    X509_NAME_free(name);
    return Deliver(text, psz, csz);
}
