// The security information of HTTPS requests: made when a request is
// finished, from the TLS connection that carried it (its server certificate
// and negotiated algorithms, through WinInet's request options); when that
// connection showed no certificate, from the certificate file
// "\Storage\tck2.cer", else from fixed "Not available" values. The getters
// read the record of the request.
#include "secure_cert_text.h"
#include "zsc_http.h"
#include "zv_http.h"

#include "utils/tev_utf.h"
#include "utils/thread_check.h"
#include "utils/trace_log.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The certificate file is read in pieces of 128 bytes and at most 4096 bytes are kept, which is 32
// full pieces. kNameMax counts UTF-16 units including the terminator, so a subject or issuer from
// the file holds at most 399.
constexpr char16_t kDefaultCertFile[] = u"\\Storage\\tck2.cer";
constexpr DWORD kDefaultCertMax = 4096;
constexpr DWORD kDefaultCertPiece = 128;
constexpr DWORD kNameMax = 400;

// The format attribute lets the compiler check the arguments against the format string, which is
// parameter 2, with the values starting at parameter 3.
void Trace(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Trace(const char* function, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through "%s", so a percent sign in it is not read as a format again.
    // Text beyond 255 characters is cut. __LINE__ is the line of this call for every message, so
    // the function argument is what tells the callers apart in the log.
    TraceLog_PrintfA(TRACE_ERROR, function, __LINE__, false, true, "%s", text);
}

// Null when memory runs out. The record keeps that null, and DecodeField later answers -1 for it
// just as for an empty field. The copy is made with new[], so it must go with delete[].
char* CopyText(const std::string& text)
{
    char* copy = new (std::nothrow) char[text.size() + 1];
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Text longer than the field is cut to size - 1 characters and still terminated.
void CopyField(char* field, size_t size, const std::string& text)
{
    std::snprintf(field, size, "%s", text.c_str());
}

// Measures first, then converts into a string of that size, and finally trims to the count really
// written. A length of zero or less gives an empty string.
std::string Utf8(const std::u16string& text)
{
    std::string out;
    int32_t length = TevUtf_utf8LengthOfUtf16(reinterpret_cast<const uint16_t*>(text.data()),
                                              static_cast<int32_t>(text.size()));
    if (length <= 0)
        return out;
    out.resize(static_cast<size_t>(length));
    int32_t written = 0;
    TevUtf_utf16ToUtf8(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()),
                       reinterpret_cast<uint8_t*>(out.data()), length, &written);
    out.resize(static_cast<size_t>(written));
    return out;
}

// Drops each double quote, not just a surrounding pair: O="A, B" becomes O=A, B.
std::u16string WithoutQuotes(std::u16string text)
{
    text.erase(std::remove(text.begin(), text.end(), u'"'), text.end());
    return text;
}

// Zeroing makes the text pointers null, so HttpSecurityInfo_free and FillNotAvailable can delete
// them in a half-filled record, and a step that is skipped leaves an empty text or a zero length.
// The memset requires the struct to stay plain data: a member with its own constructor, such as a
// std::string, would be overwritten.
HttpSecurityInfo* NewInfo()
{
    auto* info = new (std::nothrow) HttpSecurityInfo;
    if (info)
        std::memset(info, 0, sizeof *info);
    return info;
}

// A terminated name from a fixed-size field of the platform, never read past
// the field.
std::u16string FieldText(const WCHAR* field, size_t size)
{
    size_t length = 0;
    while (length < size && field[length])
        ++length;
    return std::u16string(field, length);
}

// The platform's name of the certificate's signature algorithm; empty when
// it has none.
std::u16string SignatureAlgorithmName(HINTERNET request)
{
    DWORD size = 0;
    // This first call only asks for the size, so the expected outcome is failure with
    // ERROR_INSUFFICIENT_BUFFER. Success, another error or a size too small for the structure all
    // count as no certificate.
    if (InternetQueryOptionW(request, INTERNET_OPTION_SECURITY_CERTIFICATE_STRUCT, nullptr, &size) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || size < sizeof(INTERNET_CERTIFICATE_INFO))
        return {};
    std::vector<BYTE> data(size);
    if (!InternetQueryOptionW(request, INTERNET_OPTION_SECURITY_CERTIFICATE_STRUCT, data.data(), &size))
        return {};
    auto* certificate = reinterpret_cast<INTERNET_CERTIFICATE_INFO*>(data.data());
    // The name has to be copied before the LocalFree calls below, because the structure only
    // points to it.
    std::u16string name;
    if (certificate->lpszSignatureAlgName)
        name = certificate->lpszSignatureAlgName;
    // WinInet allocates these five strings separately from the buffer and leaves them to the
    // caller, so the vector's destructor does not release them. LocalFree accepts null, so absent
    // strings need no test.
    LocalFree(certificate->lpszSubjectInfo);
    LocalFree(certificate->lpszIssuerInfo);
    LocalFree(certificate->lpszProtocolName);
    LocalFree(certificate->lpszSignatureAlgName);
    LocalFree(certificate->lpszEncryptionAlgName);
    return name;
}

// The record from the request's own connection: false when it carried no
// certificate.
bool FromConnection(HINTERNET request, HttpSecurityInfo& info)
{
    // On success the query hands over a certificate context that this function owns until
    // CertFreeCertificateContext. The false return comes before info is touched, so lHttpReadCert
    // can go on to the file with a record that is still zeroed.
    PCCERT_CONTEXT certificate = nullptr;
    DWORD size = sizeof certificate;
    if (!request || !InternetQueryOptionW(request, INTERNET_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) ||
        !certificate)
        return false;
    INTERNET_SECURITY_CONNECTION_INFO connection{};
    connection.dwSize = sizeof connection;
    // The size is both input and output, and the certificate query above has already used it, so
    // it must be set again here.
    size = sizeof connection;
    SSLCONNECTIONINFO algorithms{};
    std::u16string standardSuite;
    // Failure here does not reject the certificate: the algorithms stay zeroed and the suite name
    // stays empty, and the functions below work from those.
    if (InternetQueryOptionW(request, INTERNET_OPTION_SECURITY_CONNECTION_INFO, &connection, &size)) {
        algorithms = connection.connectionInfo;
        standardSuite = FieldText(connection.cipherInfo.szCipherSuite, SZ_ALG_MAX_SIZE);
    }
    CopyField(info.type, sizeof info.type, "X.509");
    // The encoded version counts from zero, so a stored 2 is reported as version 3.
    info.version = static_cast<int32_t>(certificate->pCertInfo->dwVersion) + 1;
    std::vector<uint8_t> serial = SecureCert_serial(certificate);
    // The serial is cut to the room in the record. The memcpy below relies on this limit.
    info.serialLength = static_cast<uint8_t>(std::min<size_t>(serial.size(), sizeof info.serial));
    std::memcpy(info.serial, serial.data(), info.serialLength);
    info.subject = CopyText(Utf8(WithoutQuotes(SecureCert_nameText(certificate, false))));
    info.issuer = CopyText(Utf8(WithoutQuotes(SecureCert_nameText(certificate, true))));
    CopyField(info.sigAlgName, sizeof info.sigAlgName,
              Utf8(SecureCert_sigAlgName(algorithms, SignatureAlgorithmName(request))));
    std::string text;
    // When no text can be made, the field keeps the empty string from NewInfo, and the date getter
    // then reports length 0.
    if (SecureCert_validityText(certificate->pCertInfo->NotBefore, &text, &info.notBeforeFormat))
        CopyField(info.notBefore, sizeof info.notBefore, text);
    if (SecureCert_validityText(certificate->pCertInfo->NotAfter, &text, &info.notAfterFormat))
        CopyField(info.notAfter, sizeof info.notAfter, text);
    std::u16string suite = SecureCert_cipherSuiteName(algorithms, standardSuite);
    // The terminator is stored too, because ZvSecurityInfoGetCipherSuite finds the length by
    // searching for it.
    info.cipherSuite = new (std::nothrow) char16_t[suite.size() + 1];
    if (info.cipherSuite)
        std::memcpy(info.cipherSuite, suite.c_str(), (suite.size() + 1) * sizeof(char16_t));
    // Everything other than 0 is folded into 1, so the record never holds a negative protocol that
    // could be mistaken for an error.
    info.protocol = SecureCert_protocol(algorithms) == 0 ? 0 : 1;
    CertFreeCertificateContext(certificate);
    return true;
}

// Converts to the system ANSI code page, first asking for the size and then filling a string of
// that size. The explicit length keeps the terminator out of the count. Empty text or a failed
// conversion gives an empty string, which the caller treats as a missing name.
std::string SystemCodePage(const std::u16string& text)
{
    int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string out(static_cast<size_t>(std::max(size, 0)), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr,
                            nullptr);
    return out;
}

// Gives every getter's field a usable value except the cipher suite and protocol, which
// lHttpReadCert sets itself. The old names are deleted first so that a record that already has
// them does not leak.
void FillNotAvailable(HttpSecurityInfo& info)
{
    CopyField(info.type, sizeof info.type, "N/A");
    info.version = 1;
    delete[] info.subject;
    delete[] info.issuer;
    info.subject = CopyText("Not available");
    info.issuer = CopyText("Not available");
    CopyField(info.sigAlgName, sizeof info.sigAlgName, "Not available");
    info.serialLength = 1;
    info.serial[0] = 1;
    // Both dates have the same 15-character form, YYYYMMDDhhmmssZ, and the same format value 1
    // that a certificate read from the file gets.
    CopyField(info.notBefore, sizeof info.notBefore, "20050101000000Z");
    info.notBeforeFormat = 1;
    CopyField(info.notAfter, sizeof info.notAfter, "21050101000000Z");
    info.notAfterFormat = 1;
}

// A file that is missing, empty or not a certificate is no error: the fixed values are filled in
// and 0 is returned. Errors arise only from a certificate that parses but has an empty name or an
// unusable date. The record is then partly filled: type and version are set, but the serial and
// algorithm are not.
int lHttpReadDefaultCertFromFile(HttpSecurityInfo& info)
{
    std::vector<BYTE> data;
    HANDLE file = CreateFileW(kDefaultCertFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        BYTE piece[kDefaultCertPiece];
        DWORD got = 0;
        // A read that succeeds with 0 bytes is the end of the file. A failed read also ends the
        // loop and keeps what came before. A short read can leave the total off a multiple of 128,
        // so the last piece is trimmed to keep the total within 4096.
        while (data.size() < kDefaultCertMax && ReadFile(file, piece, sizeof piece, &got, nullptr) && got > 0)
            data.insert(data.end(), piece, piece + std::min<size_t>(got, kDefaultCertMax - data.size()));
        CloseHandle(file);
    }
    PCCERT_CONTEXT certificate = data.empty() ? nullptr
                                              : CertCreateCertificateContext(X509_ASN_ENCODING, data.data(),
                                                                             static_cast<DWORD>(data.size()));
    if (!certificate) {
        FillNotAvailable(info);
        return 0;
    }
    const CERT_INFO& c = *certificate->pCertInfo;
    CopyField(info.type, sizeof info.type,
              certificate->dwCertEncodingType == X509_ASN_ENCODING     ? "X.509"
              : certificate->dwCertEncodingType == PKCS_7_ASN_ENCODING ? "PKCS#7"
                                                                       : "N/A");
    // Encoded versions 0 to 2 become 1 to 3. Anything higher becomes -1, which
    // ZvServerCertGetVersion answers as a failure.
    info.version = c.dwVersion <= 2 ? static_cast<int32_t>(c.dwVersion) + 1 : -1;
    // The zeroed buffer is always terminated, so a name that converts to nothing comes back as an
    // empty string and is caught by the test below.
    auto name = [&](const CERT_NAME_BLOB& blob) {
        char16_t text[kNameMax] = {};
        CertNameToStrW(X509_ASN_ENCODING, const_cast<CERT_NAME_BLOB*>(&blob), CERT_X500_NAME_STR, text, kNameMax);
        return SystemCodePage(text);
    };
    std::string subject = name(c.Subject);
    std::string issuer = name(c.Issuer);
    int result = 0;
    // Both names are required. With either one empty, neither is stored, so both pointers stay
    // null and the name getters answer -1.
    if (subject.empty() || issuer.empty()) {
        result = ZV_HTTP_ERROR_CERT_UNRECOGNIZED_ISSUER;
    } else {
        info.subject = CopyText(subject);
        info.issuer = CopyText(issuer);
        // Writes one validity date in UTC, hence the Z: 2 January 2030, 03:04:05 becomes
        // "20300102030405Z". It returns false, leaving field and format untouched, when the
        // FILETIME cannot be converted.
        auto time = [&](const FILETIME& when, char* field, size_t size, uint32_t* format) {
            SYSTEMTIME t{};
            if (!FileTimeToSystemTime(&when, &t))
                return false;
            char text[48];
            std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02uZ", t.wYear, t.wMonth, t.wDay, t.wHour,
                          t.wMinute, t.wSecond);
            CopyField(field, size, text);
            *format = 1;
            return true;
        };
        // NotBefore is written first, so a bad NotAfter leaves a record with only the first date.
        if (!time(c.NotBefore, info.notBefore, sizeof info.notBefore, &info.notBeforeFormat) ||
            !time(c.NotAfter, info.notAfter, sizeof info.notAfter, &info.notAfterFormat)) {
            result = ZV_HTTP_ERROR_CERT_VERIFICATION_FAILED;
        } else {
            static const char kRsaPrefix[] = "1.2.840.113549.1.1.";
            const char* oid = c.SignatureAlgorithm.pszObjId ? c.SignatureAlgorithm.pszObjId : "";
            const char* algorithm = "N/A";
            // sizeof kRsaPrefix counts the terminator: the prefix has 19 characters and sizeof
            // gives 20. The first test compares the 19 characters, and the second demands a total
            // of 20, meaning exactly one more digit. "1.2.840.113549.1.1.5" passes and its last
            // digit, at index 19, selects SHA1withRSA, while an identifier ending in ".11" has 21
            // characters and stays "N/A".
            if (std::strncmp(oid, kRsaPrefix, sizeof kRsaPrefix - 1) == 0 &&
                std::strlen(oid) == sizeof kRsaPrefix) {
                switch (oid[sizeof kRsaPrefix - 1]) {
                case '1': algorithm = "RSA"; break;
                case '2': algorithm = "MD2withRSA"; break;
                case '3': algorithm = "MD4withRSA"; break;
                case '4': algorithm = "MD5withRSA"; break;
                case '5': algorithm = "SHA1withRSA"; break;
                default: break;
                }
            }
            CopyField(info.sigAlgName, sizeof info.sigAlgName, algorithm);
            DWORD count = std::min<DWORD>(c.SerialNumber.cbData, 20);
            info.serialLength = static_cast<uint8_t>(count);
            // The platform stores the serial with its lowest byte first, and the record wants the
            // highest first, so it is copied backwards: 03 02 01 becomes 01 02 03. A serial longer
            // than 20 bytes keeps its 20 highest.
            for (DWORD i = 0; i < count; ++i)
                info.serial[i] = c.SerialNumber.pbData[c.SerialNumber.cbData - 1 - i];
        }
    }
    CertFreeCertificateContext(certificate);
    return result;
}

