#include "ovms_file.h"

#include "ovfs.h"
#include "ovfs_internal.h"

#include <windows.h>

#include <string>

namespace {

// How long a writer waits for another process's replacement; those take a
// few small writes, so running out means that process hangs, and the
// replacement then goes on without it (the rename itself is still whole).
constexpr DWORD kFileLockWaitMs = 30000;

}  // namespace

OvmsFileLock::OvmsFileLock()
{
    mutex_ = CreateMutexW(nullptr, FALSE, kOvmsFileLockName);
    if (mutex_ == nullptr)
        return;
    const DWORD result = WaitForSingleObject(mutex_, kFileLockWaitMs);
    // An abandoned lock is ours: the process that held it died, and what it
    // left is cleaned by the recovery of the file concerned.
    owned_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

OvmsFileLock::~OvmsFileLock()
{
    if (owned_)
        ReleaseMutex(mutex_);
    if (mutex_ != nullptr)
        CloseHandle(mutex_);
}

bool ovms_file_exists(const char* uri)
{
    OVFS_Stat st;
    return ovfs_stat2(uri, &st) == 0;
}

OvmsReplaceResult ovms_file_replace(const char* uri, const void* data, int size)
{
    const std::string target(uri);
    const std::string fresh = target + ".new";
    OvmsFileLock lock;
    const OVFS_Mode mode = {OVFS_ACCESS_WRITE, OVFS_CREATE};
    int h = ovfs_open(fresh.c_str(), &mode);
    if (h < 0)
        return OvmsReplaceResult::OpenFailed;
    bool written = size == 0 || ovfs_write(h, data, size) == size;
    bool flushed = written && ovfs_flush(h) == 0;
    ovfs_close(h);
    if (!flushed) {
        ovfs_remove(fresh.c_str());
        return OvmsReplaceResult::WriteFailed;
    }
    if (ovfs_gfs_replace(fresh.c_str(), target.c_str()) != 0) {
        ovfs_remove(fresh.c_str());
        return OvmsReplaceResult::ReplaceFailed;
    }
    return OvmsReplaceResult::Ok;
}

void ovms_file_recover(const char* uri)
{
    const std::string target(uri);
    const std::string fresh = target + ".new";
    const std::string ready = target + ".rdy";
    if (!ovms_file_exists(fresh.c_str()) && !ovms_file_exists(ready.c_str()))
        return;
    // Under the device-wide lock a ".new" belongs to no live writer.
    OvmsFileLock lock;
    if (ovms_file_exists(fresh.c_str()))
        ovfs_remove(fresh.c_str());
    // A complete copy that an older run had not yet put in place.
    if (ovms_file_exists(ready.c_str()))
        ovfs_gfs_replace(ready.c_str(), target.c_str());
}
