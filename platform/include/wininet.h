// WinInet over libcurl: sessions, HTTP connections and requests, the status
// callback, the proxy and the credential dialog. Requests of a session
// opened with INTERNET_FLAG_ASYNC answer FALSE (or NULL) with
// ERROR_IO_PENDING and complete through the status callback, which runs on
// WinInet's own thread; INTERNET_STATUS_HANDLE_CREATED is indicated on the
// calling thread before the call returns. The process-wide proxy (a NULL
// handle, or a session opened with INTERNET_OPEN_TYPE_PRECONFIG) comes from
// the device profile:
//   wininet.proxy=host:port        the proxy; absent or empty = direct
//   wininet.proxy_bypass=<list>    hosts reached without it
#pragma once

#include <winbase.h>
#include <wincrypt.h>
#include <windef.h>
#include <winerror.h>

typedef void* HINTERNET;
typedef HINTERNET* LPHINTERNET;

// InternetOpenW access types.
#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_OPEN_TYPE_PROXY 3

typedef WORD INTERNET_PORT;
#define INTERNET_INVALID_PORT_NUMBER 0
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443
#define INTERNET_SERVICE_HTTP 3

// Flags of sessions and requests.
#define INTERNET_FLAG_ASYNC 0x10000000
#define INTERNET_FLAG_RELOAD 0x80000000
#define INTERNET_FLAG_KEEP_CONNECTION 0x00400000
#define INTERNET_FLAG_NO_AUTO_REDIRECT 0x00200000
#define INTERNET_FLAG_NO_CACHE_WRITE 0x04000000
#define INTERNET_FLAG_PRAGMA_NOCACHE 0x00000100
#define INTERNET_FLAG_SECURE 0x00800000
#define INTERNET_FLAG_NO_UI 0x00000200
// Accepted and without effect: the body is always handed over as it came.
#define INTERNET_FLAG_RAW_DATA 0x40000000

// Options.
#define INTERNET_OPTION_CONNECT_TIMEOUT 2
#define INTERNET_OPTION_CONNECT_RETRIES 3
#define INTERNET_OPTION_SEND_TIMEOUT 5
#define INTERNET_OPTION_RECEIVE_TIMEOUT 6
#define INTERNET_OPTION_PROXY 38
// Of an https request once its response head arrived, from the connection
// that carried it: the server certificate's texts (subject, issuer,
// protocol and the certificate's signature algorithm as Java names it,
// "SHA256withRSA"; no encryption name; LocalAlloc'd strings the caller
// frees with LocalFree), the negotiated algorithms, and a
// PCCERT_CONTEXT of the server certificate (the caller frees it with
// CertFreeCertificateContext). A request without one fails with
// ERROR_INTERNET_INCORRECT_HANDLE_STATE.
#define INTERNET_OPTION_SECURITY_CERTIFICATE_STRUCT 32
#define INTERNET_OPTION_SECURITY_CONNECTION_INFO 66
#define INTERNET_OPTION_SERVER_CERT_CONTEXT 80

typedef struct {
    FILETIME ftExpiry;
    FILETIME ftStart;
    LPWSTR lpszSubjectInfo;
    LPWSTR lpszIssuerInfo;
    LPWSTR lpszProtocolName;
    LPWSTR lpszSignatureAlgName;
    LPWSTR lpszEncryptionAlgName;
    DWORD dwKeySize;
} INTERNET_CERTIFICATE_INFO, *LPINTERNET_CERTIFICATE_INFO;
DEVICE_LAYOUT_ASSERT(sizeof(INTERNET_CERTIFICATE_INFO) == 40);

// The connection information names only the algorithms that have an ALG_ID;
// the cipher details carry the suite's standard name for every suite.
typedef struct {
    DWORD dwSize;
    BOOL fSecure;
    SecPkgContext_ConnectionInfo connectionInfo;
    SecPkgContext_CipherInfo cipherInfo;
} INTERNET_SECURITY_CONNECTION_INFO, *LPINTERNET_SECURITY_CONNECTION_INFO;

typedef struct {
    DWORD dwAccessType;
    LPCWSTR lpszProxy;
    LPCWSTR lpszProxyBypass;
} INTERNET_PROXY_INFO, *LPINTERNET_PROXY_INFO;
DEVICE_LAYOUT_ASSERT(sizeof(INTERNET_PROXY_INFO) == 12);

