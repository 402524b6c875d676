// Permission tables of the protection domains, read in place from the ROM
// extension image under "rom://midlet/permission/": the domain list
// "domains.idx", one "<domain>.adi" table per domain and the dialog texts
// "resource/en_US.dat". One table is loaded at a time, for a suite (whose
// current values live in its security file ".mss") or for a bare domain.
// Every accessor answers -1 when nothing is loaded or an index is out of
// range. Process-wide state without a lock: the installer and the VM never
// use it on two threads at once.
#pragma once

#include <windows.h>

enum OvmsPcsKind : int {
    OVMS_PCS_SUITE = 1,   // id is a suite id; its domain comes from its ".mss"
    OVMS_PCS_DOMAIN = 2,  // id is a domain id; no suite
};

// Mask bits of ovms_pcs_getPermissionInfo and ovms_pcs_getGroupInfo.
enum : int {
    OVMS_PCS_NAME = 1,
    OVMS_PCS_GROUP = 2,
    OVMS_PCS_DEFAULT = 4,
    OVMS_PCS_ALLOWED = 8,
    OVMS_PCS_EXTRA = 16,
    OVMS_PCS_COUNT = 32,
};

// The value of a permission whose group is not in the table.
constexpr DWORD OVMS_PCS_NO_GROUP_VALUE = 1024;

int ovms_pcs_init(int id, int kind);
int ovms_pcs_fini();
int ovms_pcs_getPermissionCount();
int ovms_pcs_getGroupCount();
// The text is not NUL-terminated.
int ovms_pcs_getResourceString(int index, const char** text, int* length);
// words[7]: name index, group index, the group's default word, allowed-modes
// word and its three further words.
int ovms_pcs_getPermissionInfo(int index, DWORD* words, int mask);
// words[6]: permission count (mask 32), default word, allowed-modes word and
// the three further words.
int ovms_pcs_getGroupInfo(int group, DWORD* words, int mask);
int ovms_pcs_getGroupPermissions(int group, int* indices);
// Matching restriction records as {group, mode, other group, other mode};
// the number of matches, of which at most max are copied.
int ovms_pcs_getRestrictions(int group, DWORD mode, DWORD* records, int max);
// words[0 .. 3] in: group, mode, other group, other mode; words[4 .. 9] out.
int ovms_pcs_getRestrictionMessage(DWORD* words);
// values[P]
int ovms_pcs_getPermissionValues(DWORD* values);
int ovms_pcs_setPermissionValues(const DWORD* values);
