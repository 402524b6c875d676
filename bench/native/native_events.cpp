// The connection notifiers of the native build: no VM runs, so each event's
// words ({kind, handle, event, value}, as the VM's connection queues hold
// them) go into one queue under a lock, which the benchmark's event side
// takes from as the VM's connection thread would.
#include "km_notifiers.h"
#include "mx_conn_event.h"
#include "native_event_side.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

struct Queue {
    std::mutex lock;
    std::condition_variable posted;
    std::deque<std::array<int32_t, 4>> events;
};

Queue& TheQueue()
{
    static auto* queue = new Queue;
    return *queue;
}

void Post(int32_t kind, int32_t handle, int32_t event, int32_t parameter)
{
    Queue& q = TheQueue();
    {
        std::lock_guard<std::mutex> hold(q.lock);
        q.events.push_back({kind, handle, event, parameter});
    }
    q.posted.notify_one();
}

}  // namespace

int KmNotifySocketEvent(int32_t handle, int32_t event, int32_t parameter)
{
    if (event < 1 || event > 5)
        return 0;
    Post(MX_CONN_KIND_SOCKET, handle, event - 1, parameter);
    return 1;
}

// Handle 0 answers the compatibility kit's agent, which does not run here.
int KmNotifyHttpEvent(int32_t handle, int32_t event, int32_t parameter)
{
    if (handle != 0)
        Post(MX_CONN_KIND_HTTP, handle, event, parameter);
    return 1;
}

int KmNotifySecureSocketEvent(int32_t handle, int32_t event, int32_t parameter)
{
    Post(MX_CONN_KIND_SECURE_SOCKET, handle, event, parameter);
    return 1;
}

namespace bench {

void WaitNativeEvent(std::vector<int32_t>* words)
{
    Queue& q = TheQueue();
    std::unique_lock<std::mutex> hold(q.lock);
    q.posted.wait(hold, [&] { return !q.events.empty(); });
    const std::array<int32_t, 4>& front = q.events.front();
    words->assign(front.begin(), front.end());
    q.events.pop_front();
}

}  // namespace bench
