// Connection events: the results of network operations that the porting
// layer's worker threads complete reach the Java connection classes through
// five queues (HTTP, client, server, secure sockets, datagrams) read by one
// combined event thread, and host-name answers through a queue of their own.
// The same place holds the slot through which the test agent hears of its
// own HTTP requests.
#pragma once

#include "conn_event.h"

#include <cstdint>

// Creates the five queues in one group with a combined wait of class 2 and
// keeps their ids; the wait id.
int mxConnEvent_createQueues();
int mxConnEvent_getHttpKind();
// The queue id of a kind, -1 before the queues exist or for another kind.
int mxConnEvent_queueId(int kind);

// Posts {kind, handle, parameters...}: 1 queued, 0 not (unknown kind, no
// queue yet, queue full: each traced). Accepted also while the VM is being
// suspended.
int mxConnEvent_post(int kind, int32_t handle, const int32_t* parameters, int parameterCount);
int mxConnEvent_postSecureSocket(int32_t handle, int32_t event, int32_t parameter);

// The host-name query queue: count events of size words; the wait id.
int mxConnEvent_createUdpQueryQueue(int count, int size);
int mxConnEvent_postUdpQuery(const int32_t* words, int count);

// The test agent's HTTP slot: written by the HTTP worker (value first, event
// last), polled by the agent. The event is -1 while nothing arrived.
void mxConnEvent_setTckHttpResult(int32_t event, int32_t value);
int32_t mxConnEvent_tckHttpEvent();
int32_t mxConnEvent_tckHttpValue();
void mxConnEvent_clearTckHttpResult();

// Registers the connection event thread's natives with the kit.
void mxConnEvent_registerNatives();