// Decodes a UTF-8 field into the caller's wide buffer, as the text getters
// answer: the decoded length for a null buffer, 0 when copied, -1 otherwise.
int DecodeField(const char* function, const char* field, char16_t* buffer, int size)
{
    // An empty field is an error here, even when only the length is asked for.
    if (!field || !*field) {
        Trace(function, "return ZSC_SERVER_CERT_ERR_CONNECT, Storage buffer size error");
        return -1;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(field);
    int32_t count = static_cast<int32_t>(std::strlen(field));
    int32_t length = TevUtf_utf16LengthOfUtf8(bytes, count);
    if (length < 0) {
        Trace(function, "ZSC_SERVER_CERT_ERR_CONNECT, YqUtf8ToUni failed");
        return -1;
    }
    // A null buffer asks for the length in UTF-16 units without a terminator: "X.509" gives 5. A
    // second call with room for at least 5 units then copies the text and returns 0.
    if (!buffer)
        return length;
    if (size < length) {
        Trace(function, "return ZSC_SERVER_CERT_ERR_CONNECT, Storage buffer size error");
        return -1;
    }
    int32_t written = 0;
    if (TevUtf_utf8ToUtf16(bytes, count, reinterpret_cast<uint16_t*>(buffer), size, &written, nullptr, 0) < 0) {
        Trace(function, "YqUtf8ToUni Failed");
        return -1;
    }
    return 0;
}

// What one text getter passes through the untyped context pointer. The field function picks the
// string out of the record, so the four getters differ only in that function and in the name they
// log.
struct TextQuery {
    const char* function;
    char16_t* buffer;
    int size;
    const char* (*field)(const HttpSecurityInfo&);
};

int AnswerText(int handle, TextQuery query)
{
    // The lambda captures nothing and reaches the query through the context pointer. The query
    // lives in this stack frame, so the pointer is good only until this call returns.
    int result = ZscHttp_withSecurityInfo(
        handle,
        [](const HttpSecurityInfo& info, void* context) {
            auto& q = *static_cast<TextQuery*>(context);
            return DecodeField(q.function, q.field(info), q.buffer, q.size);
        },
        &query);
    return result;
}

// The date counterpart of TextQuery; after selects the end of the validity period instead of its
// start.
struct DateQuery {
    char* buffer;
    int size;
    int* format;
    bool after;
};

}  // namespace

