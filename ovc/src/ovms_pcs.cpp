// Permission tables of the protection domains. The table files are taken in
// place from the ROM image; every count, offset and length read from them is
// checked against the file's size when the table is loaded, so the accessors
// only index areas known to lie inside their files.

#include "ovms_pcs.h"

#include "ovfs.h"
#include "ovms.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr char kFolder[] = "rom://midlet/permission/";
constexpr int kNameField = 256;
// The record sizes are the packed byte lengths in the table files, not C++ struct sizes. A
// restriction, for example, is a group byte, a mode word, a byte and a word: 1 + 4 + 1 + 4 = 10.
constexpr int kPermissionRecord = 5;
constexpr int kGroupRecord = 24;
constexpr int kRestrictionRecord = 10;
constexpr int kMessageRecord = 31;
constexpr int kAdiHeader = 4;
constexpr int kMaxSuitePermissions = 64;  // what a ".mss" file holds

// The pointers lead straight into the ROM image, so the state owns nothing and can be copied or
// cleared by plain assignment.
struct PcsState {
    int permissionCount;
    int groupCount;
    int restrictionCount;
    int messageCount;
    int textCount;
    const BYTE* permissions;  // null: nothing loaded
    const BYTE* groups;
    const BYTE* restrictions;
    const BYTE* messages;
    const BYTE* texts;  // the whole text table
    DWORD textSize;
    int suiteId;  // -1 for a domain without a suite
};

// One table is loaded at a time for the whole process; a new ovms_pcs_init replaces it, and no
// lock is taken here.
PcsState g_pcs = {0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, -1};

// Words are put together byte by byte, lowest byte first, because records of 5, 10 and 31 bytes
// leave them unaligned. The bytes 2C 01 00 00 give 300.
DWORD Word(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

// The pointer is tested and not the count, so a table with zero permissions still counts as
// loaded.
bool Loaded()
{
    return g_pcs.permissions != nullptr;
}

// The index is not checked here; callers pass it through ValidGroup first.
const BYTE* Group(int group)
{
    return g_pcs.groups + static_cast<size_t>(group) * kGroupRecord;
}

const BYTE* Permission(int index)
{
    return g_pcs.permissions + static_cast<size_t>(index) * kPermissionRecord;
}

// Loading checks where the tables lie but not the group byte inside each permission, so a group
// taken from a record needs this test as well.
bool ValidGroup(int group)
{
    return group >= 0 && group < g_pcs.groupCount;
}

DWORD DefaultValue(int index)
{
    int group = Permission(index)[4];
    return ValidGroup(group) ? Word(Group(group) + 4) : OVMS_PCS_NO_GROUP_VALUE;
}

const BYTE* RomFile(const std::string& name, DWORD* size)
{
    *size = 0;
    return ovfs_rom_getFileDataPointer((kFolder + name).c_str(), size);
}

// The domain's name from "domains.idx": d may be the count itself when the
// file holds that field (the list's numbering leaves room for it).
bool DomainName(int domain, std::string& name)
{
    DWORD size = 0;
    const BYTE* index = RomFile("domains.idx", &size);
    if (!index || size < 1)
        return false;
    const int count = index[0];
    // The size must cover the count byte and all counted names before any field is looked at.
    if (domain < 0 || domain > count || size < static_cast<DWORD>(kNameField) * count + 1)
        return false;
    // Field 0 starts after the count byte, so domain 2 is at 1 + 256 * 2 = 513. With a count of 3,
    // domain 3 starts at 769 and passes only if the file reaches 1025 bytes.
    const uint64_t field = 1 + static_cast<uint64_t>(kNameField) * domain;
    if (field + kNameField > size)
        return false;
    const char* text = reinterpret_cast<const char*>(index + field);
    const void* end = std::memchr(text, 0, kNameField);
    if (!end || end == text)
        return false;  // a name must be terminated inside its field and not empty
    name.assign(text, static_cast<const char*>(end));
    return true;
}

// Every text of the table must lie inside the file.
bool CheckTextTable(const BYTE* data, DWORD size, int* count)
{
    // Without this test the subtraction size - 4 below would wrap around for a tiny file.
    if (size < 4)
        return false;
    const DWORD texts = Word(data);
    // Dividing the room by 4 avoids the overflow that multiplying the count could cause, and the
    // second limit keeps the count within an int.
    if (texts > (size - 4) / 4 || texts > 0x7fffffff)
        return false;
    for (DWORD i = 0; i < texts; ++i) {
        // Offsets count from the byte after the count word. In a table of two texts, offset 8
        // means file position 12, just behind the two offsets. The 64-bit sum keeps a huge offset
        // from wrapping back into the file.
        const uint64_t at = 4 + static_cast<uint64_t>(Word(data + 4 + 4 * i));
        if (at + 4 > size || Word(data + at) > size - (at + 4))
            return false;
    }
    *count = static_cast<int>(texts);
    return true;
}

// The suite's values from its security file, which must hold exactly the
// table's permissions: a file of another length belongs to another table
// and its values would be read or stored under the wrong permissions.
bool LoadSuiteValues(DWORD* values)
{
    // On success the security file stays open and the caller must end it with ovms_mss_fini; on
    // failure it is already closed.
    if (ovms_mss_init(g_pcs.suiteId) != 0)
        return false;
    int domain = 0;
    int count = 0;
    bool ok = ovms_mss_getDomain(&domain, &count) == 0 && count == g_pcs.permissionCount &&
              ovms_mss_getPermissionValues(values) == 0;
    if (!ok)
        ovms_mss_fini(0);
    return ok;
}

}  // namespace

