// What the manager adds to the suite storage: the install core's check and
// install run at once on the caller's thread (the manager has no VM thread
// to post them to), suite deletion, the permission groups of a suite, icon
// and resource lookups, protection-domain names and the certificate check
// of a descriptor, and the removal of a deleted suite's push registrations.
// Only one check or install runs at a time: the install parameters are
// process-wide.
#pragma once

#include <windows.h>

#include "ovms_ota.h"

#include <cstddef>
#include <cstdint>

struct VmControlCommand;

// ---- Install ---------------------------------------------------------------------------

// Mode words of ovms_ota_setParams.
enum : int {
    OVMS_OTA_MODE_CHECK = -1,
    OVMS_OTA_MODE_INSTALL = 0,
};

// Stores the install parameters. Null sources or location leave the stored
// ones. The domain id is kept for the record only: a suite's domain comes
// from its verified certificate chains, never from the caller.
void ovms_ota_setParams(int mode, const OVMS_OtaSource* jad, const char* jadLocation, const OVMS_OtaSource* jar,
                        int keepData, uint8_t* record, OvmsOtaCallback check, OvmsOtaCallback install,
                        int domainId);
void ovms_ota_setDeleteNotify(OvmsOtaDeleteNotify callback, void* context);
// Checks the descriptor (step 1); the outcome goes to the check callback. 0.
int ovms_ota_checkJAD(const OVMS_OtaSource* jad, const char* jadLocation, uint8_t* record, OvmsOtaCallback check);
// Installs the suite (step 2); the outcome goes to the install callback. 0.
int ovms_ota_install(int unused1, const OVMS_OtaSource* jad, int unused2, const OVMS_OtaSource* jar, int keepData,
                     OvmsOtaCallback install, OvmsOtaDeleteNotify deleteNotify, int domainId, void* context);
// For commands 9 and 10 the result of ovms_ota_dispatchCommand, else value.
int ovms_ota_dispatchSync(int value, const VmControlCommand* command);

// ---- Deletion --------------------------------------------------------------------------

// Removes the suite's files, its index entry, its static push connections
// and its push registrations and alarms. 0; single removals that fail are
// not reported.
int ovms_deleteSuite(int suiteId);
// True when every push registration and alarm of the suite is gone. Names
// are UTF-8.
bool PushRegistry_UnregisterSuite(const char* suiteName, const char* vendorName);

// ---- Permission groups -----------------------------------------------------------------

struct OvmsGroupValue {
    uint32_t groupIndex;
    uint32_t groupId;
    char groupName[32];  // at most 31 characters, NUL-padded
    uint32_t currentMode;
    uint32_t allowedModes;
    uint32_t nameResourceId;
};
static_assert(offsetof(OvmsGroupValue, groupName) == 8 && offsetof(OvmsGroupValue, currentMode) == 40 &&
              offsetof(OvmsGroupValue, nameResourceId) == 48);
static_assert(sizeof(OvmsGroupValue) == 52);

// > 0 groups; -2 when the suite's tables cannot be loaded; -1 for none.
int ovms_pcs_getGroupCountOfSuite(int suiteId);
// 0; -1 or -2 with the error text.
int ovms_pcs_getGroupValue(int suiteId, int group, OvmsGroupValue* out);
// 0; -1, -2 or -3 (a restriction with another group) with the error text.
int ovms_pcs_setGroupValue(int suiteId, int group, DWORD mode);
// The message the last permission operation left.
const char* ovms_pcs_getErrorText();

// ---- Icons and resources ---------------------------------------------------------------

// MIDlet n's icon (n from 1), or the suite's own for n = 0: its size, -1.
int ovms_getMidletIconSize(int suiteId, int midlet);
// Bytes read, -1.
int ovms_getMidletIcon(int suiteId, int midlet, void* buffer, int size);
// The index of the suite's resource entry of that name, -1 (ovms_lastError
// 3 when the resource file cannot be opened, 256 when it cannot be read or
// has no such entry).
int ovms_raw_getEntryIdByName(int suiteId, const char* name);

// ---- Protection domains ----------------------------------------------------------------

// The domain's name, "untrusted" for an id the domain list lacks.
const char* DomainIdToName(int domainId);
// 0 with the domain (0 for an unsigned descriptor) and the chain number in
// flags; 1 when the descriptor carries chains none of which leads to a
// domain (status 909), with the trust status bits of its chains in flags
// (0x1 or 0x20000: a certificate out of its time).
int CheckJadCertificates(const char* jad, DWORD length, int* domainId, DWORD* flags, int* status);
