// Least working form of the porting layer's editor, scroll-bar and direct
// input peers until those are built: calls are recorded for the tests. The
// application manager's window is looked up here too.
#include "host/vm_services.h"

#include "utils/trace_log.h"

#include <aygshell.h>
#include <winuser.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace {

std::mutex g_lock;

}  // namespace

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



namespace {

std::vector<std::string>& Calls()
{
    static auto* calls = new std::vector<std::string>;
    return *calls;
}

void Record(const char* format, ...)
{
    char line[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(g_lock);
    Calls().push_back(line);
}

}  // namespace

std::vector<std::string> VmStandIn_TakeCalls()
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<std::string> out;
    out.swap(Calls());
    return out;
}

void GetScreenLayout(int* layout, HWND window)
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT bar{};
    HWND desktopBar = SHFindMenuBar(GetDesktopWindow());
    if (desktopBar == nullptr || !GetWindowRect(desktopBar, &bar)) bar = RECT{};
    const int values[10] = {width, height, 0, origin.y, width, height, bar.left, bar.top, bar.right, bar.bottom};
    for (int i = 0; i < 10; ++i) layout[i] = values[i];
}



void ZvTextEditorCreate(void* component)
{
    Record("ZvTextEditorCreate %u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(component)));
}

void ZvTextEditorDestroy(void* component)
{
    Record("ZvTextEditorDestroy %u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(component)));
}

HWND ZvScrollBarGetWindow() { return nullptr; }

LRESULT ZvScrollBarOnGuiEvent(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    Record("ZvScrollBarOnGuiEvent %u %u %d", message, static_cast<unsigned>(wParam), static_cast<int>(lParam));
    return 0;
}

HWND ZvTextEditorGetFocusWindow() { return nullptr; }

void ZvTextEditorResetState() { Record("ZvTextEditorResetState"); }

void GxInput_Open() { Record("GxInput_Open"); }

void GxInput_Close() { Record("GxInput_Close"); }
