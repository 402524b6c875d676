// The toolkit's hook table in this system: the VM wrapper's memory handles
// and the porting layer's fonts, graphics contexts, soft keys and screen
// updates. Hook 0 traces "GUIToolKit throws exception <code>" and ends the
// VM run with the fatal error "GUIToolKit error".
#pragma once

#include "tev_hooks.h"

const TevPlatformHooks* TevPlatformHooks_system();
