// The VM data sections. Every global of the VM side (kit, wrapper, natives)
// lives in one of two linker sections: "vmbss" for variables that start at
// zero and "vmdata" for variables with initial values. Before each VM run both
// are put back to their load-time contents, so one process can run MIDlet
// after MIDlet. Only plain data may go there: no constructors, no containers.
// The porting layer's checked declarations (zv_system.h) enforce that:
//     MX_VMBSS(mxVmState, g_mxVm);
//     MX_VMDATA(int32_t, g_queueIds[2]) = {-1, -1};
#pragma once

#include "zv_system.h"

#define MX_VMBSS(type, declarator) ZV_VMBSS(type, declarator)
#define MX_VMDATA(type, declarator) ZV_VMDATA(type, declarator)

// Modes of mxSection_reinitialize.
enum : int {
    MX_SECTION_ALL = 0,  // every record
    MX_SECTION_VM = 1,   // records of type 1 and 2
};

// Resets the sections that the porting layer describes. 0, or -1 when it
// gives no records, -2 when it reports a bad count, -3 at a record of an
// unknown type (the records before it stay reset).
int mxSection_reinitialize(int mode);
int mxSection_reinitializeAll();
// Logs the reset and runs mode 1: the first step of every VM start.
int mxSection_reinitializeVm();

// The reset over records the caller supplies (same results); the two entries
// above hand it what ZvSectionGetInfoR2 returns.
int mxSection_reinitializeFrom(const ZVT_Section_Info* records, int count, int mode);
