#include "zv_device.h"

#include "utils/trace_log.h"

#include <deque>
#include <mutex>

namespace {

struct PendingRequests {
    std::mutex lock;
    std::deque<std::u16string> urls;
};

PendingRequests& Pending()
{
    static PendingRequests pending;
    return pending;
}

}  // namespace

int ZvPlatformRequest(const char16_t* url, int length)
{
    if (!url || length <= 0)
        return 1;
    int end = 0;
    while (end < length && url[end] != u'\0')
        ++end;
    if (end == 0)
        return 1;
    PendingRequests& pending = Pending();
    std::lock_guard<std::mutex> hold(pending.lock);
    pending.urls.emplace_back(url, static_cast<size_t>(end));
    TraceLog_PrintfA(TRACE_INFO, "ZvPlatformRequest", __LINE__, false, true, "queued (%u pending)",
                     static_cast<unsigned>(pending.urls.size()));
    return 1;
}

bool ZvPlatformRequest_TakeNext(std::u16string* url)
{
    PendingRequests& pending = Pending();
    std::lock_guard<std::mutex> hold(pending.lock);
    if (pending.urls.empty() || !url)
        return false;
    *url = std::move(pending.urls.front());
    pending.urls.pop_front();
    return true;
}
