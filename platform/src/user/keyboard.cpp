// Key state as seen by this process: what the input that reached its queues
// says is down.
#include "core/trace.h"
#include "user/user_state.h"

#include <winuser.h>

#include <atomic>

namespace platform::user {
std::atomic<uint8_t> g_down[256];

void NoteKey(UINT msg, WPARAM vk)
{
    if (vk > 255)
        return;
    if (msg == WM_KEYDOWN)
        g_down[vk] = 1;
    if (msg == WM_KEYUP)
        g_down[vk] = 0;
}

}  // namespace platform::user

SHORT WINAPI GetKeyState(int nVirtKey)
{
    if (nVirtKey < 0 || nVirtKey > 255)
        return 0;
    return platform::user::g_down[nVirtKey] ? SHORT(0x8000) : 0;
}

SHORT WINAPI GetAsyncKeyState(int vKey)
{
    return GetKeyState(vKey);
}

BOOL WINAPI RegisterHotKey(HWND, int, UINT, UINT)
{
    platform::core::TraceUnsupported("RegisterHotKey");
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

BOOL WINAPI UnregisterHotKey(HWND, int)
{
    platform::core::TraceUnsupported("UnregisterHotKey");
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}
