// Natives of the toolkit's component base, scroll bar and GUI-event classes
// (com/moltra/tev/TevComponent, TevScrollBar, AbstractTevGUIEvent and
// javax/microedition/lcdui/TevGUIEvent), and the toolkit listener that
// carries notifications to Java as GUI events.
#pragma once

#include "tev_event.h"
#include "tev_hooks.h"

#include <cstdint>

// Registers the natives with the VM kit; the program hands it to the VM
// start (mxVm_addNativeRegistration).
int TevComponentNatives_register();

// The start native: starts the toolkit with the hook table, installs the
// GUI-event poster, registers the toolkit's VM callbacks and resolves the
// "tevHandle" field. 1 when started, 0 when not.
int32_t TevComponent_nativeInitToolkit();
// The hook table the start native hands the toolkit: the system's table,
// or (tests) another one; null goes back to the system's.
void TevComponentNatives_useHooks(const TevPlatformHooks* hooks);

// The toolkit listener: queues the notification as a GUI event for Java
// with the callback's registered id. A full queue ends the VM run.
int32_t TevGuiEvent_post(TevCallback callback, const TevNotification* notification);

// The response record handed back to a callback: {event type, component
// handle, eventID, param1..param4}.
enum : int32_t { TEV_RESPONSE_WORDS = 7 };
