// The security settings of one suite (".mss"): protection domain and the
// values of its permissions, cached for one suite at a time. A preinstalled
// suite starts from the copy in the ROM extension image.

#include "ovms.h"

#include "ovc_lock.h"
#include "ovfs.h"
#include "ovms_file.h"
#include "ovms_internal.h"

#include "utils/trace_log.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kImageSize = 268;
// The image is a 12-byte header followed by 4 bytes per permission: permission 3 starts at 12 + 4
// * 3 = 24, and 64 permissions end at 268.
constexpr int kHeaderSize = 12;
constexpr int kDomain = 10;
constexpr int kCount = 11;
constexpr int kMaxPermissions = 64;
static_assert(kHeaderSize + 4 * kMaxPermissions == kImageSize);

// -1 means the image belongs to no suite; the getters, the setters and ovms_mss_fini then fail.
int g_cachedSuite = -1;
BYTE g_image[kImageSize];
// Whether the image was changed since it was read: an unchanged image is
// what a reload would read again, so letting go of it needs no file access.
bool g_changed = false;

int IoFailure()
{
    ovms_lastError = OVMS_ERR_IO;
    return -1;
}

int Count()
{
    return g_image[kCount];
}

std::string GfsName(int suiteId)
{
    char name[64];
    std::snprintf(name, sizeof(name), "gfs://java/%d.mss", suiteId);
    return name;
}

void TraceError(const char* format, const char* text, int number)
{
    if (text)
        TraceLog_PrintfA(TRACE_ERROR, "ovms_mss_init", __LINE__, false, true, format, text);
    else
        TraceLog_PrintfA(TRACE_ERROR, "ovms_mss_init", __LINE__, false, true, format, number);
}

}  // namespace

void ovms_mss_reset()
{
    OvcLockGuard lock;
    g_cachedSuite = -1;
}

int ovms_mss_init(int suiteId)
{
    OvcLockGuard lock;
    // Cleared first, so that a failure below leaves no suite cached instead of the one before.
    g_cachedSuite = -1;
    g_changed = false;
    OVMS_SuiteInfo info;
    int romFlag = ovms_idx_getSuiteInfo(suiteId, &info) == 0 ? info.romFlag : 0;
    const std::string gfs = GfsName(suiteId);
    ovms_file_recover(gfs.c_str());
    // The ROM copy is laid down only while the suite has no file of its own, so settings saved
    // later are not overwritten. A suite the index does not know counts as romFlag 0 and gets no
    // copy.
    if (romFlag == 1 && !ovms_file_exists(gfs.c_str())) {
        char rom[64];
        std::snprintf(rom, sizeof(rom), "rom://midlet/%d.mss", suiteId);
        DWORD size = 0;
        const BYTE* data = ovfs_rom_getFileDataPointer(rom, &size);
        if (!data || size == 0) {
            TraceError("Failed to getFileDataPointer from %s", rom, 0);
            return IoFailure();
        }
        switch (ovms_file_replace(gfs.c_str(), data, static_cast<int>(size))) {
        case OvmsReplaceResult::Ok: break;
        case OvmsReplaceResult::OpenFailed:
            TraceError("Failed to create file at gfs://java/%d.mss", nullptr, suiteId);
            return IoFailure();
        default: TraceError("Failed to write file at gfs://java/%d.mss", nullptr, suiteId); return IoFailure();
        }
    }
    std::memset(g_image, 0, sizeof(g_image));
    if (!ovms_file_exists(gfs.c_str())) {
        // No file is no error: the suite is cached with a zeroed image, which means domain 0 and
        // no permissions, until ovms_mss_setDomain fills it in.
        g_cachedSuite = suiteId;
        return 0;
    }
    const OVFS_Mode mode = {OVFS_ACCESS_READ, OVFS_OPEN_EXISTING};
    int h = ovfs_open(gfs.c_str(), &mode);
    if (h < 0)
        return IoFailure();
    // A file shorter than the image is accepted from 12 bytes on; values it does not hold stay 0
    // from the clearing above.
    int read = ovfs_read(h, g_image, kImageSize);
    ovfs_close(h);
    // More than 64 permissions would run past the image.
    if (read < kHeaderSize || Count() > kMaxPermissions) {
        std::memset(g_image, 0, sizeof(g_image));
        return IoFailure();
    }
    g_cachedSuite = suiteId;
    return 0;
}

