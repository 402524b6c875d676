// Device services of the porting layer in the least form the MIDlet natives
// need: stopping the vibration and a backlight flash when the application
// stops or is suspended, and platform requests (a URL the MIDlet asks the
// device to open, confirmed by the user; zv_platform_request.cpp).
#pragma once

// Switch the vibration off / end a backlight flash; 1.
int ZvDeviceStopVibration();
int ZvDeviceStopBacklightFlash();

// Queues the request, oldest first; a null URL or a length of 0 queues
// nothing. The URL is taken up to its length or an earlier NUL. While a
// MIDlet runs in the VM window, the user is asked at once about the oldest
// request not yet asked about (this thread waits for the answer): allowed,
// it runs soon after on the UI thread (web addresses in the browser, "tel:"
// as a call); refused, it is dropped. In any other window state requests
// wait for the next one. Returns 1 in every case. VM execution thread.
int ZvPlatformRequest(const char16_t* url, int length);
