// Natives of the toolkit's class com/moltra/tev/TevConfirm: its life cycle,
// the setters of the dialog's texts, modes and keys, the class-wide
// settings, and the paint of a dialog straight onto the screen.
#pragma once

// Registers the natives with the VM kit; the program hands it to the VM
// start (mxVm_addNativeRegistration).
int TevConfirmNatives_register();