// Errors.
#define INTERNET_ERROR_BASE 12000
#define ERROR_INTERNET_TIMEOUT 12002L
#define ERROR_INTERNET_INTERNAL_ERROR 12004L
#define ERROR_INTERNET_INVALID_URL 12005L
#define ERROR_INTERNET_UNRECOGNIZED_SCHEME 12006L
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007L
#define ERROR_INTERNET_INVALID_OPTION 12009L
#define ERROR_INTERNET_INCORRECT_PASSWORD 12014L
#define ERROR_INTERNET_OPERATION_CANCELLED 12017L
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018L
#define ERROR_INTERNET_INCORRECT_HANDLE_STATE 12019L
#define ERROR_INTERNET_CANNOT_CONNECT 12029L
#define ERROR_INTERNET_CONNECTION_ABORTED 12030L
#define ERROR_INTERNET_CONNECTION_RESET 12031L
#define ERROR_INTERNET_FORCE_RETRY 12032L
#define ERROR_INTERNET_SEC_CERT_DATE_INVALID 12037L
#define ERROR_INTERNET_SEC_CERT_CN_INVALID 12038L
#define ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR 12040L
#define ERROR_INTERNET_INVALID_CA 12045L
#define ERROR_INTERNET_SEC_CERT_ERRORS 12055L
#define ERROR_HTTP_HEADER_NOT_FOUND 12150L
#define ERROR_HTTP_INVALID_SERVER_RESPONSE 12152L
#define ERROR_HTTP_INVALID_QUERY_REQUEST 12154L
#define ERROR_HTTP_REDIRECT_FAILED 12156L
#define ERROR_HTTP_HEADER_ALREADY_EXISTS 12155L
#define ERROR_INTERNET_SEC_INVALID_CERT 12169L

// Status values of the callback.
#define INTERNET_STATUS_RESOLVING_NAME 10
#define INTERNET_STATUS_NAME_RESOLVED 11
#define INTERNET_STATUS_CONNECTING_TO_SERVER 20
#define INTERNET_STATUS_CONNECTED_TO_SERVER 21
#define INTERNET_STATUS_SENDING_REQUEST 30
#define INTERNET_STATUS_REQUEST_SENT 31
#define INTERNET_STATUS_RECEIVING_RESPONSE 40
#define INTERNET_STATUS_RESPONSE_RECEIVED 41
#define INTERNET_STATUS_CTL_RESPONSE_RECEIVED 42
#define INTERNET_STATUS_PREFETCH 43
#define INTERNET_STATUS_CLOSING_CONNECTION 50
#define INTERNET_STATUS_CONNECTION_CLOSED 51
#define INTERNET_STATUS_HANDLE_CREATED 60
#define INTERNET_STATUS_HANDLE_CLOSING 70
#define INTERNET_STATUS_DETECTING_PROXY 80
#define INTERNET_STATUS_REQUEST_COMPLETE 100
#define INTERNET_STATUS_REDIRECT 110
#define INTERNET_STATUS_INTERMEDIATE_RESPONSE 120
#define INTERNET_STATUS_USER_INPUT_REQUIRED 140
#define INTERNET_STATUS_STATE_CHANGE 200
#define INTERNET_STATUS_COOKIE_SENT 320
#define INTERNET_STATUS_COOKIE_RECEIVED 321
#define INTERNET_STATUS_PRIVACY_IMPACTED 324

// What HANDLE_CREATED and REQUEST_COMPLETE carry: the handle (or TRUE / FALSE)
// and the error.
typedef struct {
    DWORD_PTR dwResult;
    DWORD dwError;
} INTERNET_ASYNC_RESULT, *LPINTERNET_ASYNC_RESULT;

typedef void(CALLBACK* INTERNET_STATUS_CALLBACK)(HINTERNET hInternet, DWORD_PTR dwContext, DWORD dwInternetStatus,
                                                 LPVOID lpvStatusInformation, DWORD dwStatusInformationLength);
typedef INTERNET_STATUS_CALLBACK* LPINTERNET_STATUS_CALLBACK;
#define INTERNET_INVALID_STATUS_CALLBACK ((INTERNET_STATUS_CALLBACK)(-1L))

// URL parts.
typedef enum {
    INTERNET_SCHEME_UNKNOWN = -1,
    INTERNET_SCHEME_DEFAULT = 0,
    INTERNET_SCHEME_HTTP = 3,
    INTERNET_SCHEME_HTTPS = 4,
} INTERNET_SCHEME;

typedef struct {
    DWORD dwStructSize;
    LPWSTR lpszScheme;
    DWORD dwSchemeLength;
    INTERNET_SCHEME nScheme;
    LPWSTR lpszHostName;
    DWORD dwHostNameLength;
    INTERNET_PORT nPort;
    LPWSTR lpszUserName;
    DWORD dwUserNameLength;
    LPWSTR lpszPassword;
    DWORD dwPasswordLength;
    LPWSTR lpszUrlPath;
    DWORD dwUrlPathLength;
    LPWSTR lpszExtraInfo;
    DWORD dwExtraInfoLength;
} URL_COMPONENTSW, *LPURL_COMPONENTSW;

