// Key and pointer events as the Java side hands them to the toolkit's
// components (processKeyEvent, processPointerEvent), and as test scenarios
// send them. The toolkit passes the values through to the classes, which
// act on them by these numbers.
#pragma once

#include "zv_peer_protocol.h"

#include <cstdint>

// Key event types. Types 2 and 3 move (focus, selection, values); type 3
// is the one that acts (the select key activates, a choice is made).
enum TevKeyEventType : int32_t {
    TEV_KEY_PRESSED = 0,
    TEV_KEY_RELEASED = 1,
    TEV_KEY_MOVE = 2,
    TEV_KEY_ACT = ZV_PEER_KEY_ACT,
};

// Key codes of the toolkit.
enum TevKeyCode : int32_t {
    TEV_KEY_LEFT = 16,
    TEV_KEY_UP = 17,
    TEV_KEY_RIGHT = 18,
    TEV_KEY_DOWN = 19,
    TEV_KEY_SELECT = ZV_PEER_KEY_SELECT,
    TEV_KEY_SOFT1 = 21,
    TEV_KEY_SOFT2 = 22,
    TEV_KEY_SOFT3 = 23,
};

// Pointer event types. A pen lift brings two events: TEV_POINTER_LIFTED,
// then TEV_POINTER_RELEASED. Entered and left are sent by a component to a
// child when the point crosses the child's rectangle.
enum TevPointerEventType : int32_t {
    TEV_POINTER_PRESSED = 0,
    TEV_POINTER_RELEASED = 1,
    TEV_POINTER_LIFTED = 2,
    TEV_POINTER_DRAGGED = 3,
    TEV_POINTER_ENTERED = 5,
    TEV_POINTER_LEFT = 6,
};
