#include "device_pen.h"

#include "core/utf.h"
#include "shell/control.h"
#include "user/control.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tools::device {

namespace {

namespace control = platform::user::control;

// A pen reports its position some fifty times a second, a few pixels apart
// on a quick stroke.
constexpr int kDragStepPixels = 8;
constexpr DWORD kDragStepMs = 20;

// The window that took the pen, and where in its client area: the
// program's own coordinates.
std::string Describe(HWND window, ScreenPoint at)
{
    char16_t name[64] = {};
    GetClassNameW(window, name, 64);
    // A popup menu that a tap outside cancels is gone as soon as it took
    // the pen.
    if (!IsWindow(window))
        return "\"" + platform::core::ToUtf8(name) + "\", which closed at the pen's touch";
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    POINT client{at.x, at.y};
    ScreenToClient(window, &client);
    char text[160];
    std::snprintf(text, sizeof text, "\"%s\" (pid %lu) at (%ld, %ld) of its client area",
                  platform::core::ToUtf8(name).c_str(), static_cast<unsigned long>(pid), client.x, client.y);
    return text;
}

int NothingTakesThePen(ScreenPoint at)
{
    std::fprintf(stderr,
                 "moltra-device: no program's window takes the pen at (%d, %d) (the desktop or the shell's bar "
                 "lies there)\n",
                 at.x, at.y);
    return 1;
}

// A lift that the window holding the pen did not take leaves the pen down
// there as far as its program knows.
int LiftNotTaken(const std::string& where)
{
    std::fprintf(stderr, "moltra-device: the pen's lift did not reach %s, which holds the pen down\n",
                 where.c_str());
    return 1;
}

}  // namespace

int Tap(ScreenPoint at, bool hold)
{
    HWND window = nullptr;
    if (!control::InjectPen(control::PenAction::Down, at.x, at.y, &window))
        return NothingTakesThePen(at);
    const std::string where = Describe(window, at);
    Sleep(hold ? 2 * platform::shell::control::TapAndHoldMs() : 0);
    // The lift goes to the window that took the pen, or to the menu a hold opened (which stays
    // open); a window gone since (a menu that a tap outside closes) is owed none.
    if (!control::InjectPen(control::PenAction::Up, at.x, at.y) && IsWindow(window))
        return LiftNotTaken(where);
    std::printf("%s %s\n", hold ? "held the pen down on" : "tapped", where.c_str());
    return 0;
}

int Drag(ScreenPoint from, ScreenPoint to)
{
    HWND window = nullptr;
    if (!control::InjectPen(control::PenAction::Down, from.x, from.y, &window))
        return NothingTakesThePen(from);
    const std::string where = Describe(window, from);
    const int dx = to.x - from.x;
    const int dy = to.y - from.y;
    const int steps = std::max(1, (std::max(std::abs(dx), std::abs(dy)) + kDragStepPixels - 1) / kDragStepPixels);
    bool kept = true;
    for (int i = 1; i <= steps && kept; ++i) {
        Sleep(kDragStepMs);
        kept = IsWindow(window) &&
               control::InjectPen(control::PenAction::Move, from.x + dx * i / steps, from.y + dy * i / steps);
    }
    control::InjectPen(control::PenAction::Up, to.x, to.y);
    if (!kept) {
        std::fprintf(stderr, "moltra-device: the window that took the pen, %s, went before the lift\n",
                     where.c_str());
        return 1;
    }
    std::printf("dragged the pen in %d moves from %s to (%d, %d) of the screen\n", steps, where.c_str(), to.x,
                to.y);
    return 0;
}

}  // namespace tools::device
