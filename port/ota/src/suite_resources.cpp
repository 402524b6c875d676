// Icons and resources of an installed suite, found by name in its resource
// file: a byte with the entry count, then one 256-byte record per entry
// whose name field (200 bytes) starts 4 bytes in.
#include "port_ota/suite_storage.h"

#include "ovc_lock.h"
#include "ovfs.h"
#include "ovms.h"

#include "utils/trace_log.h"

#include <cstring>
#include <string>

namespace {

constexpr int kRecordSize = 256;
constexpr int kNameAt = 5;  // the count byte and the record's size word
constexpr int kNameSize = 200;
constexpr int kSuiteIconEntry = 2;

int Failure(int error)
{
    ovms_lastError = error;
    return -1;
}

// The resource entry holding MIDlet n's icon (the suite's for n = 0), -1.
int IconEntry(int suiteId, int midlet)
{
    OVMS_SuiteInfo suite{};
    if (ovms_getSuiteInfo(suiteId, &suite) != 0)
        return Failure(OVMS_ERR_NOT_FOUND);
    if (midlet < 0)
        return Failure(2);
    if (midlet == 0)
        return kSuiteIconEntry;
    OVMS_MidletInfo info{};
    if (ovms_getMidletInfo(suiteId, midlet - 1, &info) != 0)
        return -1;
    // A MIDlet without an icon must not find an entry without a name.
    if (info.icon[0] == '\0')
        return Failure(OVMS_ERR_IO);
    return ovms_raw_getEntryIdByName(suiteId, info.icon);
}

}  // namespace

int ovms_raw_getEntryIdByName(int suiteId, const char* name)
{
    OvcLockGuard lock;
    const std::string uri = ovms_getSuiteFileName(suiteId, OVMS_FILE_RAW);
    const OVFS_Mode mode = {OVFS_ACCESS_READ, OVFS_OPEN_EXISTING};
    const int file = uri.empty() || !name ? -1 : ovfs_open(uri.c_str(), &mode);
    if (file < 0) {
        TraceLog_PrintfA(TRACE_ERROR, "ovms_raw_getEntryIdByName", __LINE__, false, true,
                         "could not open raw file for midlet suite %d", suiteId);
        return Failure(OVMS_ERR_NOT_FOUND);
    }
    int found = -1;
    bool readable = true;
    uint8_t count = 0;
    readable = ovfs_read(file, &count, 1) == 1;
    // A name that fills the field has no terminator in the file.
    const size_t wanted = std::strlen(name);
    for (int i = 0; readable && found < 0 && i < count; ++i) {
        char entry[kNameSize];
        readable = ovfs_seek(file, kNameAt + static_cast<long>(kRecordSize) * i, 0) == 0 &&
                   ovfs_read(file, entry, kNameSize) == kNameSize;
        if (readable && wanted <= kNameSize && strnlen(entry, kNameSize) == wanted &&
            std::memcmp(entry, name, wanted) == 0)
            found = i;
    }
    ovfs_close(file);
    if (!readable) {
        TraceLog_PrintfA(TRACE_ERROR, "ovms_raw_getEntryIdByName", __LINE__, false, true,
                         "could not read raw file for midlet suite %d", suiteId);
        return Failure(OVMS_ERR_IO);
    }
    return found >= 0 ? found : Failure(OVMS_ERR_IO);
}

int ovms_getMidletIconSize(int suiteId, int midlet)
{
    OvcLockGuard lock;
    const int entry = IconEntry(suiteId, midlet);
    return entry < 0 ? -1 : ovms_raw_getEntrySize(suiteId, entry);
}

int ovms_getMidletIcon(int suiteId, int midlet, void* buffer, int size)
{
    OvcLockGuard lock;
    const int entry = IconEntry(suiteId, midlet);
    if (entry < 0 || !buffer)
        return -1;
    const int stored = ovms_raw_getEntrySize(suiteId, entry);
    if (stored < 0 || stored > size)
        return -1;
    return ovms_raw_getEntryContent(suiteId, entry, buffer, size) == 0 ? stored : -1;
}
