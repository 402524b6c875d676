// Notifiers of the service API for the porting layer's messaging and
// Bluetooth threads, and the storage-root list helper. Each report becomes
// one event in a native event queue; the post takes the VM event lock and
// wakes the VM, so a Java thread blocked on that queue runs again.
#pragma once

#include <cstdint>

struct mxEventQueue;

// The three-word messaging event {connection handle, event, parameter}
// (1 sent, 4 send failed, 3 message arrived); 1 queued, 0 refused.
int KMWmaEventPost(int32_t connection, int32_t event, int32_t parameter);

// Registers the Bluetooth event queue of the run and keeps its id; the id,
// or 0 (with an error trace) when it could not be registered.
int KmmJabwtRegisterEventQueue(mxEventQueue* queue);
// Posts a Bluetooth event record as it is: 16-bit words whose fourth holds
// the record's length in 32-bit words. 0 queued; -1 for a null record, a
// length that does not cover the record's own header, no registered queue
// or a full queue. Accepted also while the VM is suspended.
int KmmJabwtNotifyEvent(int32_t ignored, const void* record);

// Adds a storage-root name to a string list: mxStringList_add's result.
int KmStringListAdd(void* list, const char16_t* chars, int length);
