// Test doubles of the toolkit's platform: a hook table that records every
// platform call with its arguments, over
//  - a fixed-metric font (every character 6 pixels wide, lines 10 high),
//  - graphics contexts that keep colour, font, clip and stroke style,
//  - a screen of 240 x 320 whose video-property word 8 (the soft-key
//    count) a test sets,
//  - a counting handle allocator: it counts the lock depth of every
//    handle, moves a handle's memory (and marks the old place) whenever its
//    last lock is released, notes unpaired unlocks and double frees, and can
//    fail the n-th allocation (plain blocks and handles counted together),
//  - a hook 0 that throws TevErrorThrown, so a test sees the code.
#pragma once

#include "tev_event.h"
#include "tev_hooks.h"

#include <cstdint>
#include <string>
#include <vector>

struct TevErrorThrown {
    int32_t code;
};

namespace tev_test {

constexpr int32_t kFont = 7;
constexpr int32_t kCharWidth = 6;
constexpr int32_t kLineHeight = 10;
constexpr int32_t kScreenSurface = 1;
constexpr int32_t kScreenWidth = 240;
constexpr int32_t kScreenHeight = 320;

const TevPlatformHooks* RecordingHooks();

// Forgets every call, context and allocation and sets the defaults.
void ResetRecording();
// The calls since the last reset or clear, e.g. "fillRect 100 0 0 10 5".
// Of the memory calls only frees of plain blocks are listed
// ("freePointer <size>").
const std::vector<std::string>& Calls();
void ClearCalls();
// The calls whose text starts with prefix.
std::vector<std::string> CallsStartingWith(const std::string& prefix);

// Allocator checks: faults noted so far ("double free of handle 12",
// "unlock of handle 3 at depth 0") and what is still allocated or locked.
const std::vector<std::string>& MemoryFaults();
void ClearMemoryFaults();
int32_t LiveHandles();
int32_t LivePointers();
int32_t LockDepth(TevHandle handle);
int32_t LockedHandles();
// The nth allocation from now (1 = the next) fails; 0 switches off.
void FailAllocation(int32_t nth);
int32_t HandleLockCalls();

// Screen and contexts.
void SetSoftKeyCount(int32_t count);
void SetScreenSurface(int32_t surface);
void FailCreateGraphics(bool fail);
// The ARGB words of the last drawRGB call.
const std::vector<uint32_t>& LastRgb();

// A toolkit listener that records notifications as "code component p1 p2"
// and answers 1.
int32_t RecordListener(TevCallback callback, const TevNotification* notification);
const std::vector<std::string>& Notifications();
void ClearNotifications();

}  // namespace tev_test
