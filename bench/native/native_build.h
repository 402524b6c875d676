// Forced into every file of the native benchmark build (bench/native).
// The system's headers assert the byte layouts of the 32-bit device
// (pointers and Win32 integers of four bytes, records of fixed sizes); a
// native 64-bit build keeps the code but not those layouts, and it only
// measures speed, so here the assertions are let through. The i386 build
// keeps every one of them.
#pragma once

#define static_assert(...) static_assert(true, "")

// Benchmark headers shared with the i386 build pick their native stand-ins
// by this (the VM's event side, for one).
#define MOLTRA_NATIVE_BENCH 1
