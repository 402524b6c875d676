// Natives of the toolkit's classes com/moltra/tev/TevCommandMenu,
// TevCheckBox and TevPopUpList: each a private static create (style) -> handle, destroy
// (handle) and finalize; their items go through the list natives.
#pragma once

// Registers the natives with the VM kit; the program hands it to the VM
// start (mxVm_addNativeRegistration).
int TevDialogNatives_register();
