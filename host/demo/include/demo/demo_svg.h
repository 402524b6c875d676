// The demo suite's vector-graphics MIDlet (class demo.Svg) as the VM kit
// stand-in plays it: through the vector-graphics natives it loads the suite's SVG
// document, turns its middle rectangle green through the DOM and renders it
// over the whole screen; then it stays until it is stopped.
#pragma once

// The trace line written once the picture reached the window.
extern const char kDemoSvgShownTrace[];

// Forgets an earlier run's state and declares the toolkit's classes.
void DemoSvg_Begin();
// One step of the MIDlet's thread: VMKIT_STEP_DONE when the picture could
// not be drawn (traced), else VMKIT_STEP_AGAIN.
int DemoSvg_Step();
