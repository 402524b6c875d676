// Device services of the porting layer in the least form the MIDlet natives
// need: stopping the vibration and a backlight flash when the application
// stops or is suspended, and handing platform requests (a URL the MIDlet
// asks the device to open) to the VM window.
#pragma once

#include <string>

// Switch the vibration off / end a backlight flash; 1.
int ZvDeviceStopVibration();
int ZvDeviceStopBacklightFlash();

// Queues the request for the VM window, oldest first; a null URL or a length
// of 0 queues nothing. The URL is taken up to its length or an earlier NUL.
// Returns 1 in every case. VM execution thread.
int ZvPlatformRequest(const char16_t* url, int length);
// The window side takes the oldest queued request: true and the URL, or
// false when none is queued. Any thread.
bool ZvPlatformRequest_TakeNext(std::u16string* url);
