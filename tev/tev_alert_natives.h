// Natives of the toolkit's title and alert classes (com/moltra/tev/TevTitle
// and com/moltra/tev/TevAlert): creation and destruction, texts, the
// alert's type, image, ticker, indicator and scroll values.
#pragma once

// Registers the natives with the VM kit; the program hands it to the VM
// start (mxVm_addNativeRegistration).
int TevAlertNatives_register();
