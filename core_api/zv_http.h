// HTTP and HTTPS requests of the porting layer: each open request is a
// WinInet request worked by one thread of a fixed pool. Each entry point
// stores its arguments, hands one operation to the request's worker and
// returns at once; the worker reports the outcome through KmNotifyHttpEvent
// with the user data given at the open. The caller reads the raw response,
// status line and header lines first, then the body, and parses it itself;
// a chunked body (other than application/octet-stream) arrives framed in
// chunks again, since WinInet removes the coding but keeps its header.
#pragma once

#include <cstdint>
#include <windef.h>

// Events the worker reports (the event's value in brackets).
enum : int32_t {
    ZV_HTTP_EVENT_ERROR = 0,                  // [the error value, ZV_HTTP_ERROR_*]
    ZV_HTTP_EVENT_OPENED = 1,                 // [0]
    ZV_HTTP_EVENT_ESTABLISH_SSL_SESSION = 2,  // [0] an HTTPS request without body was sent
    ZV_HTTP_EVENT_HEADERS_ADDED = 3,          // [0]
    ZV_HTTP_EVENT_BODY_WRITTEN = 4,           // [bytes written]
    ZV_HTTP_EVENT_FLUSHED = 5,                // [0]
    ZV_HTTP_EVENT_FINISHED = 6,               // request sent, response available [0]
    ZV_HTTP_EVENT_READ = 7,                   // [bytes placed in the buffer, 0 at the end]
    ZV_HTTP_EVENT_CLOSED = 8,                 // [0]
};

// Values of the error event: 100 plus the Java certificate exception's
// reason for certificate errors.
enum : int32_t {
    ZV_HTTP_ERROR_TIMEOUT = 1,
    ZV_HTTP_ERROR_CERT_BAD_EXTENSIONS = 101,
    ZV_HTTP_ERROR_CERT_EXPIRED = 103,
    ZV_HTTP_ERROR_CERT_NOT_YET_VALID = 106,
    ZV_HTTP_ERROR_CERT_SITENAME_MISMATCH = 107,
    ZV_HTTP_ERROR_CERT_UNRECOGNIZED_ISSUER = 108,
    ZV_HTTP_ERROR_CERT_VERIFICATION_FAILED = 114,
    ZV_HTTP_ERROR_OTHER = 10000,
};

enum : int { ZV_HTTP_METHOD_GET = 1, ZV_HTTP_METHOD_HEAD = 2, ZV_HTTP_METHOD_POST = 3 };

// One request header in the caller's memory (narrow texts with lengths).
struct ZvHttpHeaderEntry {
    const char* name;
    uint32_t nameLength;
    const char* value;
    uint32_t valueLength;
};
DEVICE_LAYOUT_ASSERT(sizeof(ZvHttpHeaderEntry) == 16);

// Opens a request for an http or https URL (length bytes, no NUL needed).
// The request handle, or -1 for a null or refused URL (controls or blanks),
// an unknown method or when all request slots are in use. Reports
// ZV_HTTP_EVENT_OPENED.
int ZvHttpOpen(const char* url, int length, int method, int32_t userData);
// Adds the headers (entries with an empty value are skipped; a repeated
// name is merged with a comma). Allowed after the open, headers or a read:
// 0, or -1. The entries stay the caller's until ZV_HTTP_EVENT_HEADERS_ADDED.
int ZvHttpSendHeader(int handle, const ZvHttpHeaderEntry* entries, int count);
// Writes body bytes (after headers or another write): 0 / -1;
// ZV_HTTP_EVENT_BODY_WRITTEN follows.
int ZvHttpWriteBody(int handle, const void* data, int length);
// Reports ZV_HTTP_EVENT_FLUSHED at once: 0 / -1.
int ZvHttpFlush(int handle);
// Sends the request and waits for the response head: 0, or -1 for an
// unknown handle or a wrong state. Reports ZV_HTTP_EVENT_FINISHED, or
// ZV_HTTP_EVENT_ERROR.
int ZvHttpFinishRequest(int handle);
// Reads up to size bytes of the response (head first) into buffer, which
// must stay valid until the event: 0, or -1. Reports ZV_HTTP_EVENT_READ with
// the count, 0 at the end.
int ZvHttpRead(int handle, void* buffer, int size);
// Bytes readable now without waiting (unread head bytes, then body bytes
// that have arrived), or -1.
int ZvHttpGetAvailable(int handle);
// Closes the request (waking a worker blocked in its transfer) and frees its
// handle: 0, or -1 for an unknown handle. Reports ZV_HTTP_EVENT_CLOSED.
int ZvHttpClose(int handle);
// Ends every request and worker at the end of a MIDlet run; the next open
// starts the engine afresh.
void HTTP_Module_Uninit();

// ---- Security information of an HTTPS request (after its finish) --------------------------
// Texts come from the TLS connection that carried the request, or fallback
// values when it showed no certificate. Getters that fill a buffer answer
// the needed length for a null buffer; -1 for an unknown handle, a request
// without security information or a buffer too small.

// 0 SSL, 1 TLS.
int ZvSecurityInfoGetProtocol(int handle);
// The cipher-suite name (no terminator needed): length for a null buffer,
// else 0 (terminated when room remains).
int ZvSecurityInfoGetCipherSuite(int handle, char16_t* buffer, int size);
int ZvServerCertGetType(int handle, char16_t* buffer, int size);
int ZvServerCertGetSubject(int handle, char16_t* buffer, int size);
int ZvServerCertGetIssuer(int handle, char16_t* buffer, int size);
int ZvServerCertGetSigAlgName(int handle, char16_t* buffer, int size);
// The certificate's version (1-3), -1 when the request has no certificate.
int ZvServerCertGetVersion(int handle);
// The validity time as text (no terminator) and its format (0 two-digit
// year, 1 four-digit year): the length for a null buffer, else 0.
int ZvServerCertGetNotBefore(int handle, char* buffer, int size, int* format);
int ZvServerCertGetNotAfter(int handle, char* buffer, int size, int* format);
// Serial-number bytes, most significant first: the count for a null buffer,
// else 0 (the rest of the buffer cleared).
int ZvServerCertGetSerialNumber(int handle, uint8_t* buffer, int size);
