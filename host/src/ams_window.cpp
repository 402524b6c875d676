#include "host/ams_window.h"

#include "utils/trace_log.h"

#include <winuser.h>

#include <atomic>

HWND AMS_GetWindow()
{
    // The manager's window is looked up again only once the kept one is gone,
    // so a manager restarted meanwhile is found anew.
    static std::atomic<HWND> last{nullptr};
    HWND w = last.load();
    if (w != nullptr && IsWindow(w))
        return w;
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
