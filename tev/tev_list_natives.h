// Natives of the toolkit's list classes: com/moltra/tev/TevList,
// TevListBox, TevRadioButton and TevImplicitList.
#pragma once

// Registers the natives with the VM kit; the program hands it to the VM
// start (mxVm_addNativeRegistration).
int TevListNatives_register();
