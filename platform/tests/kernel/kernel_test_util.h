// Small helpers shared by the kernel tests.
#pragma once

#include <windows.h>

#include <functional>

namespace kernel_test {

// Runs fn on a new platform thread; the handle is the thread's.
HANDLE StartThread(std::function<DWORD()> fn, DWORD flags = 0, DWORD* tid = nullptr);

// Joins a thread started by StartThread and returns its exit code.
DWORD Join(HANDLE thread);

}  // namespace kernel_test
