// System services of the porting layer for the VM wrapper and the VM kit:
// the Java heap blocks, the VM wake event, the VM event lock, the two clocks,
// the periodic time-slice timer and the description of the VM data sections.
//
// The wake event and the locks exist from kjava_core_init to kjava_core_fini
// (one run); calls outside that span do nothing (waits return 0 at once).
// Only the VM execution thread waits; any thread may signal or lock.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <type_traits>

// ---- Java heap -------------------------------------------------------------

// The heap record the execution side keeps for the whole process.
struct KJavaHugeMemory {
    uint8_t* heapAddress;    // first block: the Java heap
    DWORD heapSize;          // bytes; registry JavaHeapSize, 2 MB when unset
    uint8_t* secondAddress;  // second block, 102400 bytes
    DWORD secondSize;
};
DEVICE_LAYOUT_ASSERT(sizeof(KJavaHugeMemory) == 16);

// Commits both blocks into *memory; 1 on success, 0 (record cleared, nothing
// kept) when either cannot be had or memory is null.
int kjava_core_allocateHugeMemory(KJavaHugeMemory* memory);

// ---- Start and end of the services for one run ------------------------------

void kjava_core_init();
void kjava_core_fini();

// ---- Wake-up -----------------------------------------------------------------

// Waits at most ms (INFINITE / -1 waits without limit) for the wake event:
// 0 when signalled, -1 on time-out or failure; 0 at once before
// kjava_core_init. The first call of a run records the waiter's stack mark.
int kjava_waitVmEvent(int ms);
// kjava_waitVmEvent, then resets the event after a signal: 0 woken, -1 not.
int ZvSystemWaitEvent(int ms);
// Wakes the VM; from the waiting thread itself near its wait depth it does
// nothing (the thread is awake already). Takes no lock.
void kjava_signalVmEvent();
void ZvSystemNotify();
void kjava_resetVmEvent();
void ZvSystemResetEvent();

// ---- Locks ---------------------------------------------------------------------

enum KJavaLockKind : int {
    KJAVA_LOCK_PORTING = 1,    // the VM event lock (critical section)
    KJAVA_LOCK_SEMAPHORE = 2,  // a binary semaphore
};
void kjava_lock(int kind);
void kjava_unlock(int kind);
// The VM event lock: held by every producer of VM native events while it
// appends, and by the VM execution thread while it takes events and decides
// to wait (never across the wait).
void ZvSystemLock();
void ZvSystemUnlock();

// ---- Clocks (64-bit values as high and low words, high first) ------------------

// Milliseconds since the process's time base (32-bit tick arithmetic, so the
// high word is 0); (0, 0) before the first kjava_core_init.
void kjava_getUptimeMillis(DWORD* high, DWORD* low);
void ZvSystemGetUptime(DWORD* high, DWORD* low);
// UTC milliseconds since 1970-01-01; (0, 0) for a clock set earlier.
void kjava_getCurrentTimeMillis(DWORD* high, DWORD* low);
void ZvSystemGetCurrentTime(DWORD* high, DWORD* low);

// ---- Time-slice timer ------------------------------------------------------------

// The VM kit's tick handler; it receives the multimedia timer's callback
// values unchanged.
typedef void (*ZvVmTimerHandler)(UINT timerId, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);

// Stops a running timer; with a null handler returns the last period and
// starts nothing; otherwise starts a periodic timer of periodMs that calls
// handler on the timer thread. Returns the period.
int ZvSetVmTimerHandler(ZvVmTimerHandler handler, int periodMs);
void CALLBACK ZvVmTimerCallback(UINT timerId, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);
// Pause and resume of the MIDlet: the handler and period are kept.
void suspend_zv_vmTimer();
void resume_zv_vmTimer();
// Stops the timer and forgets the handler.
void ZvKillVmTimer();
void ZvVmTimerFini();

// ---- VM data sections ----------------------------------------------------------------

// Every global of the VM side lives in one of two sections of the program,
// reset before every run: "vmdata" (initialised) and "vmbss" (zeroed). The
// reset copies bytes and runs no code, so only plain data may go there; the
// two macros declare such a variable and refuse any other at compile time:
//     ZV_VMBSS(State, g_state);
//     ZV_VMDATA(int, g_table[4]) = {1, 2, 3, 4};
// A vmbss variable must need no construction and no destruction (it starts
// as zero bytes). A vmdata variable must be copyable as bytes and need no
// destruction, and its initial value must be a constant: the reset copies
// the section's bytes as the program loaded them.
template <typename T>
inline constexpr bool zvIsVmBssType =
    std::is_trivially_default_constructible_v<T>&& std::is_trivially_destructible_v<T>;
template <typename T>
inline constexpr bool zvIsVmDataType = std::is_trivially_copyable_v<T>&& std::is_trivially_destructible_v<T>;

#define ZV_VMBSS(type, declarator)                                             \
    static_assert(zvIsVmBssType<type>,                                         \
                  "vmbss holds only trivially constructible and destructible " \
                  "data: " #declarator);                                       \
    __attribute__((section("vmbss"))) type declarator
#define ZV_VMDATA(type, declarator)                                        \
    static_assert(zvIsVmDataType<type>,                                    \
                  "vmdata holds only trivially copyable and destructible " \
                  "data: " #declarator);                                   \
    __attribute__((section("vmdata"))) constinit type declarator

enum : uint32_t { ZVT_SECTION_TYPE_DATA_AND_BSS = 2 };

struct ZVT_Section_Info {
    uint32_t type;         // 2: both sections
    uint8_t* dataAddress;  // "vmdata"
    uint32_t dataSize;
    uint8_t* bssAddress;  // "vmbss"
    uint32_t bssSize;
    const uint8_t* initDataAddress;  // copy of "vmdata" as the program loaded it
};
DEVICE_LAYOUT_ASSERT(sizeof(ZVT_Section_Info) == 24);

// The process's one section record (count := 1). The record and the copy of
// the initial "vmdata" are made once and kept for the process. Both
// sections always exist: the describing unit anchors a byte in each.
ZVT_Section_Info* ZvSectionGetInfoR2(int* count);