// Releases the record with its three separately allocated texts. Null is accepted, both for the
// record and for each text.
void HttpSecurityInfo_free(HttpSecurityInfo* info)
{
    if (!info)
        return;
    delete[] info->subject;
    delete[] info->issuer;
    delete[] info->cipherSuite;
    delete info;
}

// The record is handed out through out even when the result is an error, so the caller has to free
// it with HttpSecurityInfo_free in that case too. Only when the record itself cannot be allocated
// does out stay null, with ZV_HTTP_ERROR_OTHER. A certificate on the connection always gives 0.
int lHttpReadCert(HINTERNET request, HttpSecurityInfo** out)
{
    *out = nullptr;
    HttpSecurityInfo* info = NewInfo();
    if (!info)
        return ZV_HTTP_ERROR_OTHER;
    *out = info;
    if (FromConnection(request, *info))
        return 0;
    int result = lHttpReadDefaultCertFromFile(*info);
    // Without a certificate from the connection there is no negotiated suite to report, so the
    // record gets an empty name and protocol 1, whichever fallback filled the rest.
    delete[] info->cipherSuite;
    info->cipherSuite = new (std::nothrow) char16_t[1]{u'\0'};
    info->protocol = 1;
    return result;
}

int ZvSecurityInfoGetProtocol(int handle)
{
    THREAD_CHECK_VM_EXECUTION();
    int result = ZscHttp_withSecurityInfo(
        handle, [](const HttpSecurityInfo& info, void*) { return static_cast<int>(info.protocol); }, nullptr);
    // The protocol in the record is 0 or 1, so a negative result can only mean that the lookup by
    // handle failed.
    if (result < 0)
        Trace("ZvSecurityInfoGetProtocol", "ZvSecurityInfoGetProtocol : Resource is NULL\n");
    return result;
}