int ovms_mss_fini(int save)
{
    OvcLockGuard lock;
    if (g_cachedSuite == -1) {
        TraceLog_PrintfA(TRACE_ERROR, "ovms_mss_fini", __LINE__, false, true, "not init yet");
        return IoFailure();
    }
    // Without save, changes are dropped by reading the file again. The suite stays cached after a
    // successful call of either kind.
    if (!save)
        return g_changed ? ovms_mss_init(g_cachedSuite) : 0;
    const std::string gfs = GfsName(g_cachedSuite);
    // Only the values in use are written: 5 permissions give a file of 12 + 4 * 5 = 32 bytes.
    switch (ovms_file_replace(gfs.c_str(), g_image, kHeaderSize + 4 * Count())) {
    case OvmsReplaceResult::Ok: g_changed = false; return 0;
    case OvmsReplaceResult::OpenFailed:
        TraceLog_PrintfA(TRACE_ERROR, "ovms_mss_fini", __LINE__, false, true,
                         "failed to write MSS file for midlet suite %d", g_cachedSuite);
        return IoFailure();
    default:
        TraceLog_PrintfA(TRACE_ERROR, "ovms_mss_fini", __LINE__, false, true, "failed to write MSS file");
        return IoFailure();
    }
}

int ovms_mss_setDomain(int domainId, int permissionCount)
{
    OvcLockGuard lock;
    if (g_cachedSuite == -1 || permissionCount < 0 || permissionCount > kMaxPermissions)
        return IoFailure();
    // The count written here bounds the value setters and getters, so this call has to come before
    // any value is set.
    ovms_buf_writeField(g_image, kImageSize, kDomain, OVMS_FIELD_BYTE, &domainId, 1);
    ovms_buf_writeField(g_image, kImageSize, kCount, OVMS_FIELD_BYTE, &permissionCount, 1);
    g_changed = true;
    return 0;
}

int ovms_mss_getDomain(int* domainId, int* permissionCount)
{
    OvcLockGuard lock;
    if (g_cachedSuite == -1 || !domainId || !permissionCount)
        return IoFailure();
    *domainId = 0;
    *permissionCount = 0;
    // Only one byte is read into each int, so the zeroing above gives the other bytes a defined
    // value.
    ovms_buf_readField(g_image, kImageSize, kDomain, OVMS_FIELD_BYTE, domainId, 1);
    ovms_buf_readField(g_image, kImageSize, kCount, OVMS_FIELD_BYTE, permissionCount, 1);
    return 0;
}

int ovms_mss_setPermissionValues(const DWORD* values)
{
    OvcLockGuard lock;
    if (g_cachedSuite == -1 || !values)
        return IoFailure();
    // The caller's array must hold as many words as the count that ovms_mss_getDomain reports; no
    // length is passed.
    for (int i = 0; i < Count(); ++i)
        ovms_buf_writeField(g_image, kImageSize, kHeaderSize + 4 * i, OVMS_FIELD_WORD, &values[i], 4);
    g_changed = true;
    return 0;
}

int ovms_mss_getPermissionValues(DWORD* values)
{
    OvcLockGuard lock;
    if (g_cachedSuite == -1 || !values)
        return IoFailure();
    for (int i = 0; i < Count(); ++i)
        ovms_buf_readField(g_image, kImageSize, kHeaderSize + 4 * i, OVMS_FIELD_WORD, &values[i], 4);
    return 0;
}

int ovms_mss_setPermissionValue(int index, DWORD value)
{
    OvcLockGuard lock;
    if (g_cachedSuite == -1)
        return IoFailure();
    // An index out of range returns -1 without touching ovms_lastError, unlike the case of no
    // cached suite.
    if (index < 0 || index >= Count())
        return -1;
    ovms_buf_writeField(g_image, kImageSize, kHeaderSize + 4 * index, OVMS_FIELD_WORD, &value, 4);
    g_changed = true;
    return 0;
}
