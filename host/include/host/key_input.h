// Translation of the device's key and stylus messages into VM input events,
// and the game-key states and game actions the Canvas natives read.
#pragma once

#include <windows.h>

// Key-state bits, one state byte per key index.
constexpr unsigned char kKeyDown = 1;      // down now
constexpr unsigned char kKeyWasDown = 2;   // down at the key's previous event
constexpr unsigned char kKeyWentDown = 4;  // went down since the last game-key poll

// Clears the key states; fills the key map once per process.
void KeyInput_Reset();
// WM_KEYDOWN / WM_KEYUP of virtualKey to a VM key event; true when queued.
bool KeyInput_Translate(UINT msg, UINT virtualKey, LPARAM lParam, bool alsoTyped);
// GameCanvas key-state mask; clears the went-down marks it reports.
int KeyMap_GetGameKeyStates();
// table[0..16]: Canvas game action of each key index (nothing when null).
void KeyMap_GetGameActions(int* table);
// Stylus message of the VM window to VM pointer events: 1 when the VM took
// them (a lift: its release), 0 when it refused them (a paused VM does).
int PointerInput_Post(UINT msg, WPARAM wParam, LPARAM lParam);