int ZvSecurityInfoGetCipherSuite(int handle, char16_t* buffer, int size)
{
    THREAD_CHECK_VM_EXECUTION();
    struct Query {
        char16_t* buffer;
        int size;
    } query{buffer, size};
    return ZscHttp_withSecurityInfo(
        handle,
        [](const HttpSecurityInfo& info, void* context) {
            auto& q = *static_cast<Query*>(context);
            // A missing suite name reads as empty. Unlike the certificate texts, an empty suite is
            // a valid answer: length 0 for a null buffer, and 0 for a copy.
            const char16_t* suite = info.cipherSuite ? info.cipherSuite : u"";
            int length = static_cast<int>(std::char_traits<char16_t>::length(suite));
            if (!q.buffer)
                return length;
            if (q.size < length)
                return -1;
            std::memcpy(q.buffer, suite, static_cast<size_t>(length) * sizeof(char16_t));
            // The terminator is added only if there is room. A buffer of exactly the reported
            // length is accepted and ends up without one, so the caller must rely on the length.
            if (length < q.size)
                q.buffer[length] = u'\0';
            return 0;
        },
        &query);
}

int ZvServerCertGetType(int handle, char16_t* buffer, int size)
{
    THREAD_CHECK_VM_EXECUTION();
    return AnswerText(handle, {"ZvServerCertGetType", buffer, size,
                               [](const HttpSecurityInfo& i) -> const char* { return i.type; }});
}

