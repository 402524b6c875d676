// Whole-file writes of the suite storage that must never leave a half
// written file behind: the content goes to "<uri>.new", is flushed and then
// renamed over "<uri>" in one step, so a reader in any process finds either
// the old file or the new one, never none. The writes of all processes on
// the device take one lock, since they share the ".new" name.
#pragma once

#include "ovc_lock.h"

#include <windows.h>

// The device-wide lock of the storage's files, taken after the process's own
// storage lock (always in that order). The storage's files are opened
// without sharing, so their readers take it as well: a reader in another
// process would otherwise find the file in use for a moment.
constexpr const char16_t* kOvmsFileLockName = u"Moltra.StorageFiles";
// Where a program holds for a test (utils/test_hold.h, the scope is the
// lock's name): the categories' load, under the lock, once it has judged the
// file to need the defaults and before it writes them.
constexpr const char16_t* kOvmsTestHoldCategoryRestore = u"CategoryRestore";

class OvmsFileLock {
public:
    OvmsFileLock();
    ~OvmsFileLock();
    OvmsFileLock(const OvmsFileLock&) = delete;
    OvmsFileLock& operator=(const OvmsFileLock&) = delete;

private:
    OvcLockGuard processLock_;
    HANDLE mutex_ = nullptr;
    bool owned_ = false;
};

enum class OvmsReplaceResult { Ok, OpenFailed, WriteFailed, ReplaceFailed };

OvmsReplaceResult ovms_file_replace(const char* uri, const void* data, int size);
// Clears what a process that died while replacing uri left: its ".new" is
// removed, a ".rdy" of an older run is put in place.
void ovms_file_recover(const char* uri);
// True when ovfs_stat2 finds the URI.
bool ovms_file_exists(const char* uri);
