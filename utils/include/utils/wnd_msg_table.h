// Process-wide window-message table of the program's main window and the
// list of posts deferred until a given message has been handled.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

typedef LRESULT (*WndMsgHandler)(UINT msg, WPARAM wParam, LPARAM lParam);

struct WndMsgTableEntry {
    const char* name;  // registered constant, not copied
    WndMsgHandler handler;
    int traced;
};

// Private message ids handed out at run time.
constexpr UINT kWndMsgDynamicFirst = 1235;
constexpr UINT kWndMsgDynamicLast = 1334;
constexpr UINT kWndMsgNoId = 0xFFFFFFFFu;

void WndMsgTable_Register(UINT id, const char* name, WndMsgHandler handler);
UINT WndMsgTable_RegisterDynamic(const char* name, WndMsgHandler handler);
bool WndMsgTable_Lookup(UINT id, WndMsgTableEntry* out);
UINT WndMsgTable_FindByName(const char* name);
bool WndMsgTable_SetTraced(UINT id, int traced);
// The standard messages both main windows leave to the default procedure,
// entered by name so that the trace names them (WM_TIMER and WM_PAINT are
// not traced). Called after a window's own rows.
void WndMsgTable_RegisterDefaultNames();

struct DeferredPost {
    UINT triggerMsg;
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

struct PostedMessage {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

class DeferredPostList {
public:
    static size_t Add(DeferredPostList& list, UINT triggerMsg, const PostedMessage& post);
    static bool Take(DeferredPostList& list, UINT msg, PostedMessage& out);

private:
    std::vector<DeferredPost> posts_;
};

// The one deferred-post list of the process, owned by the main window module.
DeferredPostList& MainWnd_DeferredPosts();

// The program's fixed entries: MainWndProc calls this filler on WM_CREATE,
// before it looks WM_CREATE itself up. Each program sets its filler before
// it creates its main window.
typedef void (*MainWndTableFiller)();
void MainWnd_SetTableFiller(MainWndTableFiller filler);

// The main window as stored at WM_CREATE (null before).
HWND MainWnd_GetHandle();

LRESULT MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
