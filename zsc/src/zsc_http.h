// What the HTTP engine and the HTTPS security information share: the request
// resources of the engine and the security-information record a finished
// HTTPS request carries.
#pragma once

#include <wininet.h>

#include <cstdint>
#include <mutex>
#include <string>

// What the security getters answer about an HTTPS request: taken from the
// TLS connection that carried the request, or the fallback values when it
// showed no certificate.
struct HttpSecurityInfo {
    char type[8];  // "X.509", "PKCS#7" or "N/A"
    int32_t version;
    uint8_t serialLength;
    uint8_t serial[32];  // most significant byte first
    char* subject;       // UTF-8, owned
    char* issuer;        // UTF-8, owned
    char sigAlgName[20];
    char notBefore[20];
    uint32_t notBeforeFormat;  // 0 two-digit year, 1 four-digit year
    char notAfter[20];
    uint32_t notAfterFormat;
    char16_t* cipherSuite;  // terminated, owned; empty when not known
    int32_t protocol;       // 0 SSL, 1 TLS
};

// Frees the record and its three texts (null is ignored).
void HttpSecurityInfo_free(HttpSecurityInfo* info);

// Fills a new record for the finished request: 0, or a value above 0 (the
// error value of the engine's error event) when it could not be made.
int lHttpReadCert(HINTERNET request, HttpSecurityInfo** out);

// The record of an open request, found under the engine's lock and handed to
// use while that lock is held; -1 when there is none (traced as the getters
// of the security information trace it).
int ZscHttp_withSecurityInfo(int handle, int (*use)(const HttpSecurityInfo& info, void* context), void* context);

// The request handle of an open request, for the certificate option query;
// null when there is none.
HINTERNET ZscHttp_requestHandle(int handle);
