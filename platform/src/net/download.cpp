/*
 * Configures a libcurl transfer, translates its outcome into an HRESULT and stores the finished
 * body on disk. The caller runs the transfer between these steps and passes in the curl code and
 * HTTP status.
 */
#include "net/download.h"

#include <fileapi.h>
#include <handleapi.h>
#include <urlmon.h>
#include <wininet.h>

#include <algorithm>
#include <mutex>

namespace platform::net {

namespace {

constexpr long kConnectTimeoutSeconds = 30;
// A transfer that moves no byte for this long has stalled.
constexpr long kStallSeconds = 60;

}  // namespace

void InitCurlOnce()
{
    static std::once_flag once;
    // Threads that arrive during the first call wait until it has finished.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void SetDownloadOptions(CURL* curl, const char* url, char* errorBuffer)
{
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for time-outs, which is unsafe with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // Under 1 byte per second for 60 seconds ends the transfer as timed out; a slow but moving one
    // has no total limit.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
}

HRESULT DownloadResult(CURLcode code, long status)
{
    switch (code) {
    case CURLE_OK: break;
    case CURLE_URL_MALFORMAT: return INET_E_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL: return INET_E_UNKNOWN_PROTOCOL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return INET_E_RESOURCE_NOT_FOUND;
    case CURLE_COULDNT_CONNECT: return INET_E_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return INET_E_CONNECTION_TIMEOUT;
    case CURLE_OUT_OF_MEMORY: return E_OUTOFMEMORY;
    default: return INET_E_DOWNLOAD_FAILURE;  // cut short, bad answer, ...
    }
    // libcurl reports CURLE_OK for an HTTP error answer too, so the status is judged separately.
    if (status == 404 || status == 410)
        return INET_E_RESOURCE_NOT_FOUND;
    if (status < 200 || status > 299)
        return INET_E_DOWNLOAD_FAILURE;
    return S_OK;
}

HRESULT WriteWholeFile(LPCWSTR fileName, const std::vector<char>& body)
{
    HANDLE file = CreateFileW(fileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(GetLastError());
    size_t offset = 0;
    DWORD error = ERROR_SUCCESS;
    while (offset < body.size()) {
        DWORD written = 0;
        // Writes go out in pieces of at most 1 MiB: a 2.5 MiB body takes at least three. An empty
        // body skips the loop and leaves an empty file.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(body.size() - offset, 1u << 20));
        // A write that succeeds with 0 bytes counts as a failure, else the loop would never end.
        if (!WriteFile(file, body.data() + offset, chunk, &written, nullptr) || written == 0) {
            error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
            break;
        }
        offset += written;
    }
    // The file was opened without sharing, so it must be closed before it can be deleted.
    CloseHandle(file);
    if (error != ERROR_SUCCESS) {
        DeleteFileW(fileName);
        return HRESULT_FROM_WIN32(error);
    }
    return S_OK;
}

}  // namespace platform::net
