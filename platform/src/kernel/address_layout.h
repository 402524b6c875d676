// Where a process's memory lies. On a 64-bit kernel that runs i386 programs
// itself, the mmap area of a 32-bit program lies just below 0xf8000000; under
// qemu's user-mode emulator every mapping lies below 1 GB. The system keeps
// addresses in Java ints, so a handle may be negative on one machine and
// positive on the other. With MOLTRA_HIGH_ADDRESSES=1 a process reserves the
// free address space below 0x80000000 as it starts, so that everything mapped
// afterwards (the Java heap, thread stacks and malloc arenas, large blocks,
// loaded modules) lies above 2 GB on any machine, as it does natively.
#pragma once

#include <cstdint>

namespace platform::kernel {

constexpr uintptr_t kHighAddressBoundary = 0x80000000u;

// Applies the layout MOLTRA_HIGH_ADDRESSES asks for; nothing when it is unset
// or "0", or in a build with AddressSanitizer, whose own layout needs the low
// space. Called first by the program entry and the test main. Returns the
// bytes it reserved below the boundary.
uintptr_t ApplyAddressLayout();

// Reserves what mmap would hand out below the boundary: inaccessible pages
// that cost no memory. Returns the bytes reserved.
uintptr_t ReserveLowAddressSpace();

}  // namespace platform::kernel
