// The device-wide window table: every window of every process on the device,
// in a shared file under run/, so that HWNDs mean the same window everywhere
// and FindWindowW, IsWindow and GetWindowRect work on other processes' windows.
// Entries of processes that died are purged when seen.
#pragma once

#include <windef.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::user {

// The part of a window that other processes can see.
struct WindowInfo {
    uint32_t hwnd = 0;
    int32_t pid = 0;  // 0: a window of the shell itself (desktop, its menu bar)
    int32_t tid = 0;
    uint32_t parent = 0;
    uint32_t owner = 0;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    RECT rect{};           // in the parent's client coordinates (screen for top-level windows)
    int32_t id = 0;        // control id
    uint32_t z = 0;        // higher is nearer the top, among siblings
    uint32_t boxType = 0;  // message box type flags, for the control API
    // A soft-key bar hidden because its owner was: it comes back with it.
    bool hiddenWithOwner = false;
    std::u16string className;
    std::u16string title;
    std::u16string boxText;  // message box text
};

enum class Field : uint32_t {
    Style = 1,
    ExStyle = 2,
    Rect = 4,
    Title = 8,
    Parent = 16,
    Z = 32,
    Id = 64,
    Box = 128,
    HiddenWithOwner = 256,
};
inline Field operator|(Field a, Field b)
{
    return Field(uint32_t(a) | uint32_t(b));
}

class WindowTable {
public:
    // Adds a window; returns its new HWND value, or 0 when the table is full.
    static uint32_t Add(const WindowInfo& info);
    static void Remove(uint32_t hwnd);
    // Reads an entry of a live process; false when there is none.
    static bool Get(uint32_t hwnd, WindowInfo* info);
    static bool Update(uint32_t hwnd, Field fields, const WindowInfo& info);
    // Brings a window to the top of its siblings (z above every other).
    static void BringToTop(uint32_t hwnd);
    // Puts hwnd directly above 'under' (in z) when both are siblings.
    static void PlaceAbove(uint32_t hwnd, uint32_t under);
    // Every live entry, in no particular order.
    static std::vector<WindowInfo> All();
    // Removes every entry of a process (its windows die with it).
    static void RemoveProcess(int32_t pid);

    // Device-wide foreground, focus and capture windows.
    static uint32_t Foreground();
    static uint32_t SetForeground(uint32_t hwnd);  // returns the previous one
    static uint32_t Focus();
    static uint32_t SetFocusValue(uint32_t hwnd);  // returns the previous one

    // Fixed windows of the shell.
    static uint32_t Desktop();
    static uint32_t DesktopMenuBar();
    static uint32_t SipButton();

    // Drops the mapping (device root changes).
    static void Reset();
};

bool ProcessAlive(int32_t pid);

}  // namespace platform::user
