#include "utils/wnd_msg_table.h"

#include <atomic>

namespace {

std::atomic<HWND> g_mainWnd{nullptr};
std::atomic<MainWndTableFiller> g_filler{nullptr};

}  // namespace

DeferredPostList& MainWnd_DeferredPosts()
{
    static DeferredPostList* list = new DeferredPostList;  // lives for the whole process
    return *list;
}

void MainWnd_SetTableFiller(MainWndTableFiller filler)
{
    g_filler.store(filler);
}

HWND MainWnd_GetHandle()
{
    return g_mainWnd.load();
}

LRESULT MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CREATE) {
        g_mainWnd.store(hwnd);
        if (MainWndTableFiller fill = g_filler.load())
            fill();
    }
    WndMsgTableEntry entry{};
    LRESULT result;
    if (WndMsgTable_Lookup(msg, &entry) && entry.handler != nullptr)
        result = entry.handler(msg, wParam, lParam);
    else
        result = DefWindowProcW(hwnd, msg, wParam, lParam);
    // Posts parked against this message go out after it has been handled,
    // including any the handler itself just parked.
    PostedMessage post{};
    while (DeferredPostList::Take(MainWnd_DeferredPosts(), msg, post))
        PostMessageW(post.hwnd, post.msg, post.wParam, post.lParam);
    return result;
}
