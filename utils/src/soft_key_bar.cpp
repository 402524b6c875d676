/*
 * Creates and drives the Windows Mobile soft key bar with its left and right key. One window
 * handle, the labels and commands of both keys and a lock mode are shared by the whole process.
 * SoftKeyBar_SetKey records label and command first and then sends the text to the bar, while a
 * pressed key is turned back into its command from the stored values. Init comes before calls that
 * need the window, and Fini destroys it.
 */
#include "utils/soft_key_bar.h"

#include <aygshell.h>
#include <commctrl.h>
#include <winuser.h>

#include <atomic>
#include <mutex>
#include <string>

namespace {

// Labels and command codes are set from the user-interface thread and, by
// the graphics code, from the VM execution thread: they are kept under one
// lock, which is never held while the bar is sent a message.
struct Keys {
    std::mutex lock;
    std::u16string labels[2] = {u" ", u" "};
    int commands[2] = {0, 0};
};

Keys& TheKeys()
{
    // Never freed, so a thread that still sets labels while the process exits finds a live lock.
    static Keys* keys = new Keys;  // lives for the whole process
    return *keys;
}

std::atomic<HWND> g_bar{nullptr};
// A plain word rather than a lock made and dropped with the bar, so that the
// editor peer may set it at any time.
std::atomic<int> g_lockMode{0};

// Maps the button id to an index into labels and commands. Callers must test for -1 before they
// index.
int SlotOf(int buttonId)
{
    return buttonId == kSoftKeyLeft ? 0 : buttonId == kSoftKeyRight ? 1 : -1;
}

}  // namespace

HWND SoftKeyBar_Create(HWND* out, UINT menuId, HINSTANCE instance, HWND parent)
{
    SHMENUBARINFO info{};
    info.cbSize = sizeof info;
    info.hwndParent = parent;
    info.dwFlags = 0;
    info.nToolBarId = menuId;
    info.hInstRes = instance;
    HWND bar = SHCreateMenuBar(&info) ? info.hwndMB : nullptr;
    if (out != nullptr)
        *out = bar;
    return bar;
}

// Null or empty text blanks the key and disables it. A single space counts as text and leaves the
// key enabled.
bool SoftKeyBar_SetButtonText(HWND* bar, int buttonId, const WCHAR* text)
{
    static WCHAR blank[] = u" ";
    const bool shown = text != nullptr && text[0] != 0;
    // pszText is not const, so the message gets a writable copy, which lives until the synchronous
    // SendMessageW returns.
    std::u16string copy = shown ? std::u16string(text) : std::u16string();
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_COMMAND | TBIF_STATE | TBIF_TEXT;
    info.idCommand = buttonId;
    info.fsState = shown ? TBSTATE_ENABLED : 0;
    info.pszText = shown ? copy.data() : blank;
    info.cchText = shown ? static_cast<int>(copy.size()) : 1;
    return SendMessageW(bar != nullptr ? *bar : nullptr, TB_SETBUTTONINFO, static_cast<WPARAM>(buttonId),
                        reinterpret_cast<LPARAM>(&info)) != 0;
}

bool SoftKeyBar_IsKeyEnabled(HWND* bar, int buttonId)
{
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_COMMAND | TBIF_STATE;
    info.idCommand = buttonId;
    const LRESULT r = SendMessageW(bar != nullptr ? *bar : nullptr, TB_GETBUTTONINFO, static_cast<WPARAM>(buttonId),
                                   reinterpret_cast<LPARAM>(&info));
    // 0 is a valid result for the first button but also what a send to a dead window gives, so
    // IsWindow decides between the two.
    if (r == -1 || (r == 0 && !IsWindow(bar != nullptr ? *bar : nullptr)))
        return false;
    return (info.fsState & TBSTATE_ENABLED) != 0;
}

// Returns the existing bar if there is one and ignores vmWindow then. The check and the store are
// separate steps, so two threads must not call this at once. After a failed creation null is
// stored and the next call tries again.
HWND SoftKeyBar_Init(HWND vmWindow)
{
    if (HWND bar = g_bar.load())
        return bar;
    HWND bar = nullptr;
    SoftKeyBar_Create(&bar, kVmSoftKeyBarMenu, GetModuleHandleW(nullptr), vmWindow);
    g_bar.store(bar);
    if (bar != nullptr) {
        Keys& keys = TheKeys();
        std::lock_guard<std::mutex> guard(keys.lock);
        // Restarts the comparison in SoftKeyBar_SetKey: a label other than one space now counts as
        // changed and is sent. The commands are kept.
        keys.labels[0] = keys.labels[1] = u" ";
    }
    return bar;
}