int ovms_pcs_init(int id, int kind)
{
    // The old table is dropped before anything can fail, so after an error the accessors answer -1
    // and not the values of the previous domain.
    g_pcs = PcsState{0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, -1};
    if (kind != OVMS_PCS_SUITE && kind != OVMS_PCS_DOMAIN)
        return -1;
    int domain = id;
    // A suite is only a way to its domain: the domain number comes from its security file, and
    // from there both kinds load the same table.
    if (kind == OVMS_PCS_SUITE) {
        int count = 0;
        if (ovms_mss_init(id) != 0)
            return -1;
        const int got = ovms_mss_getDomain(&domain, &count);
        // The security file is closed before the result is looked at, so the error path does not
        // leave it open.
        ovms_mss_fini(0);
        if (got != 0)
            return -1;
    }

    std::string name;
    if (!DomainName(domain, name))
        return -1;
    DWORD size = 0;
    const BYTE* table = RomFile(name + ".adi", &size);
    if (!table || size < kAdiHeader)
        return -1;
    PcsState state = {table[0], table[1], table[2], table[3], 0, nullptr,
                      nullptr,  nullptr,  nullptr,  nullptr,  0, -1};
    // The four areas follow each other without gaps. With 10 permissions, 3 groups, 2 restrictions
    // and 1 message, groups start at 4 + 50 = 54, restrictions at 54 + 72 = 126, messages at 126 +
    // 20 = 146, and the end is 177. Bytes after the end are accepted.
    const uint64_t groupsAt = kAdiHeader + static_cast<uint64_t>(kPermissionRecord) * state.permissionCount;
    const uint64_t restrictionsAt = groupsAt + static_cast<uint64_t>(kGroupRecord) * state.groupCount;
    const uint64_t messagesAt = restrictionsAt + static_cast<uint64_t>(kRestrictionRecord) * state.restrictionCount;
    const uint64_t end = messagesAt + static_cast<uint64_t>(kMessageRecord) * state.messageCount;
    if (end > size)
        return -1;

    DWORD textSize = 0;
    const BYTE* texts = RomFile("resource/en_US.dat", &textSize);
    if (!texts || !CheckTextTable(texts, textSize, &state.textCount))
        return -1;

    // Pointers are set only after both files have passed their checks, and the global state is
    // assigned last, so a half-checked table is never visible.
    state.permissions = table + kAdiHeader;
    state.groups = table + groupsAt;
    state.restrictions = table + restrictionsAt;
    state.messages = table + messagesAt;
    state.texts = texts;
    state.textSize = textSize;
    state.suiteId = kind == OVMS_PCS_SUITE ? id : -1;
    g_pcs = state;
    return 0;
}

int ovms_pcs_fini()
{
    g_pcs = PcsState{0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, -1};
    return 0;
}

int ovms_pcs_getPermissionCount()
{
    return Loaded() ? g_pcs.permissionCount : -1;
}

int ovms_pcs_getGroupCount()
{
    return Loaded() ? g_pcs.groupCount : -1;
}

// The text is handed out in place from the ROM image. Nothing here requires a terminator behind
// it, so callers must go by the length.
int ovms_pcs_getResourceString(int index, const char** text, int* length)
{
    if (!g_pcs.texts || index < 0 || index >= g_pcs.textCount || !text || !length)
        return -1;
    const DWORD at = 4 + Word(g_pcs.texts + 4 + 4 * static_cast<size_t>(index));
    *length = static_cast<int>(Word(g_pcs.texts + at));
    *text = reinterpret_cast<const char*>(g_pcs.texts + at + 4);
    return 0;
}

// The mask picks which of the seven words are written; the others keep what the caller had in
// them.
int ovms_pcs_getPermissionInfo(int index, DWORD* words, int mask)
{
    if (!Loaded() || index < 0 || index >= g_pcs.permissionCount || !words)
        return -1;
    const BYTE* record = Permission(index);
    const int group = record[4];
    // A permission whose group the table lacks has no group record to read:
    // it answers the default value such permissions get and no allowed modes.
    const bool grouped = ValidGroup(group);
    if (mask & OVMS_PCS_NAME)
        words[0] = Word(record);
    if (mask & OVMS_PCS_GROUP)
        words[1] = static_cast<DWORD>(group);
    if (mask & OVMS_PCS_DEFAULT)
        words[2] = grouped ? Word(Group(group) + 4) : OVMS_PCS_NO_GROUP_VALUE;
    if (mask & OVMS_PCS_ALLOWED)
        words[3] = grouped ? Word(Group(group) + 8) : 0;
    if (mask & OVMS_PCS_EXTRA) {
        for (int i = 0; i < 3; ++i)
            words[4 + i] = grouped ? Word(Group(group) + 12 + 4 * i) : 0;
    }
    return 0;
}

