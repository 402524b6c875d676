// The service API through which the porting layer, the VM program host and
// the application-management library reach the VM wrapper: native memory,
// the VM control forwarders, the per-run initialisation, the key map and
// every input or display happening turned into an event in the VM's native
// event queues. Each input function returns 1 when the event was queued and
// 0 when it was refused (no queue yet, queue full, VM suspended) or ignored.
#pragma once

#include "mx_key_table.h"

#include <cstdint>

// ---- Memory for the porting layer --------------------------------------------

// Zeroed memory from the VM's native heaps; null for a size below 1 (with a
// warning) or on exhaustion.
void* KmMemAllocPointer(int size);
// Null does nothing; a pointer the native heaps never handed out is warned
// about and left alone.
void KmMemFreePointer(void* pointer);

// ---- VM control (forwarders; each returns the wrapper function's result) ----

int KmVmDestroyMIDP(int vmId);
int KmVmPauseMIDP(int vmId);
int KmVmResumeMIDP(int vmId);
int KmVmTerminate(int vmId);
[[noreturn]] void KmAbortOnPlatformError(int error);

// Resets both VM data sections; the porting layer calls it before each start.
int KmMoltraInitialize();

// 0 when both are null; otherwise 1 when the key map took the table.
int KmRegisterKeyTable(const mxKeyEntry* table, const mxKeyTableExt* extension);

// ---- Input and display events -------------------------------------------------

// kind 0 pressed, 1 released, 2 repeated, 3 typed; keyId a key-map position.
int KmPostKeyEvent(int kind, int keyId, int character);
// kind 0 pressed, 1 released, 2 released position, 3 dragged.
int KmPostPointerEvent(int kind, int extra, int x, int y);
// An input event as the Java runtime's UI event thread reads it: word 0 its
// type, word 1 its kind, then {keyId, character} of a key or {extra, x, y}
// of the pointer.
enum : int32_t { KM_EVENT_KEY = 0, KM_EVENT_POINTER = 1 };
enum : int32_t {
    KM_POINTER_PRESSED = 0,
    KM_POINTER_RELEASED = 1,
    KM_POINTER_RELEASED_POSITION = 2,  // the lift's point, just before the lift
    KM_POINTER_DRAGGED = 3,
};
// 0; -1 for a width or height below 1; -3 while an earlier change waits for
// its acknowledgement; -2 when the size event could not be queued (nothing
// is left pending then, so the host may try again).
int KmNotifyDisplaySizeChanged(int width, int height);
// Replaces whatever size is pending with this one.
int KmPostDisplaySizeEvent(int width, int height);
int KmPostMidpEvent(int type, int p1, int p2, int p3, int p4);
// One-word events whose queues hold one event at most.
int KmPostSignalEvent4();
void KmClearSignalEvent4();
int KmPostSignalEvent5();
// shown non-zero: event 7, else 8; a change and its reversal both stay
// queued, a repeat replaces what is pending.
int KmPostVisibilityEvent(int shown);

// ---- GUI events -----------------------------------------------------------------

// A response handler receives the seven-word response record {event type,
// component handle, eventID, parameter 1..4}. The toolkit registers its
// handlers and posts events with the id it got back; an event carries that
// id, never a code address, so whatever the Java side hands back can only
// select a registered handler. Id 0 is the empty handler.
typedef void (*KmGuiResponseHandler)(const int32_t* record);
enum : int32_t {
    KM_GUI_RESPONSE_NONE = 0,
    KM_GUI_RESPONSE_HANDLERS = 16,
    KM_GUI_EVENT_COMPONENT = 0x10000,  // merged per component
    KM_GUI_EVENT_REFRESH = 0x10002,    // merged into one refresh of everything
};
// The handler's id (the same id for a handler registered before), or 0 when
// the table is full or the handler is null. Registrations last for the
// process.
int32_t KmRegisterGuiResponseHandler(KmGuiResponseHandler handler);
// Calls the handler registered under the id with the record: 1 when called
// (or id 0), 0 with an error trace for an id nobody registered.
int KmInvokeGuiResponseHandler(int32_t handlerId, const int32_t* record);

int KmPostGuiEvent(int32_t componentHandle, int32_t componentPeer, int32_t eventId, int32_t p1, int32_t p2,
                   int32_t p3, int32_t p4, int32_t eventType, int32_t responseHandlerId);
// The toolkit's broadcast refresh: component -1, eventID 0x10002.
int KmPostGuiRefreshEvent();

// While a system dialog is shown, keys, pointer and GUI events go to the
// dialog's queues.
void KmBeginSystemDialog();
void KmEndSystemDialog();

// A question is put to the user: key input from before it must not answer
// it. The presses, repeats and typed events still queued are dropped (the
// releases stay, so the Java side sees every held key go up), and a key
// held down now gives no repeat or typed event until it is released.
void KmFenceKeyInput();

// ---- Display natives ------------------------------------------------------------

// Acknowledges a display-size change: host event 51 for the running VM and
// the pending flag cleared.
void Displayable_ackDisplaySizeChange();
int Displayable_isDisplaySizeChangePending();
