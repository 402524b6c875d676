// The numbers the toolkit and the porting layer's native peers (the scroll
// bar's control, the text editor) both speak: component types, interaction
// states, the notifications a peer raises on a component, the event codes a
// peer hooks in a class record and the key records it hands back. The
// toolkit names its own enumerators from these, so the two sides cannot
// drift apart; a value checked against a fixed number here is one that
// Java code and stored class tables also rely on.
#pragma once

#include <cstdint>

// Component types (the toolkit's getType).
enum ZvPeerComponentType : int32_t {
    ZV_PEER_TYPE_TEXT_BOX = 8,
    ZV_PEER_TYPE_SCROLL_BAR = 21,
};

// Interaction states; a peer compares them by order.
enum ZvPeerState : int32_t {
    ZV_PEER_STATE_NORMAL = 1,
    ZV_PEER_STATE_FOCUSED = 2,
    ZV_PEER_STATE_ACTIVE = 3,
};

// Notifications a peer raises on a component (the toolkit's listener gets
// them as {0, component, code, p1, ...}).
enum ZvPeerNotification : int32_t {
    ZV_PEER_NOTIFY_REPAINT = 0x10000,
    ZV_PEER_NOTIFY_INVOKE_LATER = 0x10004,
    ZV_PEER_NOTIFY_SCROLL_VALUE = 0x10009,
    ZV_PEER_NOTIFY_CHOICE = 0x1000a,
};

// Event codes every component class receives and that a peer hooks.
enum ZvPeerEventCode : int32_t {
    ZV_PEER_EVENT_MOVED = 0,
    ZV_PEER_EVENT_PAINT = 14,
    ZV_PEER_EVENT_HIDDEN = 15,
    ZV_PEER_EVENT_PAINT_HIDDEN = 19,
    ZV_PEER_EVENT_PREFERRED_WIDTH = 20,
    ZV_PEER_EVENT_PREFERRED_HEIGHT = 21,
    ZV_PEER_EVENT_MINIMUM_WIDTH = 22,
    // Codes from here belong to each class.
    ZV_PEER_EVENT_CLASS_FIRST = 29,
};

// The scroll bar's own event codes.
enum ZvPeerScrollBarEvent : int32_t {
    ZV_PEER_SCROLL_BAR_CREATED = 29,
    ZV_PEER_SCROLL_BAR_DESTROYED = 30,
    ZV_PEER_SCROLL_BAR_PAGE_SIZE = 31,
    ZV_PEER_SCROLL_BAR_MAX_VALUE = 32,
    ZV_PEER_SCROLL_BAR_VALUE = 33,
};

// The text input's property changes, which end a native edit before the
// toolkit applies them: 29 (the text changed, p1 the text handle) to 39.
enum ZvPeerTextEvent : int32_t {
    ZV_PEER_TEXT_CHANGED = 29,
    ZV_PEER_TEXT_LAST_PROPERTY = 39,
};

// Key records a peer hands to the toolkit's key handlers.
enum ZvPeerKeyEvent : int32_t {
    ZV_PEER_KEY_ACT = 3,     // the kind that acts
    ZV_PEER_KEY_SELECT = 20  // with it, ends an edit
};

static_assert(static_cast<int32_t>(ZV_PEER_SCROLL_BAR_CREATED) == ZV_PEER_EVENT_CLASS_FIRST &&
                  static_cast<int32_t>(ZV_PEER_TEXT_CHANGED) == ZV_PEER_EVENT_CLASS_FIRST,
              "class events start where the common ones end");
static_assert(ZV_PEER_NOTIFY_INVOKE_LATER == 0x10004 && ZV_PEER_NOTIFY_CHOICE == 0x1000a,
              "the codes a posted GUI event carries back to the VM thread");
