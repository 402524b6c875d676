// Platform requests of the porting layer: a URL the MIDlet asks the device
// to open, confirmed by the user (zv_platform_request.cpp). (The vibration
// and backlight stops that the MIDlet natives call are device services,
// zv_device_services.h.)
#pragma once

#include "zv_device_services.h"

// Asks the user about the request while a MIDlet runs in the VM window
// (this thread waits for the answer); a null URL or a length of 0 does
// nothing, and the URL is taken up to its length or an earlier NUL. Allowed,
// it is queued and runs soon after on the UI thread (web addresses in the
// browser, "tel:" as a call; schemes in any case); refused, it is dropped.
// A request made in any other window state, or while 8 allowed ones still
// wait, is refused with an error line in the trace. Returns 1 in every
// case. VM execution thread.
int ZvPlatformRequest(const char16_t* url, int length);