void SoftKeyBar_Fini()
{
    {
        Keys& keys = TheKeys();
        std::lock_guard<std::mutex> guard(keys.lock);
        keys.labels[0] = keys.labels[1] = u" ";
    }
    // The exchange gives the handle to one caller only, so the window is destroyed once. Windows
    // requires this on the thread that created it.
    if (HWND bar = g_bar.exchange(nullptr))
        DestroyWindow(bar);
}

HWND SoftKeyBar_GetWindow()
{
    return g_bar.load();
}

// The bar is shown without activating it: the keyboard focus stays with
// the window whose keys it carries.
void SoftKeyBar_Show(bool show)
{
    ShowWindow(g_bar.load(), show ? SW_SHOWNA : SW_HIDE);
}

void SoftKeyBar_ForceShow(int)
{
    SoftKeyBar_Show(true);
}

// The command is stored on each call, but the bar gets a message only for a new label. Setting
// "OK" with command 5 and then with 7 stores 7 and sends nothing the second time. An unknown id is
// returned with no change made.
int SoftKeyBar_SetKey(int buttonId, int command, const WCHAR* label)
{
    const int slot = SlotOf(buttonId);
    if (slot < 0)
        return buttonId;
    const std::u16string text = label != nullptr ? label : u"";
    bool changed;
    {
        Keys& keys = TheKeys();
        std::lock_guard<std::mutex> guard(keys.lock);
        changed = keys.labels[slot] != text;
        if (changed)
            keys.labels[slot] = text;
        keys.commands[slot] = command;
    }
    if (changed) {
        // Sent after the lock is released: a send from another thread waits for the window's
        // thread, which may itself be waiting for the lock.
        HWND bar = g_bar.load();
        SoftKeyBar_SetButtonText(&bar, buttonId, text.c_str());
    }
    return buttonId;
}

void SoftKeyBar_SetKeyUnlessLocked(int buttonId, const WCHAR* label)
{
    // Only mode 1 holds the labels back. A key set this way gets its own button id as command.
    if (g_lockMode.load() != 1)
        SoftKeyBar_SetKey(buttonId, buttonId, label);
}

void SoftKeyBar_SetLocked(int mode)
{
    g_lockMode.store(mode);
}

// Sends both labels without the comparison made in SoftKeyBar_SetKey, which restores a bar whose
// text no longer matches the stored one.
void SoftKeyBar_RefreshLabels()
{
    std::u16string labels[2];
    {
        Keys& keys = TheKeys();
        std::lock_guard<std::mutex> guard(keys.lock);
        labels[0] = keys.labels[0];
        labels[1] = keys.labels[1];
    }
    HWND bar = g_bar.load();
    SoftKeyBar_SetButtonText(&bar, kSoftKeyLeft, labels[0].c_str());
    SoftKeyBar_SetButtonText(&bar, kSoftKeyRight, labels[1].c_str());
}

void SoftKeyBar_EnableKey(int buttonId, bool enable)
{
    // Changes only the window; a later text message sets the enabled state again. The first FALSE
    // says that buttonId is a command id, not a position.
    SHEnableSoftkey(g_bar.load(), static_cast<UINT>(buttonId), FALSE, enable ? TRUE : FALSE);
}

// Gives -1 for an unknown id and 0 for a key whose command was not set.
int SoftKeyBar_GetCommandById(int buttonId)
{
    const int slot = SlotOf(buttonId);
    if (slot < 0)
        return -1;
    Keys& keys = TheKeys();
    std::lock_guard<std::mutex> guard(keys.lock);
    return keys.commands[slot];
}

int SoftKeyBar_GetCommandByKey(UINT virtualKey)
{
    // Windows Mobile reports its two soft keys as F1 and F2.
    if (virtualKey == VK_F1)
        return SoftKeyBar_GetCommandById(kSoftKeyLeft);
    if (virtualKey == VK_F2)
        return SoftKeyBar_GetCommandById(kSoftKeyRight);
    return -1;
}

int SoftKeyBar_GetHeight()
{
    RECT r{};
    if (!GetWindowRect(g_bar.load(), &r))
        return 0;
    return r.bottom - r.top;
}

LRESULT SoftKeyBar_OverrideKey(UINT virtualKey, bool takeOver)
{
    // The low word selects the flags to change and the high word gives their new values, so 0
    // there returns the key to default handling.
    return SendMessageW(g_bar.load(), SHCMBM_OVERRIDEKEY, virtualKey,
                        takeOver ? MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY)
                                 : MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, 0));
}
