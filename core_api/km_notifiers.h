// Notifiers of the service API for the porting layer's network, messaging
// and Bluetooth threads, and the storage-root list helper. Each report becomes
// one event in a native event queue; the post takes the VM event lock and
// wakes the VM, so a Java thread blocked on that queue runs again.
#pragma once

#include <cstdint>

struct mxEventQueue;

// ---- Connection notifiers -----------------------------------------------------------
// Each returns 1 queued or 0 refused (unknown kinds and refusals traced by the
// connection event queues) unless said otherwise.

// A non-zero handle posts {6, handle, event, parameter}; handle 0 is the
// built-in test agent's own request: (event, parameter) goes into its result
// slot and the result is 1.
int KmNotifyHttpEvent(int32_t handle, int32_t event, int32_t parameter);
// Events 1 to 5 post {1, handle, event - 1, parameter}; other events are
// ignored (0, nothing posted).
int KmNotifySocketEvent(int32_t handle, int32_t event, int32_t parameter);
// 1001 (listen result) posts {2, handle, 0, parameter, 0}, 1002 posts
// {2, handle, 1, parameter, 0}; other events are ignored (0).
int KmNotifyServerSocketEvent(int32_t handle, int32_t event, int32_t parameter);
// {2, handle, 2, accepted socket, parameter}.
int KmNotifyServerSocketAcceptEvent(int32_t handle, int32_t acceptedSocket, int32_t parameter);
// {3, handle, event, parameter}.
int KmNotifySecureSocketEvent(int32_t handle, int32_t event, int32_t parameter);
// Events 0, 1 and 2 post {4, handle, 0 / 1 / 3, parameter}; another event is
// traced and posts nothing (0).
int KmNotifyUdpEvent(int32_t handle, int32_t event, int32_t parameter);
// A datagram arrived: {4, handle, 2, length, address, port}.
int KmNotifyUdpReceiveEvent(int32_t handle, int32_t length, int32_t address, int32_t port);
// The one-word answer of a host-name lookup into the query queue.
int KmNotifyUdpQueryEvent(int32_t result);

// ---- Messaging and Bluetooth ----------------------------------------------------------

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