// HttpQueryInfoW levels and modifiers.
#define HTTP_QUERY_CONTENT_TYPE 1
#define HTTP_QUERY_CONTENT_LENGTH 5
#define HTTP_QUERY_STATUS_CODE 19
#define HTTP_QUERY_STATUS_TEXT 20
#define HTTP_QUERY_RAW_HEADERS_CRLF 22
#define HTTP_QUERY_LOCATION 33
#define HTTP_QUERY_WWW_AUTHENTICATE 40
#define HTTP_QUERY_PROXY_AUTHENTICATE 41
#define HTTP_QUERY_FLAG_NUMBER 0x20000000
#define HTTP_QUERY_MODIFIER_FLAGS_MASK 0xF0000000
#define HTTP_QUERY_HEADER_MASK 0x0000FFFF

// HttpAddRequestHeadersW modifiers.
#define HTTP_ADDREQ_FLAG_ADD_IF_NEW 0x10000000
#define HTTP_ADDREQ_FLAG_ADD 0x20000000
#define HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA 0x40000000
#define HTTP_ADDREQ_FLAG_REPLACE 0x80000000

// InternetCanonicalizeUrlW flags.
#define ICU_NO_ENCODE 0x20000000
#define ICU_DECODE 0x10000000

// What HttpSendRequestExW and HttpEndRequestW take (headers and body are
// given through HttpAddRequestHeadersW and InternetWriteFile here).
typedef struct _INTERNET_BUFFERSW {
    DWORD dwStructSize;
    struct _INTERNET_BUFFERSW* Next;
    LPCWSTR lpcszHeader;
    DWORD dwHeadersLength;
    DWORD dwHeadersTotal;
    LPVOID lpvBuffer;
    DWORD dwBufferLength;
    DWORD dwBufferTotal;
    DWORD dwOffsetLow;
    DWORD dwOffsetHigh;
} INTERNET_BUFFERSW, *LPINTERNET_BUFFERSW;
DEVICE_LAYOUT_ASSERT(sizeof(INTERNET_BUFFERSW) == 40);

// InternetErrorDlg flags.
#define FLAGS_ERROR_UI_FILTER_FOR_ERRORS 0x01
#define FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS 0x02
#define FLAGS_ERROR_UI_FLAGS_GENERATE_DATA 0x04
#define FLAGS_ERROR_UI_FLAGS_NO_UI 0x08

HINTERNET WINAPI InternetOpenW(LPCWSTR lpszAgent, DWORD dwAccessType, LPCWSTR lpszProxy, LPCWSTR lpszProxyBypass,
                               DWORD dwFlags);
// Options 2, 3, 5 and 6 are DWORDs (milliseconds, or a count) of a session,
// connect or request handle; new handles take their parent's values.
// INTERNET_OPTION_PROXY: a buffer too small (or NULL) fails with
// ERROR_INSUFFICIENT_BUFFER and gives the size needed; the strings follow
// the INTERNET_PROXY_INFO in the caller's buffer.
BOOL WINAPI InternetQueryOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, LPDWORD lpdwBufferLength);
BOOL WINAPI InternetSetOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength);
// Closes the handle and every handle made under it; a thread blocked on it
// returns with ERROR_INTERNET_OPERATION_CANCELLED. Once it returns, the
// status callback is no longer running for these handles on other threads.
BOOL WINAPI InternetCloseHandle(HINTERNET hInternet);

// The callback of the handle; handles made later under it inherit it.
// Answers the previous one (NULL for none) or INTERNET_INVALID_STATUS_CALLBACK.
INTERNET_STATUS_CALLBACK WINAPI InternetSetStatusCallbackW(HINTERNET hInternet,
                                                           INTERNET_STATUS_CALLBACK lpfnInternetCallback);
// A GET of an http or https URL; the headers (CR LF separated, length -1 for
// a terminated text) are added to the request.
HINTERNET WINAPI InternetOpenUrlW(HINTERNET hInternet, LPCWSTR lpszUrl, LPCWSTR lpszHeaders, DWORD dwHeadersLength,
                                  DWORD dwFlags, DWORD_PTR dwContext);
// Without an extra-information buffer (NULL, length 0) the query and
// fragment stay in the path.
BOOL WINAPI InternetCrackUrlW(LPCWSTR lpszUrl, DWORD dwUrlLength, DWORD dwFlags, LPURL_COMPONENTSW lpUrlComponents);
HINTERNET WINAPI InternetConnectW(HINTERNET hInternet, LPCWSTR lpszServerName, INTERNET_PORT nServerPort,
                                  LPCWSTR lpszUserName, LPCWSTR lpszPassword, DWORD dwService, DWORD dwFlags,
                                  DWORD_PTR dwContext);
