// What the URL monikers and the browser's download path share: the libcurl
// options of one download of a device, the URL-moniker results of its
// outcome, and the write of a finished body into a device file.
#pragma once

#include <windef.h>

#include <curl/curl.h>

#include <cstddef>
#include <vector>

namespace platform::net {

// The body is held in memory until it is complete; a server that sends more
// than any suite file could need is cut off rather than exhausting the
// process.
constexpr size_t kLongestDownload = 64u * 1024 * 1024;

// Initialises libcurl once per process.
void InitCurlOnce();

// http:// only (redirects too, at most 10), no signals, a connect time-out
// and a stall time-out, libcurl's error text into `errorBuffer`
// (CURL_ERROR_SIZE). The caller adds the body's writer and the device's
// network rules.
void SetDownloadOptions(CURL* curl, const char* url, char* errorBuffer);

// S_OK for a transfer that ended well with a 2xx answer, else the
// URL-moniker result: INET_E_INVALID_URL, INET_E_UNKNOWN_PROTOCOL,
// INET_E_RESOURCE_NOT_FOUND (no such host, 404, 410),
// INET_E_CANNOT_CONNECT, INET_E_CONNECTION_TIMEOUT, E_OUTOFMEMORY,
// INET_E_DOWNLOAD_FAILURE (anything else).
HRESULT DownloadResult(CURLcode code, long status);

// Writes the whole body into the device file (replacing it); a write that
// fails on the way removes the file, so no half file stands for a download.
HRESULT WriteWholeFile(LPCWSTR fileName, const std::vector<char>& body);

}  // namespace platform::net
