// Natives through which the Java side of the application model steers the
// wrapper: the permission confirmation dialog (UserConfirmDialog and its
// implementation), the process-event handler (exit, suspend, resume), the
// MIDlet selector, the display manager, the MIDlet's hide notification and
// the test harness's exit. VM execution thread only.
#pragma once

#include <cstdint>

// Registers them with the kit.
void mxLifecycleNatives_registerNatives();

// The soft key (21, 22 or 23) of each command code 100 + i, seven entries;
// the porting layer fills it on the first call of a run.
const int32_t* mxSoftKeyCommandTable_get();

// The display's full-screen flag: switches the display mode (non-zero:
// full screen) and keeps the flag when the switch succeeds; returns the
// switch's result.
int Displayable_setFullScreenFlag(int flag);
int mxDisplay_getFullScreenMode();
