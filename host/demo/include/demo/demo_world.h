// The demo suite's 3D MIDlet (class demo.World) as the VM kit stand-in
// plays it: through the M3G natives, as the class library's Java code would
// call them, it loads the world of the suite's JAR and renders it into its
// Canvas each frame, turning the world's mesh (tipped towards the camera, so
// that every frame shows its top and one or two sides) a little every
// frame about its upright axis.
#pragma once

// The trace line the MIDlet writes once its first frame reached the window.
extern const char kDemoWorldFrameShownTrace[];

// Forgets the state of an earlier run (the VM data are reset anyway) and
// declares the toolkit's classes.
void DemoWorld_Begin();
// One step of the MIDlet's thread: a frame, or the wait for one to reach
// the window; VMKIT_STEP_DONE when the world could not be loaded (traced).
int DemoWorld_Step();
