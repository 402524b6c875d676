// The categories "gfs://java/category.dat": a 3331-byte image kept in memory
// for the whole process; slot k holds category k.

#include "ovms.h"

#include "ovc_lock.h"
#include "ovfs.h"
#include "ovms_file.h"

#include "utils/test_hold.h"
#include "utils/trace_log.h"

#include <cstring>

namespace {

constexpr int kImageSize = 3331;
constexpr int kSlotBase = 256;
constexpr int kSlotSize = 256;
constexpr int kNameSize = 64;
// Slots wholly inside the image; slot 12 starts three bytes before its end.
constexpr int kSlotCount = (kImageSize - kSlotBase) / kSlotSize;
static_assert(kSlotCount == 12);

BYTE g_image[kImageSize];

const BYTE* Slot(int k)
{
    return g_image + kSlotBase + kSlotSize * k;
}

void SetSlot(int k, const char* name)
{
    BYTE* slot = g_image + kSlotBase + kSlotSize * k;
    slot[0] = 1;
    std::strncpy(reinterpret_cast<char*>(slot + 1), name, kNameSize - 1);
}

void SetDefaults()
{
    std::memset(g_image, 0, sizeof(g_image));
    std::memcpy(g_image, "OVMSCATSIG", 11);
    SetSlot(0, "unfiled");
    SetSlot(1, "preinstalled");
}

int IoFailure()
{
    ovms_lastError = OVMS_ERR_IO;
    return -1;
}

// The bytes read from the start of the file, or -1 when it cannot be read.
int ReadFile(BYTE* image)
{
    const OVFS_Mode mode = {OVFS_ACCESS_READ, OVFS_OPEN_EXISTING};
    int h = ovfs_open(OVMS_CATEGORY_URI, &mode);
    if (h < 0)
        return -1;
    int read = ovfs_read(h, image, kImageSize);
    ovfs_close(h);
    return read;
}

// A file cut short or zeroed has lost its two fixed categories, and with
// them every suite in the lists (they show categories 1 and 0 only): the
// defaults take its place, so that the suites, all filed under those two,
// show again.
void RestoreDefaults(int read)
{
    TraceLog_PrintfA(TRACE_ERROR, "ovms_cat_init", __LINE__, false, true,
                     "category file without its signature (%d of %d bytes read): the default categories are used",
                     read, kImageSize);
    SetDefaults();
    if (ovms_file_replace(OVMS_CATEGORY_URI, g_image, kImageSize) != OvmsReplaceResult::Ok)
        TraceLog_PrintfA(TRACE_ERROR, "ovms_cat_init", __LINE__, false, true,
                         "could not write the default categories back");
}

// What was read becomes the categories, or the defaults take its place.
int TakeImage(const BYTE* image, int read)
{
    if (read < 0)
        return IoFailure();
    // Any text where the signature belongs will do (a file of another
    // signature still loads); an empty one is what zeroed bytes hold.
    if (read == kImageSize && image[0] != 0) {
        std::memcpy(g_image, image, kImageSize);
        return 0;
    }
    TestHold(kOvmsFileLockName, kOvmsTestHoldCategoryRestore);
    RestoreDefaults(read);
    return 0;
}

}  // namespace

int ovms_cat_init()
{
    OvcLockGuard lock;
    ovms_file_recover(OVMS_CATEGORY_URI);
    if (!ovms_file_exists(OVMS_CATEGORY_URI)) {
        SetDefaults();  // the file is made by the first save
        return 0;
    }
    // Read, judged and written back under one lock: a valid copy another
    // program puts in place meanwhile is never overwritten with the defaults.
    OvmsFileLock fileLock;
    BYTE image[kImageSize] = {};
    return TakeImage(image, ReadFile(image));
}

int ovms_cat_save()
{
    OvcLockGuard lock;
    if (ovms_file_replace(OVMS_CATEGORY_URI, g_image, kImageSize) != OvmsReplaceResult::Ok)
        return IoFailure();
    return 0;
}

int ovms_cat_getCount()
{
    OvcLockGuard lock;
    int n = 0;
    for (int k = 0; k < kSlotCount; ++k)
        if (Slot(k)[0] == 1)
            ++n;
    return n;
}

int ovms_cat_list(OVMS_CategoryInfo* rows)
{
    OvcLockGuard lock;
    if (!rows)
        return 0;
    int n = 0;
    for (int k = 0; k < kSlotCount; ++k) {
        if (Slot(k)[0] != 1)
            continue;
        OVMS_CategoryInfo& row = rows[n++];
        row.index = k;
        std::memcpy(row.name, Slot(k) + 1, kNameSize);
        row.name[kNameSize - 1] = 0;
        row.fixed = k < 3 ? 1 : 0;
    }
    return n;
}

int ovms_getCategoryCount()
{
    return ovms_cat_getCount();
}

int ovms_getCategoryList(OVMS_CategoryInfo* rows)
{
    OvcLockGuard lock;
    return ovms_cat_list(rows) == ovms_cat_getCount() ? 0 : -1;
}
