// The demo suite's first MIDlet (class demo.Hello) as the VM kit stand-in
// plays it: it draws its Canvas through the Graphics and Image natives (a
// title band, shapes, a fan of lines and the suite's two pictures), and on
// the first key shows the toolkit's screen (demo_toolkit_screen.h).
#pragma once

#include <cstdint>

// The trace line the MIDlet writes once its first screen reached the
// window (what the main job waits for before its screenshot).
extern const char kDemoScreenShownTrace[];

// Forgets an earlier run's state and declares the toolkit's classes.
void DemoHello_Begin();
// One step of the MIDlet's thread: VMKIT_STEP_AGAIN while it draws or
// waits; VMKIT_STEP_DONE once the toolkit's screen is shown or a step
// failed (traced).
int DemoHello_Step();
// A key reached the MIDlet (from the UI event thread).
void DemoHello_KeyPressed();
// A pointer event (kind KM_POINTER_*, at the Canvas's x and y) reached the
// MIDlet (from the UI event thread): its Canvas traces pressed, dragged and
// released, "demo.Hello: pointer pressed 12,34".
void DemoHello_Pointer(int32_t kind, int32_t x, int32_t y);
