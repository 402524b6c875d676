// Least working form of the porting layer's editor and scroll-bar peers
// until those are built: their calls go to an observer that
// tests set (none in the program).
#include "host/vm_services.h"

#include <winuser.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace {

std::atomic<VmStandInCallObserver> g_observer{nullptr};

// Formats the call only while someone observes: the program sets no
// observer and keeps nothing of these calls.
void Record(const char* format, ...)
{
    const VmStandInCallObserver observer = g_observer.load();
    if (observer == nullptr)
        return;
    char line[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    observer(line);
}

}  // namespace

void VmStandIn_SetCallObserver(VmStandInCallObserver observer)
{
    g_observer.store(observer);
}

void ZvTextEditorCreate(void* component)
{
    Record("ZvTextEditorCreate %u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(component)));
}

void ZvTextEditorDestroy(void* component)
{
    Record("ZvTextEditorDestroy %u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(component)));
}

HWND ZvScrollBarGetWindow()
{
    return nullptr;
}

LRESULT ZvScrollBarOnGuiEvent(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    Record("ZvScrollBarOnGuiEvent %u %u %d", message, static_cast<unsigned>(wParam), static_cast<int>(lParam));
    return 0;
}

HWND ZvTextEditorGetFocusWindow()
{
    return nullptr;
}

void ZvTextEditorResetState()
{
    Record("ZvTextEditorResetState");
}
