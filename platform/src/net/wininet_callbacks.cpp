// WinInet's status callbacks: a completion found under the table lock is
// indicated once the lock is let go, and a handle's close waits for the
// callbacks of that handle running on other threads.
#include <wininet.h>

#include "net/wininet_internal.h"

#include <algorithm>

namespace platform::net::wininet {

// Calls the handle's callback outside the lock; the handle's close waits
// for it to return.
void Indicate(const Completion& c)
{
    Table& t = Handles();
    INTERNET_STATUS_CALLBACK callback;
    DWORD_PTR context;
    std::shared_ptr<Handle> h;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.handles.find(c.handle);
        if (it == t.handles.end() || !it->second->callback || !it->second->context)
            return;
        h = it->second;
        callback = h->callback;
        context = h->context;
        h->inCallback.push_back(std::this_thread::get_id());
    }
    INTERNET_ASYNC_RESULT result = c.result;
    callback(reinterpret_cast<HINTERNET>(c.handle), context, c.status, &result, sizeof(result));
    // The record is struck from the handle itself: one closed meanwhile is no
    // longer in the table, and its closing thread waits for exactly this.
    std::lock_guard<std::mutex> guard(t.lock);
    auto self = std::find(h->inCallback.begin(), h->inCallback.end(), std::this_thread::get_id());
    if (self != h->inCallback.end())
        h->inCallback.erase(self);
    t.changed.notify_all();
}

void CompleteOpenLocked(Transfer& t, std::vector<Completion>& out)
{
    if (!t.openPending)
        return;
    t.openPending = false;
    if (t.error)
        out.push_back({t.handle, INTERNET_STATUS_REQUEST_COMPLETE, {0, t.error}});
    else
        out.push_back({t.handle, INTERNET_STATUS_REQUEST_COMPLETE, {t.completeResult, 0}});
}

std::vector<Completion>& Deferred()
{
    static auto* deferred = new std::vector<Completion>();
    return *deferred;
}

void IndicateCreated(UINT_PTR value)
{
    Indicate({value, INTERNET_STATUS_HANDLE_CREATED, {value, 0}});
}

}  // namespace platform::net::wininet

using namespace platform::net::wininet;

INTERNET_STATUS_CALLBACK WINAPI InternetSetStatusCallbackW(HINTERNET hInternet,
                                                           INTERNET_STATUS_CALLBACK lpfnInternetCallback)
{
    Table& t = Handles();
    std::lock_guard<std::mutex> guard(t.lock);
    std::shared_ptr<Handle> h = FindLocked(hInternet);
    if (!h)
        return INTERNET_INVALID_STATUS_CALLBACK;
    INTERNET_STATUS_CALLBACK previous = h->callback;
    h->callback = lpfnInternetCallback;
    return previous;
}
