// Notifications: how the toolkit tells the outside world (the Java side,
// the native peers) that a component needs a repaint, was activated,
// changed its value or wants work run later. A notification goes to the
// component's own listener first, then to the toolkit listener; it carries
// a callback that the receiver runs once it has dealt with it.
#pragma once

#include "tev_mem.h"
#include "zv_peer_protocol.h"

#include <cstdint>

struct TevNotification {
    int32_t word0;  // 0 for the toolkit's own notifications
    TevHandle component;
    int32_t code;
    int32_t p1;
    int32_t p2;
    int32_t p3;
    int32_t p4;
};
static_assert(sizeof(TevNotification) == 28);

// Runs when the receiver is done; record is the notification as it comes
// back (the component in word 1).
typedef void (*TevCallback)(const int32_t* record);
// A component listener or the toolkit listener: nonzero when it took the
// notification.
typedef int32_t (*TevListener)(TevCallback callback, const TevNotification* notification);

enum TevNotificationCode : int32_t {
    TEV_NOTIFY_REPAINT = ZV_PEER_NOTIFY_REPAINT,
    TEV_NOTIFY_EDITING_ENDED = 0x10002,
    TEV_NOTIFY_INVOKE_LATER = ZV_PEER_NOTIFY_INVOKE_LATER,
    TEV_NOTIFY_VALUE_CHANGED = 0x10005,
    TEV_NOTIFY_ACTIVATED = 0x10006,
    TEV_NOTIFY_DEACTIVATED = 0x10007,
    TEV_NOTIFY_SCROLL_VALUE = ZV_PEER_NOTIFY_SCROLL_VALUE,
    TEV_NOTIFY_CHOICE = ZV_PEER_NOTIFY_CHOICE,
    TEV_NOTIFY_BACK = 0x1000b,
    TEV_NOTIFY_SECOND_SOFT_KEY = 0x1000c,
};

// The shared callback of plain notifications: does nothing.
void TevEvent_emptyCallback(const int32_t* record);

// The toolkit listener; null raises error 3.
void TevToolkit_setListener(TevListener listener);
TevListener TevToolkit_getListener();
// The listener of row 3 (until the Java side installs its own): raises
// error 5.
int32_t TevEvent_noListener(TevCallback callback, const TevNotification* notification);
int32_t TevEvent_moduleInit(int32_t optionCount, const char* const* options);

// Delivers the notification: a null callback raises error 5; the
// component's listener first (a nonzero result is returned), else the
// toolkit listener's result.
int32_t TevEvent_postToListener(TevCallback callback, const TevNotification* notification);
// {0, component, code, parameters, zeros} with the empty callback.
int32_t TevEvent_notify(TevHandle component, int32_t code);
int32_t TevEvent_notify1(TevHandle component, int32_t code, int32_t p1);
int32_t TevEvent_notify2(TevHandle component, int32_t code, int32_t p1, int32_t p2);
int32_t TevEvent_notify3(TevHandle component, int32_t code, int32_t p1, int32_t p2, int32_t p3);
// {0, component, 0x10004, 0, 0, 0, 0} with callback, which runs on the VM
// thread when the event comes back from the Java side.
int32_t TevEvent_postInvokeLater(TevCallback callback, TevHandle component);
