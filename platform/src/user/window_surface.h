// Device contexts over a window's part of its top-level backing store, and
// the display recomposed from the visible windows. This is the window
// manager's side of painting: it needs the window table, which GDI below it
// does not see.
#pragma once

#include <windef.h>

#include <cstdint>

namespace platform::user {

// A DC that draws into the window's client area (clipped to it and to its
// parents' client areas); clip, when given, narrows it further (client
// coordinates). Window 0 is the screen.
HDC CreateWindowDC(uint32_t hwnd, const RECT* clip);
// A DC over the whole window, its scroll bars included, in the window's
// coordinates (the client area's origin); null for no window.
HDC CreateFrameDC(uint32_t hwnd);
bool IsWindowDC(HDC hdc);
// Releases the DC. What it drew is in the window's store, which the display
// is composed from when it is read.
int ReleaseWindowDC(HDC hdc);
// Composes the display from the visible top-level windows' stores (done by
// every read of the display in a process that has drawn into a window).
void RecomposeScreen();
// Forgets a destroyed window's backing store.
void DropWindowStore(uint32_t hwnd);

// Tests only: a hook called where a blit into a window's store holds the
// store's lock (on the blitting thread, before it writes), and where a
// composition finds a store locked by a blit and is about to wait for it.
enum class StoreHookPoint { BlitHoldsStore, ReadWaitsForBlit };
void SetStoreTestHook(void (*hook)(StoreHookPoint point));

}  // namespace platform::user
