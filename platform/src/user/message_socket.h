// Cross-process message transport: one Unix datagram socket per process in
// run/, read by one receiver thread. Only integers travel ({message, wParam,
// lParam}); pointers mean nothing in another address space.
#pragma once

#include <windef.h>

#include <cstdint>

namespace platform::user::transport {

// Starts this process's socket and receiver thread (idempotent).
void EnsureStarted();
bool PostRemote(int32_t pid, uint32_t hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
bool PostThreadRemote(int32_t pid, DWORD tid, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues a sent message without waiting for its result (activation, focus).
bool NotifyRemote(int32_t pid, uint32_t hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Sends and waits for the result while handling messages sent to the calling
// thread. A receiver that dies (or has no socket) gives 0.
LRESULT SendRemote(int32_t pid, uint32_t hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void Reply(int32_t pid, uint32_t id, LRESULT result);
// Closes the socket and stops the receiver (the device root changes).
void Reset();

}  // namespace platform::user::transport
