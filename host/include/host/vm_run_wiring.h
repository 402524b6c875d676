// Ties the VM window's run control to the VM threads, the porting layer's
// run path and the VM wrapper. Moltra_VM calls it once before its window
// exists; tests that drive the real run path call it too.
#pragma once

void VmProgram_InstallRunServices();
// Takes back everything the install put in: the run services, the VM thread
// handlers, the toolkit's host services, peer table and editor peer, the run
// control's hooks and the native registrations (tests pair the two).
void VmProgram_UninstallRunServices();
