// Natives of the toolkit's text and date classes (com/moltra/tev/TevTextBox,
// TevTextInput and TevDateField): thin bridges from the Java parameters to
// one toolkit operation each.
#pragma once

// Registers the natives with the VM kit; the program hands it to the VM
// start (mxVm_addNativeRegistration).
int TevTextNatives_register();
