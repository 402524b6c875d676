// libcurl, loaded when the first of its functions is called instead of when
// the program starts. With its own dependencies (Kerberos, LDAP, SSH, RTMP,
// GnuTLS and more) it is a third of the libraries a program would load at
// every start, and most starts (a MIDlet's, the manager's suite list, the
// device tool's) never fetch anything. The functions the platform calls are
// defined here under libcurl's own names and pass each call on.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#undef curl_easy_setopt
#undef curl_easy_getinfo

#include "core/trace.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdarg>
#include <thread>

namespace {

constexpr const char* kLibrary = "libcurl.so.4";

void* Library()
{
    static void* const handle = [] {
        void* loaded = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!loaded) {
            const char* why = dlerror();
            platform::core::TraceLine("libcurl cannot be loaded (%s): no transfers", why ? why : kLibrary);
        }
        return loaded;
    }();
    return handle;
}

template <typename Function>
Function Find(const char* name)
{
    void* library = Library();
    void* found = library ? dlsym(library, name) : nullptr;
    if (library && !found)
        platform::core::TraceLine("%s has no %s", kLibrary, name);
    return reinterpret_cast<Function>(found);
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags)
{
    static const auto call = Find<CURLcode (*)(long)>("curl_global_init");
    return call ? call(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void)
{
    static const auto call = Find<CURL* (*)()>("curl_easy_init");
    return call ? call() : nullptr;
}

// The value after the option is a long, a pointer, a function or a
// curl_off_t, as the option's number range says; it is passed on as it came.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...)
{
    static const auto call = Find<CURLcode (*)(CURL*, CURLoption, ...)>("curl_easy_setopt");
    if (!call)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = call(curl, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = call(curl, option, va_arg(args, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        result = call(curl, option, va_arg(args, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = call(curl, option, va_arg(args, curl_off_t));
    else
        result = call(curl, option, va_arg(args, void*));
    va_end(args);
    return result;
}

// Every kind of information is answered through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...)
{
    static const auto call = Find<CURLcode (*)(CURL*, CURLINFO, ...)>("curl_easy_getinfo");
    if (!call)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* answer = va_arg(args, void*);
    va_end(args);
    return call(curl, info, answer);
}

CURLcode curl_easy_perform(CURL* curl)
{
    static const auto call = Find<CURLcode (*)(CURL*)>("curl_easy_perform");
    return call ? call(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl)
{
    static const auto call = Find<void (*)(CURL*)>("curl_easy_cleanup");
    if (call)
        call(curl);
}

const char* curl_easy_strerror(CURLcode code)
{
    static const auto call = Find<const char* (*)(CURLcode)>("curl_easy_strerror");
    return call ? call(code) : "libcurl is not available";
}

CURLcode curl_easy_pause(CURL* curl, int bitmask)
{
    static const auto call = Find<CURLcode (*)(CURL*, int)>("curl_easy_pause");
    return call ? call(curl, bitmask) : CURLE_FAILED_INIT;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
    static const auto call = Find<curl_slist* (*)(curl_slist*, const char*)>("curl_slist_append");
    return call ? call(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list)
{
    static const auto call = Find<void (*)(curl_slist*)>("curl_slist_free_all");
    if (call)
        call(list);
}

void curl_free(void* p)
{
    static const auto call = Find<void (*)(void*)>("curl_free");
    if (call)
        call(p);
}

CURLU* curl_url(void)
{
    static const auto call = Find<CURLU* (*)()>("curl_url");
    return call ? call() : nullptr;
}

void curl_url_cleanup(CURLU* url)
{
    static const auto call = Find<void (*)(CURLU*)>("curl_url_cleanup");
    if (call)
        call(url);
}

CURLUcode curl_url_get(CURLU* url, CURLUPart what, char** part, unsigned int flags)
{
    static const auto call = Find<CURLUcode (*)(CURLU*, CURLUPart, char**, unsigned int)>("curl_url_get");
    return call ? call(url, what, part, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_set(CURLU* url, CURLUPart what, const char* part, unsigned int flags)
{
    static const auto call = Find<CURLUcode (*)(CURLU*, CURLUPart, const char*, unsigned int)>("curl_url_set");
    return call ? call(url, what, part, flags) : CURLUE_BAD_HANDLE;
}

CURLM* curl_multi_init(void)
{
    static const auto call = Find<CURLM* (*)()>("curl_multi_init");
    return call ? call() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl)
{
    static const auto call = Find<CURLMcode (*)(CURLM*, CURL*)>("curl_multi_add_handle");
    return call ? call(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl)
{
    static const auto call = Find<CURLMcode (*)(CURLM*, CURL*)>("curl_multi_remove_handle");
    return call ? call(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running)
{
    static const auto call = Find<CURLMcode (*)(CURLM*, int*)>("curl_multi_perform");
    return call ? call(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeoutMs, int* ready)
{
    static const auto call = Find<CURLMcode (*)(CURLM*, curl_waitfd*, unsigned int, int, int*)>("curl_multi_poll");
    if (call)
        return call(multi, extra, count, timeoutMs, ready);
    // Nothing can become ready; a loop around the poll still waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_wakeup(CURLM* multi)
{
    static const auto call = Find<CURLMcode (*)(CURLM*)>("curl_multi_wakeup");
    return call ? call(multi) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued)
{
    static const auto call = Find<CURLMsg* (*)(CURLM*, int*)>("curl_multi_info_read");
    return call ? call(multi, queued) : nullptr;
}

}  // extern "C"
