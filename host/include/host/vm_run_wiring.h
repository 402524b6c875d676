// Ties the VM window's run control to the VM threads, the porting layer's
// run path and the VM wrapper. Moltra_VM calls it once before its window
// exists; tests that drive the real run path call it too.
#pragma once

void VmProgram_InstallRunServices();