// Without INTERNET_FLAG_NO_AUTO_REDIRECT a redirect is followed, else the 3xx
// is the response.
HINTERNET WINAPI HttpOpenRequestW(HINTERNET hConnect, LPCWSTR lpszVerb, LPCWSTR lpszObjectName, LPCWSTR lpszVersion,
                                  LPCWSTR lpszReferrer, LPCWSTR* lplpszAcceptTypes, DWORD dwFlags,
                                  DWORD_PTR dwContext);
BOOL WINAPI HttpSendRequestW(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                             DWORD dwOptionalLength);
// Numbers (HTTP_QUERY_FLAG_NUMBER) are DWORDs; texts are wide and the sizes
// are in bytes. lpdwIndex picks among repeated headers and is advanced.
BOOL WINAPI HttpQueryInfoW(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer, LPDWORD lpdwBufferLength,
                           LPDWORD lpdwIndex);
// TRUE with 0 bytes at the end of the body; when the body was cut short the
// last error is then ERROR_INTERNET_CONNECTION_ABORTED.
BOOL WINAPI InternetReadFile(HINTERNET hFile, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                             LPDWORD lpdwNumberOfBytesRead);
// The credential dialog for a 401 or 407 response (title "Enter Network
// Password", user name edit 1001, password edit 1002, OK and Cancel): OK keeps
// the credentials for the request's server (or its proxy) in the session and
// answers ERROR_INTERNET_FORCE_RETRY; Cancel answers ERROR_CANCELLED. Other
// errors answer ERROR_SUCCESS without a dialog.
DWORD WINAPI InternetErrorDlg(HWND hWnd, HINTERNET hRequest, DWORD dwError, DWORD dwFlags, LPVOID* lppvData);

// Header lines (CR LF separated; length -1 for a terminated text) kept on
// the request and sent with each of its sendings. A line without a colon
// fails with ERROR_INVALID_PARAMETER and adds nothing. Modifiers: ADD (or
// none), ADD_IF_NEW (ERROR_HTTP_HEADER_ALREADY_EXISTS when the name is
// there), COALESCE_WITH_COMMA (a name already there gets ", value"), REPLACE
// (an empty value removes the header).
BOOL WINAPI HttpAddRequestHeadersW(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength,
                                   DWORD dwModifiers);
// A sending whose body is written afterwards: HttpSendRequestExW opens it
// (buffers in and out must be NULL), InternetWriteFile adds body bytes and
// HttpEndRequestW sends the request with the whole body (Content-Length) and
// waits for the response head as HttpSendRequestW does.
BOOL WINAPI HttpSendRequestExW(HINTERNET hRequest, LPINTERNET_BUFFERSW lpBuffersIn,
                               LPINTERNET_BUFFERSW lpBuffersOut, DWORD dwFlags, DWORD_PTR dwContext);
BOOL WINAPI InternetWriteFile(HINTERNET hFile, LPCVOID lpBuffer, DWORD dwNumberOfBytesToWrite,
                              LPDWORD lpdwNumberOfBytesWritten);
BOOL WINAPI HttpEndRequestW(HINTERNET hRequest, LPINTERNET_BUFFERSW lpBuffersOut, DWORD dwFlags,
                            DWORD_PTR dwContext);
// Body bytes that a read can take now, without waiting for more (0 when none
// has arrived yet or the body has ended).
BOOL WINAPI InternetQueryDataAvailable(HINTERNET hFile, LPDWORD lpdwNumberOfBytesAvailable, DWORD dwFlags,
                                       DWORD_PTR dwContext);
// The URL with unsafe characters (controls, blanks, non-ASCII, " < > \ ^ `
// { | }) after the host percent-encoded; escapes already there are kept
// (ICU_DECODE is not provided). ICU_NO_ENCODE copies the URL as it is. The
// length is in characters: a buffer too small fails with
// ERROR_INSUFFICIENT_BUFFER and gives the length needed with the terminator;
// on success it is the length without.
BOOL WINAPI InternetCanonicalizeUrlW(LPCWSTR lpszUrl, LPWSTR lpszBuffer, LPDWORD lpdwBufferLength, DWORD dwFlags);

// There is no URL cache: FALSE with ERROR_FILE_NOT_FOUND for any URL (so
// nothing cached can stand in for a fresh download).
BOOL WINAPI DeleteUrlCacheEntryW(LPCWSTR lpszUrlName);