// Fills up to six words. Unlike the others, words[0] is set to 0 even when the count is not asked
// for.
int ovms_pcs_getGroupInfo(int group, DWORD* words, int mask)
{
    if (!Loaded() || !ValidGroup(group) || !words)
        return -1;
    words[0] = 0;
    if (mask & OVMS_PCS_COUNT) {
        for (int i = 0; i < g_pcs.permissionCount; ++i) {
            if (Permission(i)[4] == group)
                ++words[0];
        }
    }
    if (mask & OVMS_PCS_DEFAULT)
        words[1] = Word(Group(group) + 4);
    if (mask & OVMS_PCS_ALLOWED)
        words[2] = Word(Group(group) + 8);
    if (mask & OVMS_PCS_EXTRA) {
        for (int i = 0; i < 3; ++i)
            words[3 + i] = Word(Group(group) + 12 + 4 * i);
    }
    return 0;
}

// The result does not tell how many indices were written. The array needs room for the group's
// permission count, which ovms_pcs_getGroupInfo gives with OVMS_PCS_COUNT.
int ovms_pcs_getGroupPermissions(int group, int* indices)
{
    if (!Loaded() || !ValidGroup(group) || !indices)
        return -1;
    int n = 0;
    for (int i = 0; i < g_pcs.permissionCount; ++i) {
        if (Permission(i)[4] == group)
            indices[n++] = i;
    }
    return 0;
}

// Returns the number of matches even when it is above max, so a call with null records tells how
// much room is needed, four words per record.
int ovms_pcs_getRestrictions(int group, DWORD mode, DWORD* records, int max)
{
    if (!Loaded() || !ValidGroup(group))
        return -1;
    int found = 0;
    for (int i = 0; i < g_pcs.restrictionCount; ++i) {
        const BYTE* r = g_pcs.restrictions + static_cast<size_t>(i) * kRestrictionRecord;
        // Only the low byte of the caller's mode counts, but it is compared with the whole stored
        // word.
        if (r[0] != group || Word(r + 1) != (mode & 0xff))
            continue;
        if (records && found < max) {
            DWORD* out = records + 4 * static_cast<size_t>(found);
            out[0] = r[0];
            out[1] = Word(r + 1);
            out[2] = r[5];
            out[3] = Word(r + 6);
        }
        ++found;
    }
    return found;
}

// The first four words are the key, in the same order as a record from ovms_pcs_getRestrictions;
// the first matching message fills words 4 to 9. A key without a message gives -1 and leaves the
// words unchanged.
int ovms_pcs_getRestrictionMessage(DWORD* words)
{
    if (!Loaded() || !words || words[0] >= static_cast<DWORD>(g_pcs.groupCount))
        return -1;
    for (int i = 0; i < g_pcs.messageCount; ++i) {
        const BYTE* m = g_pcs.messages + static_cast<size_t>(i) * kMessageRecord;
        if (m[0] != words[0] || (Word(m + 1) & 0xff) != (words[1] & 0xff) || m[5] != words[2] ||
            (Word(m + 6) & 0xff) != (words[3] & 0xff))
            continue;
        words[4] = m[10];
        for (int k = 0; k < 5; ++k)
            words[5 + k] = Word(m + 11 + 4 * k);
        return 0;
    }
    return -1;
}

int ovms_pcs_getPermissionValues(DWORD* values)
{
    if (!Loaded() || !values)
        return -1;
    if (g_pcs.suiteId == -1) {
        for (int i = 0; i < g_pcs.permissionCount; ++i)
            values[i] = DefaultValue(i);
        return 0;
    }
    // Loading into a local array leaves the caller's values untouched when the suite's file is
    // refused.
    DWORD stored[kMaxSuitePermissions] = {};
    if (!LoadSuiteValues(stored))
        return -1;
    ovms_mss_fini(0);
    std::memcpy(values, stored, sizeof(DWORD) * g_pcs.permissionCount);
    return 0;
}

int ovms_pcs_setPermissionValues(const DWORD* values)
{
    if (!Loaded() || !values)
        return -1;
    // A bare domain has no file to store into, so the call succeeds without keeping the values.
    if (g_pcs.suiteId == -1)
        return 0;
    DWORD stored[kMaxSuitePermissions] = {};
    // Loading first proves that the file belongs to this table, and entries past the permission
    // count keep what the load gave them.
    if (!LoadSuiteValues(stored))
        return -1;
    std::memcpy(stored, values, sizeof(DWORD) * g_pcs.permissionCount);
    if (ovms_mss_setPermissionValues(stored) != 0) {
        ovms_mss_fini(0);
        return -1;
    }
    // Success depends on the closing call too, so a failure there is reported to the caller.
    return ovms_mss_fini(1) == 0 ? 0 : -1;
}
