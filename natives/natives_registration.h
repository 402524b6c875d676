// The one native registration of the data, communications and media natives:
// every natives file of this folder has one table, and this registration
// hands them all to the VM kit at every VM start. The program adds it once
// with mxVm_addNativeRegistration; a new natives file adds its table to the
// list in natives_registration.cpp, not a registration of its own.
#pragma once

void MoltraNatives_register();
