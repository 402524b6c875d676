// Builders of the commands that start, suspend, resume and stop a MIDlet on
// the VM threads, the decoder of the start command, and the clean-up after a
// transient run.
#pragma once

#include "vm_control_command.h"

// Posts the start command (source 1, command 1: byte 0, suite id, MIDlet
// index, domain id or -1 for the suite's own) to the VM control thread,
// after handing listener over for the run's state changes; records suite and
// MIDlet as the running ones. 0.
int ovms_vm_postStartCommand(int suiteId, int midletIndex, int domainId, ZvVmControlListener listener);
int ovms_vm_startMidlet(int suiteId, int midletIndex, ZvVmControlListener listener);
// Suspend with a time-out in ms (0 leaves the choice to the receiver). 0.
int ovms_vm_suspendMidlet(int timeoutMs);
int ovms_vm_resumeMidlet();
int ovms_vm_stopMidlet();
// The suite id of the last start command, -1 before the first.
int ovms_vm_getRunningSuiteId();
// Reads the three words of a start command's payload. 0, or -1 for a null
// block or out parameter.
int ovms_vm_parseStartCommand(const VmControlCommand* command, int* suiteId, int* midletIndex, int* domainId);
// After a run of the transient suite (start block suite 65535): drops the
// memory file of its JAR and removes its record stores, resource file and
// MIDlet table. Nothing for any other suite. 0.
int ovms_vm_removeTransientSuite(const VmControlCommand* command);
