// HTTP requests of the porting layer in their least form: GET over plain
// TCP (the platform's Winsock), one worker thread per request. The caller
// reads the raw response, status line and header lines included, and parses
// it itself. Each entry point hands one operation to the request's worker
// and returns at once; the worker reports the outcome through
// KmNotifyHttpEvent with the user data given at the open.
#pragma once

#include <cstdint>

// Events the worker reports (the event's value in brackets).
enum : int32_t {
    ZV_HTTP_EVENT_ERROR = 0,     // [the Winsock or Win32 error]
    ZV_HTTP_EVENT_OPENED = 1,    // [0]
    ZV_HTTP_EVENT_FINISHED = 6,  // request sent, status line and headers arrived [0]
    ZV_HTTP_EVENT_READ = 7,      // [bytes placed in the buffer, 0 at the end]
    ZV_HTTP_EVENT_CLOSED = 8,    // [0]
};

enum : int { ZV_HTTP_METHOD_GET = 1 };

// Opens a request for "http://host[:port]/path" (length bytes, no NUL
// needed). Only GET over http is provided: another method or scheme is
// traced and refused. The request handle (1 or more), or -1 for a bad URL,
// a refused method or when all request slots are in use. Reports
// ZV_HTTP_EVENT_OPENED.
int ZvHttpOpen(const char* url, int length, int method, int32_t userData);
// Connects, sends the request and waits for the response head: 0, or -1 for
// an unknown handle or an operation still under way. Reports
// ZV_HTTP_EVENT_FINISHED, or ZV_HTTP_EVENT_ERROR.
int ZvHttpFinishRequest(int handle);
// Reads up to size bytes of the response into buffer, which must stay valid
// until the event: 0, or -1 (unknown handle, no request sent, busy, bad
// buffer). Reports ZV_HTTP_EVENT_READ with the count, 0 at the end.
int ZvHttpRead(int handle, void* buffer, int size);
// Closes the request and frees its handle: 0, or -1 for an unknown handle.
// A read that waits is cut short. Reports ZV_HTTP_EVENT_CLOSED.
int ZvHttpClose(int handle);
