// The shell's tap-and-hold recogniser. A window calls it as it handles the
// pen going down: the pen that stays down, still, for the hold time gives
// the context-menu gesture, as the phone's circle of dots does; a pen lifted
// or moved away before that gives none, and its message stays for the
// window. The time stamps of the pen's messages decide, not when they are
// read, so a busy window still tells a tap from a hold.
#include "core/device_root.h"
#include "core/trace.h"
#include "shell/control.h"
#include "user/user_state.h"

#include <aygshell.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdlib>

namespace platform::shell {

namespace {

constexpr LONG kHoldMs = 500;
// How far a held pen may wander (its own jitter) and still be held.
constexpr int kHoldSlop = 5;
// How often a hold in progress looks for the pen's next message.
constexpr LONG kPollMs = 10;

// Milliseconds from the pen-down to t: negative for a message stamped
// before it (made in another process), which is no hold.
LONG Since(DWORD down, DWORD t)
{
    return LONG(t - down);
}

bool IsPenDownOn(const MSG& m, HWND client)
{
    return m.message == WM_LBUTTONDOWN && m.hwnd != nullptr && (m.hwnd == client || IsChild(client, m.hwnd));
}

// Whether a pen message lies within the slop of where the pen went down.
bool NearDown(const MSG& m, const SHRGINFO& gesture)
{
    POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    if (m.hwnd != gesture.hwndClient) {
        ClientToScreen(m.hwnd, &p);
        ScreenToClient(gesture.hwndClient, &p);
    }
    return std::abs(p.x - gesture.ptDown.x) <= kHoldSlop && std::abs(p.y - gesture.ptDown.y) <= kHoldSlop;
}

enum class Pen { Held, Gone, Down };

// What the pen has done since it went down at `down`: held past the hold
// time, gone (lifted or moved away first), or still down within the time.
// The jitter of a held pen is taken from the queue.
Pen PenSince(const SHRGINFO& gesture, DWORD down)
{
    MSG m;
    while (PeekMessageW(&m, gesture.hwndClient, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE)) {
        if (Since(down, m.time) >= kHoldMs)
            return Pen::Held;
        if (m.message != WM_MOUSEMOVE || !NearDown(m, gesture))
            return Pen::Gone;
        PeekMessageW(&m, gesture.hwndClient, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE);
    }
    return Since(down, GetTickCount()) >= kHoldMs ? Pen::Held : Pen::Down;
}

}  // namespace

}  // namespace platform::shell

using namespace platform;
using namespace platform::shell;

DWORD WINAPI SHRecognizeGesture(SHRGINFO* shrg)
{
    if (!shrg || shrg->cbSize < sizeof(SHRGINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Scripted through the control API, and used once.
    if (DWORD scripted = DWORD(device::ProfileInt("ui.gesture_result", 0))) {
        device::ProfileSetInt("ui.gesture_result", 0);
        return scripted;
    }
    if (shrg->dwFlags != SHRG_RETURNCMD) {
        core::TraceUnsupported("SHRecognizeGesture", "a gesture reported other than as the result");
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    // Only a pen that the caller is handling as it goes down can be held.
    const MSG down = user::DispatchingMessage();
    if (!IsPenDownOn(down, shrg->hwndClient))
        return 0;
    for (;;) {
        const Pen pen = PenSince(*shrg, down.time);
        if (pen != Pen::Down)
            return pen == Pen::Held ? GN_CONTEXTMENU : 0;
        Sleep(DWORD(std::clamp(kHoldMs - Since(down.time, GetTickCount()), LONG(0), kPollMs)));
    }
}

namespace platform::shell::control {

DWORD TapAndHoldMs()
{
    return DWORD(kHoldMs);
}

void SetGestureResult(DWORD result)
{
    device::ProfileSetInt("ui.gesture_result", result);
}

}  // namespace platform::shell::control
