// The pen on a device's touch screen, as the device tool works it: a tap
// (held, for a tap-and-hold) and a drag, at screen pixels as a screenshot
// shows them.
#pragma once

#include <string>

namespace tools::device {

struct ScreenPoint {
    int x = 0;
    int y = 0;
};

// Taps the screen at the point: the pen goes down and comes up, after the
// shell's tap-and-hold time twice over when held. Prints the window that took
// it; 0, or 1 after a message when no program's window takes the pen there or
// the window that took it, still there, does not take the lift.
int Tap(ScreenPoint at, bool hold);

// Drags the pen from one point to another in steps of a few pixels, paced as
// a pen moves, so that the window sees moves between the down and the lift.
// 0, or 1 after a message when no program's window takes the pen, or its
// window goes before the lift.
int Drag(ScreenPoint from, ScreenPoint to);

}  // namespace tools::device
