/*
 * Translates between key positions, key codes and key names. Lookups search a built-in map of
 * fixed positions first, then an optional extension table whose positions are numbered from
 * MX_KEY_EXT_BASE. Registration overwrites the map in place and remembers the extension by
 * pointer, so later lookups see the new values at once.
 */
#include "mx_key_table.h"

#include "mx_sections.h"

namespace {

constexpr char16_t kNum[10][5] = {u"NUM0", u"NUM1", u"NUM2", u"NUM3", u"NUM4",
                                  u"NUM5", u"NUM6", u"NUM7", u"NUM8", u"NUM9"};
constexpr char16_t kStar[] = u"STAR";
constexpr char16_t kPound[] = u"POUND";
constexpr char16_t kLeft[] = u"LEFT";
constexpr char16_t kUp[] = u"UP";
constexpr char16_t kRight[] = u"RIGHT";
constexpr char16_t kDown[] = u"DOWN";
constexpr char16_t kSelect[] = u"SELECT";
constexpr char16_t kSoft1[] = u"SOFT1";
constexpr char16_t kSoft2[] = u"SOFT2";
constexpr char16_t kSoft3[] = u"SOFT3";
constexpr char16_t kSend[] = u"SEND";
constexpr char16_t kClear[] = u"CLEAR";

// The text must be an array, not a pointer, because the name length comes from sizeof: u"POUND"
// takes 12 bytes with its terminator, and 12 / 2 - 1 gives 5.
#define MX_KEY(code, text)                                     \
    {                                                          \
        code, text, static_cast<int32_t>(sizeof(text) / 2 - 1) \
    }

}  // namespace

// The live map starts as the built-in one; the data-section reset before each
// run brings these values back.
MX_VMDATA(mxKeyEntry, g_mxKeyTable[MX_KEY_POSITIONS]) = {
    MX_KEY(48, kNum[0]),  MX_KEY(49, kNum[1]), MX_KEY(50, kNum[2]), MX_KEY(51, kNum[3]), MX_KEY(52, kNum[4]),
    MX_KEY(53, kNum[5]),  MX_KEY(54, kNum[6]), MX_KEY(55, kNum[7]), MX_KEY(56, kNum[8]), MX_KEY(57, kNum[9]),
    MX_KEY(42, kStar),    MX_KEY(35, kPound),  {0, nullptr, 0},     {0, nullptr, 0},     {0, nullptr, 0},
    {0, nullptr, 0},      MX_KEY(-2, kLeft),   MX_KEY(-1, kUp),     MX_KEY(-5, kRight),  MX_KEY(-6, kDown),
    MX_KEY(-20, kSelect), MX_KEY(-21, kSoft1), MX_KEY(-22, kSoft2), MX_KEY(-23, kSoft3), {0, nullptr, 0},
    MX_KEY(-10, kSend),   MX_KEY(-8, kClear),
};
MX_VMBSS(const mxKeyTableExt*, g_mxKeyTableExt);

namespace {

bool Copied(int position)
{
    // Positions 12-15 and 24 have no key on any device and stay empty.
    return !(position >= 12 && position <= 15) && position != 24;
}

}  // namespace

// Either argument may be null, which leaves that part as it was. Map entries are copied but their
// name pointers are shared, and the extension is not copied at all, so both the names and the
// extension must outlive their use here.
int mxKeyTable_register(const mxKeyEntry* table, const mxKeyTableExt* ext)
{
    if (table) {
        for (int i = 0; i < MX_KEY_POSITIONS; ++i) {
            if (Copied(i))
                g_mxKeyTable[i] = table[i];
        }
    }
    if (ext)
        g_mxKeyTableExt = ext;
    return 1;
}

int mxKeyTable_getKeyCode(int position)
{
    if (position < 0 || position >= MX_KEY_POSITIONS)
        return 0;
    return g_mxKeyTable[position].keyCode;
}

// Accepts what mxKeyTable_indexOf returns: MX_KEY_EXT_BASE + 2 yields the code of the third
// extension entry. A number in neither range comes back unchanged, so the result alone does not
// tell whether a key was found.
int mxKeyTable_getKeyCodeEx(int n)
{
    if (n >= 0 && n < MX_KEY_POSITIONS)
        return g_mxKeyTable[n].keyCode;
    const mxKeyTableExt* ext = g_mxKeyTableExt;
    if (ext && ext->entries && n >= MX_KEY_EXT_BASE && n - MX_KEY_EXT_BASE < ext->count)
        return ext->entries[n - MX_KEY_EXT_BASE].keyCode;
    return n;
}

// Hands out the stored name pointer with its length, not a copy. The map is searched before the
// extension, so it wins when both hold the code; on 0 the outputs are untouched.
int mxKeyTable_getKeyName(int code, const char16_t** name, int* length)
{
    if (!name || !length)
        return 0;
    for (const mxKeyEntry& entry : g_mxKeyTable) {
        // Empty positions carry code 0 and a null name; the name test keeps them from matching.
        if (entry.keyCode == code && entry.name) {
            *name = entry.name;
            *length = entry.nameLength;
            return 1;
        }
    }
    const mxKeyTableExt* ext = g_mxKeyTableExt;
    if (ext && ext->entries) {
        for (int i = 0; i < ext->count; ++i) {
            if (ext->entries[i].keyCode == code && ext->entries[i].name) {
                *name = ext->entries[i].name;
                *length = ext->entries[i].nameLength;
                return 1;
            }
        }
    }
    return 0;
}

int mxKeyTable_indexOf(int code)
{
    for (int i = 0; i < MX_KEY_POSITIONS; ++i) {
        if (g_mxKeyTable[i].keyCode == code)
            return i;
    }
    const mxKeyTableExt* ext = g_mxKeyTableExt;
    if (ext && ext->entries) {
        for (int i = 0; i < ext->count; ++i) {
            if (ext->entries[i].keyCode == code)
                return MX_KEY_EXT_BASE + i;
        }
    }
    return -1;
}
