// The daemon's shared state: what the radio thread fills and the connection
// threads read and empty. One instance lives for the whole daemon process;
// tests make their own.
#pragma once

#include "sms_msg_store.h"

#include <windows.h>

#include <atomic>

struct DaemonContext {
    SmsMsgStore store;
    SmsListenerList listeners{store};
    // The hidden window that the server's end closes; null in tests.
    HWND window = nullptr;
    // Connection threads still running; they use this context until their
    // count is given back.
    std::atomic<int> connections{0};
};
