// The physical memory the simulated telephone has in use: what its programs
// hold through its memory API (committed pages of VirtualAlloc, heap
// blocks). Each process counts its own and publishes the count in
// <root>/run/memory/<pid>; the device's figure is the sum over its live
// processes.
#pragma once

#include <cstdint>

namespace platform::kernel {

// This process took (positive) or gave back (negative) bytes.
void MemoryUse_Add(int64_t bytes);

// The bytes the device's live processes hold, this one included.
int64_t MemoryUse_OfDevice();

// Tests only: the clock (milliseconds) that spaces this process's tries to
// make its count file after one failed (nullptr: the host's monotonic
// clock), and a hook called at each try (nullptr: none).
void MemoryUse_SetTestHooks(int64_t (*nowMs)(), void (*tried)());

}  // namespace platform::kernel
