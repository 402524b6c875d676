// Platform requests of the porting layer: a URL the MIDlet asks the device
// to open, handed to the VM window. (The vibration and backlight stops that
// the MIDlet natives call are device services, zv_device_services.h.)
#pragma once

#include "zv_device_services.h"

#include <string>

// Queues the request for the VM window, oldest first; a null URL or a length
// of 0 queues nothing. The URL is taken up to its length or an earlier NUL.
// Returns 1 in every case. VM execution thread.
int ZvPlatformRequest(const char16_t* url, int length);
// The window side takes the oldest queued request: true and the URL, or
// false when none is queued. Any thread.
bool ZvPlatformRequest_TakeNext(std::u16string* url);
