// The VM control side of a run as far as others reach it: the listener that
// the start command's builder hands over before the start command is posted.
#pragma once

#include "vm_control_command.h"

// Stores the function through which the VM control thread reports the state
// changes of the coming run to the window side; never fails.
void ZvVmControlSetListener(ZvVmControlListener listener);
ZvVmControlListener ZvVmControlGetListener();
