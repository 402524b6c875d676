// MIDP 2.0 permission states of the running suite. For one run the porting
// layer keeps a state word per permission of the suite's protection domain,
// with the permission's name, its function group's allowed interaction
// modes and the group's prompt texts. The domain and the stored words come
// from the permission tables of the suite storage (ovms_pcs), loaded for the
// suite before the run; the changed words go back there when the Java side
// ends a change and at the end of the run.
//
// Texts are UTF-16, written into caller buffers of at least 256 characters,
// cut at 255 characters and NUL-terminated; the result is their length.
//
// VM execution thread only; nothing here is guarded.
#pragma once

#include <windows.h>

// State word of a permission.
enum : int {
    ZV_PCS_MODE_MASK = 0x0F,      // the interaction mode
    ZV_PCS_DECISION_BITS = 0x30,  // decision flags set together with a mode
    ZV_PCS_STORED_FLAGS = 0x300,  // further flags stored with a mode
    ZV_PCS_RESTRICTION_BIT = 0x200,
    ZV_PCS_UNNAMED_STATE = 1024,  // what an entry without a name reports
};

// Result of ZvMidp20PermissionSetState that asks the user to choose.
enum : int { ZV_PCS_MUST_CHOOSE = 2 };

// Text buffers: characters, terminator included.
enum : int { ZV_PCS_TEXT_CHARS = 256 };

// Builds the tables for the run from the domain loaded in the suite
// storage; without a loaded domain the tables stay empty. A JAD that is
// given (jadLength not 0) is read first: one that cannot be parsed leaves
// the tables empty, with an error line in the trace. A suite stored without
// a JAD (length 0) gets its tables all the same.
void initialize_zv_pcs(const void* jad, int jadLength);
// Clears the decision flags of every word whose mode bit 0 is clear, stores
// the words and empties the tables.
void ZvMidp20PermissionEndRun();

// Entries in the table; 0 when it is not built.
int ZvMidp20PermissionGetNumPermissions();
// The state word; 1024 for an entry without a name; -1 for a bad index.
int ZvMidp20PermissionGetState(int permission);
// 0 or 1 when applied (1: the domain has a note on the combination), 2 when
// the user must choose between exclusive groups (nothing applied), -1 for a
// bad index, an entry without group or no domain.
int ZvMidp20PermissionSetState(int permission, int state);
// The bit set of modes the permission's group allows; -1 for a bad index.
int ZvMidp20PermissionGetInteractionModes(int permission);
// The group's prompt with "%1".. filled from the NUL-separated parts of
// arguments (part 1 for %1, ...; a part the arguments lack reads as
// nothing); -1 for a bad index or a null buffer.
int ZvMidp20PermissionGetMessage(int permission, const WCHAR* arguments, int argumentLength, WCHAR* buffer);
int ZvMidp20PermissionGetTitle(int permission, WCHAR* buffer);
// The texts of the last exclusive choice that SetState found.
int ZvMidp20PermissionGetAlertMessage(WCHAR* buffer);
int ZvMidp20PermissionGetAlertTitle(WCHAR* buffer);
// Writes both choice texts and their lengths; 1, or -1 for a null argument.
int ZvMidp20PermissionGetExclusiveChoices(WCHAR* first, int* firstLength, WCHAR* second, int* secondLength);
// After a result 2: choice 1 keeps the request (the other group falls back),
// choice 0 gives it up (the own group falls back); then the own group's
// state is applied again and that result returned. -1 for another choice.
int ZvMidp20PermissionSetExclusiveChoice(int choice);
// Bracket of a series of changes; the end stores the words with the suite.
// 0, or -1 when storing fails.
int ZvMidp20PermissionBeginModifyStates();
int ZvMidp20PermissionEndModifyStates();
// The permission's name; 0 for an entry without a name or a bad index, -1
// for a null buffer.
int ZvMidp20PermissionGetPermissionName(int index, WCHAR* buffer);
