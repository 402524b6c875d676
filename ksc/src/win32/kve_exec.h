// The execution side of a MIDlet run, on the VM execution thread: the Java
// heap, the porting services of a run, the MIDlet's launch block from the
// suite storage, the VM start, and the VM's events, which go to the control
// thread and, for some, to the VM window.
#pragma once

#include "vm_control_command.h"
#include "zv_system.h"

#include <windows.h>

#include <cstdint>

// The Java heap of the process: allocated by the first run that passes the
// memory check and kept for every later run.
struct KveJavaHeap {
    KJavaHugeMemory blocks;
    DWORD inUse;
};
DEVICE_LAYOUT_ASSERT(sizeof(KveJavaHeap) == 20);

// Result 2 after a run (the execution thread then ends), otherwise the result
// of the work, or 0 for commands it does not know.
int kve_handleCommand(const VmControlCommand* command);
// One MIDlet run from a start command.
void kve_runApp(const VmControlCommand* command);
// The event handler handed to the VM start; runs inside the VM.
int kve_vmEventHandler(int vmId, int eventCode, int parameter);
// The JAR read callback of the launch block: bytes read, or -1.
int kve_readJar(void* buffer, int offset, int size);

// Reserves the heap for a run. With too little free memory before the first
// allocation it tells the user and the manager and ends the process.
void kve_reserveJavaHeap();
void kve_releaseJavaHeap();
const KveJavaHeap* kve_getJavaHeap();

void zsc_init();
void zsc_fini();

// The last VM event code received (read by the window at any time).
uint32_t GetZvVmStatus();
// What the last VM start returned, an MxVmStartResult or a code it passes on
// (MX_VM_START_OK before the first run); the window reads it after the run's
// stop notice.
int kve_getRunResult();
