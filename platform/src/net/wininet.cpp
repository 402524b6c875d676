// WinInet session handles, the proxy query and the (absent) URL cache.
#include <wininet.h>

#include "core/device_root.h"
#include "core/fault.h"
#include "core/trace.h"
#include "core/utf.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace {

struct Session {
    DWORD accessType;
    std::u16string proxy;
    std::u16string bypass;
    DWORD flags;
};

struct SessionTable {
    std::mutex lock;
    std::map<UINT_PTR, Session> sessions;
    UINT_PTR next = 0x00CC0004;
};

SessionTable& Sessions()
{
    static auto* table = new SessionTable();
    return *table;
}

std::u16string Text(LPCWSTR s)
{
    return s ? std::u16string(s) : std::u16string();
}

struct ProxySetting {
    DWORD accessType = INTERNET_OPEN_TYPE_DIRECT;
    std::u16string proxy;
    std::u16string bypass;
};

// The device's own setting, as a preconfigured session sees it.
ProxySetting DeviceProxy()
{
    ProxySetting p;
    p.proxy = platform::core::FromUtf8(platform::device::ProfileString("wininet.proxy", ""));
    if (p.proxy.empty())
        return p;
    p.accessType = INTERNET_OPEN_TYPE_PROXY;
    p.bypass = platform::core::FromUtf8(platform::device::ProfileString("wininet.proxy_bypass", ""));
    return p;
}

}  // namespace

HINTERNET WINAPI InternetOpenW(LPCWSTR lpszAgent, DWORD dwAccessType, LPCWSTR lpszProxy, LPCWSTR lpszProxyBypass,
                               DWORD dwFlags)
{
    if (dwFlags & ~static_cast<DWORD>(INTERNET_FLAG_ASYNC)) {
        char detail[32];
        std::snprintf(detail, sizeof(detail), "flags 0x%lX", dwFlags);
        platform::core::TraceUnsupported("InternetOpenW", detail);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Session session{dwAccessType, {}, {}, dwFlags};
    switch (dwAccessType) {
    case INTERNET_OPEN_TYPE_PRECONFIG:
    case INTERNET_OPEN_TYPE_DIRECT: break;
    case INTERNET_OPEN_TYPE_PROXY:
        session.proxy = Text(lpszProxy);
        session.bypass = Text(lpszProxyBypass);
        if (session.proxy.empty()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        break;
    default: {
        char detail[32];
        std::snprintf(detail, sizeof(detail), "access type %lu", dwAccessType);
        platform::core::TraceUnsupported("InternetOpenW", detail);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    }
    SessionTable& t = Sessions();
    std::lock_guard<std::mutex> guard(t.lock);
    UINT_PTR value = t.next;
    t.next += 4;
    t.sessions[value] = std::move(session);
    return reinterpret_cast<HINTERNET>(value);
}

BOOL WINAPI InternetQueryOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, LPDWORD lpdwBufferLength)
{
    if (dwOption != INTERNET_OPTION_PROXY) {
        char detail[32];
        std::snprintf(detail, sizeof(detail), "option %lu", dwOption);
        platform::core::TraceUnsupported("InternetQueryOptionW", detail);
        SetLastError(ERROR_INTERNET_INVALID_OPTION);
        return FALSE;
    }
    if (!lpdwBufferLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (platform::core::ShouldFail("InternetQueryOptionW")) {
        SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
        return FALSE;
    }
    ProxySetting setting;
    if (!hInternet) {
        setting = DeviceProxy();
    } else {
        SessionTable& t = Sessions();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.sessions.find(reinterpret_cast<UINT_PTR>(hInternet));
        if (it == t.sessions.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (it->second.accessType == INTERNET_OPEN_TYPE_PROXY) {
            setting.accessType = INTERNET_OPEN_TYPE_PROXY;
            setting.proxy = it->second.proxy;
            setting.bypass = it->second.bypass;
        } else if (it->second.accessType == INTERNET_OPEN_TYPE_PRECONFIG) {
            setting = DeviceProxy();
        }
    }
    // The strings follow the record in the caller's buffer; a direct
    // setting has none.
    bool hasProxy = setting.accessType == INTERNET_OPEN_TYPE_PROXY;
    DWORD need = sizeof(INTERNET_PROXY_INFO);
    if (hasProxy)
        need += static_cast<DWORD>((setting.proxy.size() + 1 + setting.bypass.size() + 1) * sizeof(WCHAR));
    if (!lpBuffer || *lpdwBufferLength < need) {
        *lpdwBufferLength = need;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* info = static_cast<INTERNET_PROXY_INFO*>(lpBuffer);
    info->dwAccessType = setting.accessType;
    info->lpszProxy = nullptr;
    info->lpszProxyBypass = nullptr;
    if (hasProxy) {
        auto* text = reinterpret_cast<WCHAR*>(static_cast<BYTE*>(lpBuffer) + sizeof(INTERNET_PROXY_INFO));
        std::memcpy(text, setting.proxy.c_str(), (setting.proxy.size() + 1) * sizeof(WCHAR));
        info->lpszProxy = text;
        text += setting.proxy.size() + 1;
        std::memcpy(text, setting.bypass.c_str(), (setting.bypass.size() + 1) * sizeof(WCHAR));
        info->lpszProxyBypass = text;
    }
    *lpdwBufferLength = need;
    return TRUE;
}

BOOL WINAPI InternetCloseHandle(HINTERNET hInternet)
{
    SessionTable& t = Sessions();
    std::lock_guard<std::mutex> guard(t.lock);
    if (t.sessions.erase(reinterpret_cast<UINT_PTR>(hInternet)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DeleteUrlCacheEntryW(LPCWSTR lpszUrlName)
{
    if (!lpszUrlName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // There is no cache, so no entry is ever found.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}
