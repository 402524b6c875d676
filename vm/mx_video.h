// The wrapper's copy of the porting layer's video property record. Natives
// that describe the display read the copy; it is refreshed each time
// mxVideo_getProperty runs. VM execution thread only.
#pragma once

#include "zv_video.h"

// Refreshes the copy (ZvGetVideoProperty), marks it valid and returns it.
const ZvVideoProperty* mxVideo_getProperty();
// The copy as last refreshed, or null when it was not fetched in this run.
const ZvVideoProperty* mxVideo_getCachedProperty();
