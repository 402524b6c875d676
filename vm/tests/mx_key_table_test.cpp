/*
 * Checks the map between key positions, key codes and key names: the built-in one, one registered
 * with extension entries, and the return to the built-in one after a VM reset. A registration
 * replaces state that outlasts the call, so the fixture resets the VM sections before each test.
 */
#include "mx_key_table.h"

#include "mx_sections.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Turns the lookup into one comparable string, with "-" for a code that has no name.
std::u16string NameOf(int code)
{
    const char16_t* name = nullptr;
    int length = 0;
    if (!mxKeyTable_getKeyName(code, &name, &length))
        return u"-";
    return std::u16string(name, static_cast<size_t>(length));
}

class MxKeyTable : public ::testing::Test {
protected:
    // The key map lives in the VM data sections: the reset before each run
    // (here before each test) restores the built-in map.
    void SetUp() override { ASSERT_EQ(mxSection_reinitializeVm(), 0); }
};

TEST_F(MxKeyTable, BuiltInMap)
{
    const struct {
        int position;
        int code;
        const char16_t* name;
    } rows[] = {{0, 48, u"NUM0"},     {9, 57, u"NUM9"},    {10, 42, u"STAR"},  {11, 35, u"POUND"},
                {16, -2, u"LEFT"},    {17, -1, u"UP"},     {18, -5, u"RIGHT"}, {19, -6, u"DOWN"},
                {20, -20, u"SELECT"}, {23, -23, u"SOFT3"}, {25, -10, u"SEND"}, {26, -8, u"CLEAR"}};
    for (const auto& row : rows) {
        EXPECT_EQ(mxKeyTable_getKeyCode(row.position), row.code);
        EXPECT_EQ(mxKeyTable_indexOf(row.code), row.position);
        EXPECT_EQ(NameOf(row.code), row.name);
    }
    for (int empty : {12, 13, 14, 15, 24})
        EXPECT_EQ(mxKeyTable_getKeyCode(empty), 0);
    EXPECT_EQ(NameOf(0), u"-");  // empty positions have no name
    // No extension is registered here, so an index beyond the table comes back unchanged.
    EXPECT_EQ(mxKeyTable_getKeyCodeEx(300), 300);
    EXPECT_EQ(mxKeyTable_indexOf(1234), -1);
    // 48 does have a name; the null outputs alone make the lookup return 0.
    EXPECT_EQ(mxKeyTable_getKeyName(48, nullptr, nullptr), 0);
}

TEST_F(MxKeyTable, RegistrationKeepsEmptyPositionsAndAddsExtension)
{
    mxKeyEntry table[MX_KEY_POSITIONS];
    // A distinct code per position shows which row an answer came from. Positions 12 and 24 get
    // codes as well, to prove that registration leaves them empty.
    for (int i = 0; i < MX_KEY_POSITIONS; ++i)
        table[i] = {1000 + i, nullptr, 0};
    table[3].name = u"THREE";
    table[3].nameLength = 5;
    // Extension entries are numbered from 256, so these three take 256 to 258. The last repeats
    // the code of position 3 under another name to test which one wins.
    const mxKeyEntry extEntries[] = {{-50, u"VOLUP", 5}, {-51, nullptr, 0}, {1003, u"DUP", 3}};
    const mxKeyTableExt ext = {extEntries, 3};
    EXPECT_EQ(mxKeyTable_register(table, &ext), 1);

    EXPECT_EQ(mxKeyTable_getKeyCode(3), 1003);
    EXPECT_EQ(mxKeyTable_getKeyCode(12), 0);  // position 12 stays empty
    EXPECT_EQ(mxKeyTable_getKeyCode(24), 0);
    EXPECT_EQ(mxKeyTable_getKeyCode(26), 1026);
    EXPECT_EQ(mxKeyTable_getKeyCodeEx(256), -50);
    EXPECT_EQ(mxKeyTable_getKeyCodeEx(258), 1003);
    EXPECT_EQ(mxKeyTable_getKeyCodeEx(259), 259);
    EXPECT_EQ(mxKeyTable_indexOf(-51), 257);
    EXPECT_EQ(NameOf(1003), u"THREE");  // positions before extension entries
    EXPECT_EQ(NameOf(1000), u"-");      // a null name is skipped
    EXPECT_EQ(NameOf(-50), u"VOLUP");
    EXPECT_EQ(NameOf(-51), u"-");
}

TEST_F(MxKeyTable, ResetRestoresBuiltInMap)
{
    // An all-empty table makes the change visible: position 0 gives 0 until the reset brings back
    // 48.
    mxKeyEntry table[MX_KEY_POSITIONS] = {};
    mxKeyTable_register(table, nullptr);
    EXPECT_EQ(mxKeyTable_getKeyCode(0), 0);
    ASSERT_EQ(mxSection_reinitializeVm(), 0);
    EXPECT_EQ(mxKeyTable_getKeyCode(0), 48);
    EXPECT_EQ(NameOf(-8), u"CLEAR");
}

}  // namespace
