// System properties: the MIDlets' System.getProperty and the kit's own
// property reads end here. The porting layer answers first; what it does not
// know comes from the built-in table, which also names the kit's internal
// character encodings.
#pragma once

// Allocates the 512-byte result buffer of the lookups from native memory
// (once per run, when the kit is up); exhaustion ends the VM.
void mxProperty_initBuffer();

// The value as NUL-terminated UTF-8, or null when nobody knows the key. A
// value of the porting layer stays valid until the next lookup; an empty key
// gives the empty string. A porting-layer value longer than 511 UTF-8 bytes
// ends the VM.
const char* mxProperty_getUtf8(const char* key);
// The built-in value, or null.
const char* mxProperty_getDefault(const char* key);

// The system information record of the SystemProperties native: twelve
// string pointers, completed once per run (fields still null read "UNKNOWN",
// except the third, which stays null).
struct mxSysInfo {
    const char* fields[12];
};
mxSysInfo* mxSysInfo_get();
