// Platform requests of the porting layer: a URL the MIDlet asks the device
// to open, confirmed by the user (zv_platform_request.cpp). (The vibration
// and backlight stops that the MIDlet natives call are device services,
// zv_device_services.h.)
#pragma once

#include "zv_device_services.h"

// Queues the request, oldest first; a null URL or a length of 0 queues
// nothing. The URL is taken up to its length or an earlier NUL. While a
// MIDlet runs in the VM window, the user is asked at once about the oldest
// request not yet asked about (this thread waits for the answer): allowed,
// it runs soon after on the UI thread (web addresses in the browser, "tel:"
// as a call); refused, it is dropped. In any other window state requests
// wait for the next one. Returns 1 in every case. VM execution thread.
int ZvPlatformRequest(const char16_t* url, int length);
