// The demo MIDlet's second screen: the toolkit's implicit List with an
// Alert over it, made and painted through the natives of the toolkit's
// Java classes, called by class and method name as the class library's
// Java code would call them.
#pragma once

// Starts the toolkit and paints the screen into the virtual screen; false
// (with a trace line) when a native fails.
bool DemoToolkitScreen_Show();

// The trace line the MIDlet writes once that screen reached the window.
extern const char kDemoToolkitScreenShownTrace[];
