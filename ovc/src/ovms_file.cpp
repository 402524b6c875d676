#include "ovms_file.h"

#include "ovfs.h"

#include <string>

namespace {

bool RemoveIfPresent(const std::string& uri)
{
    return !ovms_file_exists(uri.c_str()) || ovfs_remove(uri.c_str()) == 0;
}

}  // namespace

bool ovms_file_exists(const char* uri)
{
    OVFS_Stat st;
    return ovfs_stat2(uri, &st) == 0;
}

OvmsReplaceResult ovms_file_replace(const char* uri, const void* data, int size)
{
    const std::string target(uri);
    const std::string fresh = target + ".new";
    const std::string ready = target + ".rdy";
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
    if (!RemoveIfPresent(ready) || ovfs_rename(fresh.c_str(), ready.c_str()) != 0) {
        ovfs_remove(fresh.c_str());
        return OvmsReplaceResult::ReplaceFailed;
    }
    ovms_file_recover(uri);
    return ovms_file_exists(uri) && !ovms_file_exists(ready.c_str()) ? OvmsReplaceResult::Ok
                                                                     : OvmsReplaceResult::ReplaceFailed;
}

void ovms_file_recover(const char* uri)
{
    const std::string target(uri);
    const std::string ready = target + ".rdy";
    if (!ovms_file_exists(ready.c_str()))
        return;
    if (RemoveIfPresent(target))
        ovfs_rename(ready.c_str(), target.c_str());
}
