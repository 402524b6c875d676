// Natives of the toolkit's control classes com/moltra/tev/TevLabel,
// TevButton, TevGauge and TevTicker: thin bindings from the Java half to
// the components, each with a private static create (style) -> handle and
// destroy (handle), and finalize, which destroys the component its
// "tevHandle" holds unless that is -1.
#pragma once

// Registers the natives with the VM kit; the program hands it to the VM
// start (mxVm_addNativeRegistration).
int TevControlNatives_register();
