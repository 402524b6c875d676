// Least working form of the VM threads' event queues and of the run
// control's running-suite record, until those are built.
#include "host/vm_services.h"

#include "utils/trace_log.h"

#include <winuser.h>

#include <atomic>
#include <deque>
#include <mutex>

namespace {

std::mutex g_lock;
std::deque<KmEvent>& Queue()
{
    static std::deque<KmEvent>* q = new std::deque<KmEvent>;
    return *q;
}

int Queue(const KmEvent& e)
{
    if (e.kind < 0 || e.kind > 3) return 0;
    std::lock_guard<std::mutex> guard(g_lock);
    Queue().push_back(e);
    return 1;
}

}  // namespace

int KmPostKeyEvent(int kind, int keyId, int character) { return Queue({0, kind, keyId, character, 0}); }

int KmPostPointerEvent(int kind, int extra, int x, int y) { return Queue({1, kind, extra, x, y}); }

bool KmStandIn_TakeEvent(KmEvent* out)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (Queue().empty()) return false;
    if (out != nullptr) *out = Queue().front();
    Queue().pop_front();
    return true;
}

HWND AMS_GetWindow()
{
    static std::atomic<HWND> last{nullptr};
    HWND w = last.load();
    if (w != nullptr && IsWindow(w)) return w;
    w = FindWindowW(u"Moltra_AMS", nullptr);
    last.store(w);
    if (w == nullptr)
        TraceLog_PrintfA(TRACE_ERROR, "AMS_GetWindow", __LINE__, false, false,
                         "FindWindow(WINDOW_CLASS_MOLTRA_AMS) failed!\n");
    return w;
}

BOOL AMS_PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostMessageW(AMS_GetWindow(), message, wParam, lParam);
}

HRESULT JvmMidletLoader_BeginTckLoop(const std::u16string&, DWORD)
{
    TraceLog_PrintfA(TRACE_ERROR, "JvmMidletLoader_BeginTckLoop", __LINE__, false, true, "not provided");
    return E_NOTIMPL;
}

