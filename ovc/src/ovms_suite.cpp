// The public lookups of the suite storage: by id, by name and vendor, by
// category with sorting, and the attributes of a suite's stored descriptor.

#include "ovms.h"

#include "ovc_lock.h"
#include "ovmm.h"

#include <cstring>

namespace {

// Entry of the suite's raw file that the lookup by name reads as descriptor text.
constexpr int kDescriptorEntry = 1;
// Lies outside the name table, because this value comes from the jdx header and not from the
// descriptor.
constexpr int kJadUrlAttribute = 129;

// Indexed by attribute id: 1 gives "MIDlet-1", 17 "MIDlet-Name", 43 "Media-price". A null marks an
// id without a name, so entries must keep their positions.
const char* const kAttributeNames[44] = {
    nullptr,
    "MIDlet-1",
    "MIDlet-2",
    "MIDlet-3",
    "MIDlet-4",
    "MIDlet-5",
    "MIDlet-6",
    "MIDlet-7",
    "MIDlet-8",
    "MIDlet-9",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "MIDlet-Name",
    "MIDlet-Version",
    "MIDlet-Vendor",
    "MIDlet-Jar-URL",
    "MIDlet-Jar-Size",
    "Microedition-Profile",
    "Microedition-Configuration",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "MIDlet-Icon",
    "MIDlet-Description",
    "MIDlet-Info-URL",
    "MIDlet-Data-Size",
    "MIDlet-Delete-Confirm",
    "MIDlet-Install-Notify",
    "MIDlet-Delete-Notify",
    "MIDlet-Permissions",
    "MIDlet-Permissions-Opt",
    "MIDlet-Jar-RSA-SHA1",
    "Media-price",
};

// > 0 when row a sorts after row b.
int Compare(const OVMS_SuiteInfo& a, const OVMS_SuiteInfo& b, int key)
{
    // Keys 3 to 6 give 1 or 0 and never a negative value, which is enough for a caller that only
    // tests for > 0 but not for a three-way sort. An unknown key treats all rows as equal and so
    // keeps their order.
    switch (key) {
    case 1: return std::strncmp(a.name, b.name, sizeof(a.name));
    case 2: return std::strncmp(a.vendor, b.vendor, sizeof(a.vendor));
    case 3: return a.category > b.category ? 1 : 0;
    case 4: return a.romFlag > b.romFlag ? 1 : 0;
    case 5: return a.furtherFlag > b.furtherFlag ? 1 : 0;
    case 6: return a.jarSize > b.jarSize ? 1 : 0;
    default: return 0;
    }
}

}  // namespace

int ovms_getSuiteInfo(int suiteId, OVMS_SuiteInfo* out)
{
    OvcLockGuard lock;
    return ovms_idx_getSuiteInfo(suiteId, out);
}

int ovms_getSuiteCount(int category)
{
    OvcLockGuard lock;
    return ovms_idx_getSuiteCount(category);
}

int ovms_findSuite(const char* name, const char* vendor)
{
    OvcLockGuard lock;
    return ovms_idx_findSuite(name, vendor);
}

int ovms_getSuiteList(int category, OVMS_SuiteInfo* rows, int sortKey)
{
    OvcLockGuard lock;
    int n = ovms_idx_getSuiteCount(category);
    if (n < -1)
        return -1;
    // The caller sized rows from the same count; never more are written.
    if (ovms_idx_listSuites(rows, category, n > 0 ? n : 0) < 0)
        return -1;
    if (n < 1)
        return 0;
    // Exchange sort in place, ascending. It is not stable: categories 2a, 2b, 1 become 1, 2b, 2a,
    // because the first swap carries 2a to the end.
    for (int i = 0; i < n - 1; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (Compare(rows[i], rows[j], sortKey) > 0) {
                OVMS_SuiteInfo t = rows[i];
                rows[i] = rows[j];
                rows[j] = t;
            }
        }
    }
    return 0;
}

// Loads the whole descriptor into a temporary buffer and lets ovms_jad_getValue search it. A
// missing or empty descriptor gives -1.
int ovms_ab_getMIDletSuiteAttributeByName(int suiteId, const char* name, OVMS_Attribute* out)
{
    OvcLockGuard lock;
    // The length check leaves room for the terminator that the strcpy below writes.
    if (!name || !out || std::strlen(name) >= sizeof(out->name))
        return -1;
    int size = ovms_raw_getEntrySize(suiteId, kDescriptorEntry);
    if (size <= 0)
        return -1;
    // The text gets no terminating zero, so its size is passed along with it.
    char* text = static_cast<char*>(ovmm_malloc(static_cast<DWORD>(size)));
    if (!text)
        return -1;
    int result = -1;
    if (ovms_raw_getEntryContent(suiteId, kDescriptorEntry, text, size) == 0 &&
        ovms_jad_getValue(text, size, name, out->value, sizeof(out->value), 1) == 0) {
        std::strcpy(out->name, name);
        result = 0;
    }
    ovmm_free(text);
    return result;
}

// Maps the id to a name and hands over to ovms_ab_getMIDletSuiteAttributeByName, except for the
// JAD URL. An id outside the table or without a name sets OVMS_ERR_NO_ATTRIBUTE.
int ovms_ab_getMIDletSuiteAttributeById(int suiteId, int attributeId, OVMS_Attribute* out)
{
    OvcLockGuard lock;
    if (!out)
        return -1;
    if (attributeId == kJadUrlAttribute) {
        OVMS_JdxHeader header;
        int result = -1;
        if (ovms_jdx_init(suiteId) == 0 && ovms_jdx_readHeader(&header) == 0) {
            std::strcpy(out->name, "MIDlet-Jad-URL");
            std::strcpy(out->value, header.jadUrl);
            result = 0;
        }
        // Runs on success and failure alike, so the jdx opened above does not stay open.
        ovms_jdx_fini(0);
        return result;
    }
    if (attributeId < 0 || attributeId >= 44 || !kAttributeNames[attributeId]) {
        ovms_lastError = OVMS_ERR_NO_ATTRIBUTE;
        return -1;
    }
    return ovms_ab_getMIDletSuiteAttributeByName(suiteId, kAttributeNames[attributeId], out);
}
