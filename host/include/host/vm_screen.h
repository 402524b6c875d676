// Screen refresh of the VM window, the key table of a run, and the key,
// soft-key and pen handlers that pass input on to the running VM.
#pragma once

#include "ovms.h"

#include <windows.h>

#include <cstdint>

// One row of the key table: the VM's key id is the row's position.
struct KeyTableEntry {
    int32_t code;
    const char* name;  // null for ids without a name
    int32_t nameLength;
};
constexpr int kKeyTableSize = 27;

// on: (re)starts window timer 1 (50 ms) and marks a frame pending; off:
// stops it when it runs.
void VmWnd_EnableRepaintTimer(bool on);
bool VmWnd_RepaintTimerRunning();
void CALLBACK RepaintTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
// Whether the window-side state lets a frame be copied to the screen.
bool VmWnd_ShouldDraw();

// Builds the run's key table (default codes, corrected for a few suites;
// the default table for null) and registers it with the VM.
bool KeyTable_Register(const OVMS_SuiteInfo* suite);
const KeyTableEntry* KeyTable_Get();
const KeyTableEntry* KeyTable_FindByName(const char* name);
struct KeyCorrection {
    int32_t code;
    const char* name;  // null ends a list
};
// The suite's correction list; an empty list (a lone terminator) for most suites.
const KeyCorrection* KeyTable_GetCorrections(const OVMS_SuiteInfo* suite);

// Handlers of the window-message table.
LRESULT OnPaint(UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT OnEraseBkgnd(UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT OnKeyDown(UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT OnKeyUp(UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT OnHotKey(UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT OnCommand(UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT OnLButton(UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT OnMouseMove(UINT msg, WPARAM wParam, LPARAM lParam);
// Posts the lift that the paused VM refused, when one is held (the resume
// calls it); it stays held while the VM still refuses it.
void VmWnd_PostHeldLift();
// Whether the key (low 8 bits of the virtual key) is down.
bool VmWnd_IsKeyDown(UINT virtualKey);

// Master volume, levels 0 to 5 (n x 13107 on both channels).
void Volume_Up();
void Volume_Down();
// The volume word (both channels) one level above or below the one read.
DWORD Volume_Step(DWORD current, int delta);
