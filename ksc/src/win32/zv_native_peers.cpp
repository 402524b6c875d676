#include "zv_native_peers.h"

#include "utils/thread_check.h"
#include "utils/trace_log.h"

#include <strsafe.h>

#include <atomic>
#include <cstdarg>

namespace {

std::atomic<const ZvPeerToolkit*> g_toolkit{nullptr};

}  // namespace

void ZvNativePeersSetToolkit(const ZvPeerToolkit* toolkit)
{
    g_toolkit.store(toolkit);
}

const ZvPeerToolkit* ZvNativePeersToolkit()
{
    return g_toolkit.load();
}

int ZvNativePeersInitialize(int, const char* const*)
{
    // No style option concerns the peers. Without the toolkit's table there
    // is nothing to hook: the components then draw themselves alone.
    if (g_toolkit.load() == nullptr)
        return 0;
    return ZvScrollBarPeerInitialize();
}

LRESULT ZvNativePeersOnGuiEvent(HWND vmWindow, WPARAM wParam, LPARAM lParam)
{
    THREAD_CHECK_WINDOW();
    // 4 is the scroll bar's request and never a component: an editor made
    // for it would be made for address 4. The scroll bar's request leaves an
    // open editor alone.
    if (wParam == 4)
        return ZvScrollBarOnGuiEvent(vmWindow, reinterpret_cast<const ZvPeerEvent*>(lParam));
    if (lParam == 1)
        return ZvTextEditorCreate(static_cast<int32_t>(wParam));
    if (lParam == 2)
        ZvTextEditorDestroy();
    return 0;
}

void ZvPeerDrawFrame(HWND control, PeerFrame frame)
{
    HDC dc = GetDC(control);
    if (dc == nullptr)
        return;
    RECT client{};
    GetClientRect(control, &client);
    HPEN pen = frame == PeerFrame::On ? CreatePen(PS_SOLID, 1, RGB(0, 0, 0))
                                      : CreatePen(PS_DASH, 1, RGB(255, 255, 255));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, client.left, client.top, client.right, client.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    ReleaseDC(control, dc);
}

void ZvPeerTrace(const WCHAR* format, ...)
{
    WCHAR text[256];
    va_list args;
    va_start(args, format);
    StringCchVPrintfW(text, 256, format, args);
    va_end(args);
    TraceLog_PrintfW(TRACE_NONE, nullptr, 0, false, false, u"%s", text);
}