int ZvServerCertGetSubject(int handle, char16_t* buffer, int size)
{
    THREAD_CHECK_VM_EXECUTION();
    return AnswerText(handle, {"ZvServerCertGetSubject", buffer, size,
                               [](const HttpSecurityInfo& i) -> const char* { return i.subject; }});
}

int ZvServerCertGetIssuer(int handle, char16_t* buffer, int size)
{
    THREAD_CHECK_VM_EXECUTION();
    return AnswerText(handle, {"ZvServerCertGetIssuer", buffer, size,
                               [](const HttpSecurityInfo& i) -> const char* { return i.issuer; }});
}

int ZvServerCertGetSigAlgName(int handle, char16_t* buffer, int size)
{
    THREAD_CHECK_VM_EXECUTION();
    return AnswerText(handle, {"ZvServerCertGetSigAlgName", buffer, size,
                               [](const HttpSecurityInfo& i) -> const char* { return i.sigAlgName; }});
}

// Asks the platform about the live request before reading the record. If the platform reports no
// certificate for it, the answer is -1, even though a record filled from the file or the fixed
// values holds a version.
int ZvServerCertGetVersion(int handle)
{
    THREAD_CHECK_VM_EXECUTION();
    HINTERNET request = ZscHttp_requestHandle(handle);
    DWORD size = 0;
    // The request's certificate must be there, as the platform tells it.
    if (!request || InternetQueryOptionW(request, INTERNET_OPTION_SECURITY_CERTIFICATE_STRUCT, nullptr, &size) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        Trace("ZvServerCertGetVersion", "Get cert info error");
        return -1;
    }
    std::vector<BYTE> data(size);
    if (!InternetQueryOptionW(request, INTERNET_OPTION_SECURITY_CERTIFICATE_STRUCT, data.data(), &size)) {
        Trace("ZvServerCertGetVersion", "Get cert info error");
        return -1;
    }
    auto* certificate = reinterpret_cast<INTERNET_CERTIFICATE_INFO*>(data.data());
    // The second query serves only as a check that the certificate can be read. Its strings are
    // not used, but they belong to this function and would leak without these calls.
    LocalFree(certificate->lpszSubjectInfo);
    LocalFree(certificate->lpszIssuerInfo);
    LocalFree(certificate->lpszProtocolName);
    LocalFree(certificate->lpszSignatureAlgName);
    LocalFree(certificate->lpszEncryptionAlgName);
    int version = ZscHttp_withSecurityInfo(
        handle, [](const HttpSecurityInfo& info, void*) { return static_cast<int>(info.version); }, nullptr);
    // Covers both a failed lookup and the -1 that the file reader stores for an unknown version.
    if (version <= 0) {
        Trace("ZvServerCertGetVersion", "ZSC_SERVER_CERT_ERR_CONNECT, Fail");
        return -1;
    }
    return version;
}

