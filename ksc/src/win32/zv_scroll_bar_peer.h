// The scroll-bar peer's parts that its tests reach: the map of controls to
// scroll-bar components, the toolkit handler, the control's procedure and
// its scrolling.
#pragma once

#include "zv_native_peers.h"

#include <cstdint>

enum : int32_t {
    ZV_SCROLL_BAR_MAP_SIZE = 1000,
    ZV_SCROLL_BAR_LINE_STEP = 15,
    ZV_SCROLL_BAR_STEP_MS = 200,
    // Appearance style without a native control.
    ZV_SCROLL_BAR_NO_PEER_STYLE = 265,
};

// 1 appended, 0 when the map is full.
int ZvScrollBarMapAdd(HWND window, int32_t component);
// The component of the first entry with window, 0 when none.
int32_t ZvScrollBarMapFind(HWND window);
void ZvScrollBarMapRemove(HWND window);
int ZvScrollBarMapCount();
// Tests: forgets every entry, the current scroll bar and the last step's time.
void ZvScrollBarPeerReset();

int32_t ZvScrollBarPeerOnEvent(const ZvPeerEvent* event);
void ZvScrollBarCreate(HWND vmWindow, const ZvPeerEvent* created);
LRESULT CALLBACK ScrollBar_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void ScrollBar_OnVscroll(HWND window, WPARAM wParam);
// The response handler that applies a value chosen on the control, on the
// VM thread: record {type, component, eventID, value, ...}.
void ZvScrollBarPeerApplyValue(const int32_t* record);
