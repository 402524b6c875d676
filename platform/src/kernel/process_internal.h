// Exit codes of device programs. The host keeps only 8 bits of a process's
// exit status, so a program whose code does not fit them publishes its full
// 32-bit code in <root>/run/exit/<pid> ("<code> <parent pid>") as it ends,
// and the parent's reaper reads it back and removes it.
#pragma once

#include <windef.h>

namespace platform::kernel {

// Called by the entry shim with WinMain's result and by ExitProcess.
void PublishExitCode(DWORD exitCode);

// Removes the exit records that nobody will read: those of ended processes
// whose parent has ended too. Called when a program starts and before a
// process is created.
void SweepExitRecords();

}  // namespace platform::kernel