namespace {

// Shared by both date getters. A null buffer asks for the length and needs no format pointer; a
// copy needs both. For "21050101000000Z" the length is 15, so a buffer of 14 gives -1.
int AnswerDate(int handle, char* buffer, int size, int* format, bool after)
{
    DateQuery query{buffer, size, format, after};
    return ZscHttp_withSecurityInfo(
        handle,
        [](const HttpSecurityInfo& info, void* context) {
            auto& q = *static_cast<DateQuery*>(context);
            const char* text = q.after ? info.notAfter : info.notBefore;
            int length = static_cast<int>(strnlen(text, sizeof info.notAfter));
            if (!q.buffer)
                return length;
            if (q.size < length || !q.format) {
                Trace(q.after ? "ZvServerCertGetNotAfter" : "ZvServerCertGetNotBefore",
                      "Storage buffer size error");
                return -1;
            }
            // Only the characters are copied, without a terminator, so the caller has to use the
            // length from the first call.
            std::memcpy(q.buffer, text, static_cast<size_t>(length));
            *q.format = static_cast<int>(q.after ? info.notAfterFormat : info.notBeforeFormat);
            return 0;
        },
        &query);
}

}  // namespace

int ZvServerCertGetNotBefore(int handle, char* buffer, int size, int* format)
{
    THREAD_CHECK_VM_EXECUTION();
    return AnswerDate(handle, buffer, size, format, false);
}

int ZvServerCertGetNotAfter(int handle, char* buffer, int size, int* format)
{
    THREAD_CHECK_VM_EXECUTION();
    return AnswerDate(handle, buffer, size, format, true);
}

int ZvServerCertGetSerialNumber(int handle, uint8_t* buffer, int size)
{
    THREAD_CHECK_VM_EXECUTION();
    struct Query {
        uint8_t* buffer;
        int size;
    } query{buffer, size};
    return ZscHttp_withSecurityInfo(
        handle,
        [](const HttpSecurityInfo& info, void* context) {
            auto& q = *static_cast<Query*>(context);
            if (!q.buffer)
                return static_cast<int>(info.serialLength);
            // This also turns away a negative size, which the cast in the memset below would make
            // enormous.
            if (q.size < info.serialLength) {
                Trace("ZvServerCertGetSerialNumber",
                      "Storage buffer size error, expected length=%d, input length=%d", q.size,
                      static_cast<int>(info.serialLength));
                return -1;
            }
            // The whole buffer is cleared first, so the bytes after the serial are zero: the
            // one-byte serial 01 in a buffer of 4 gives 01 00 00 00. The result is 0 and not the
            // length, so a caller that needs the exact length must ask with a null buffer.
            std::memset(q.buffer, 0, static_cast<size_t>(q.size));
            std::memcpy(q.buffer, info.serial, info.serialLength);
            return 0;
        },
        &query);
}
