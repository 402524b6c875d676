// Exit codes of device programs. The host keeps only 8 bits of a process's
// exit status, so a program publishes its full 32-bit code in
// <root>/run/exit/<pid> as it ends, and the parent's reaper reads it back.
#pragma once

#include <windef.h>

namespace platform::kernel {

// Called by the entry shim with WinMain's result and by ExitProcess.
void PublishExitCode(DWORD exitCode);

}  // namespace platform::kernel
