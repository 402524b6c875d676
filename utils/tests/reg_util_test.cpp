/*
 * Exercises RegUtil's typed reads and writes against the registry of a fresh device root. Raw()
 * plants values of chosen type and size, and the tests then compare what the readers return, what
 * they leave untouched and which calls write a trace line. The later tests cover creating missing
 * keys, deleting values and deriving the screen rotation mode from a stored angle.
 */
#include "utils/reg_util.h"

#include "device_root.h"
#include "trace_capture.h"

#include <gtest/gtest.h>

namespace {

class RegUtilTest : public ::testing::Test {
protected:
    // Writes a raw value under the settings key.
    void Raw(const char16_t* name, DWORD type, const void* data, DWORD size)
    {
        // Goes straight to the registry API, so that a test can store types and sizes which do not
        // match.
        RegObj key;
        ASSERT_EQ(key.CreateKeyRecursively(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key.Get(), name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    }

    test_support::DeviceRoot root;
    utils_test::TraceCapture trace;
};

TEST_F(RegUtilTest, DwordSettingsMustBeFourByteDwords)
{
    const DWORD seven = 7;
    Raw(u"AsDword", REG_DWORD, &seven, 4);
    // The digit and its terminator make 2 units of 2 bytes, the size of a DWORD, so only the type
    // can tell them apart.
    Raw(u"AsString", REG_SZ, u"7", 4);
    Raw(u"AsBinary", REG_BINARY, &seven, 4);
    struct Case {
        const char16_t* name;
        DWORD value;
        bool exists;
    } cases[] = {{u"AsDword", 7, true}, {u"AsString", 0, true}, {u"AsBinary", 0, true}, {u"Missing", 0, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(RegUtil::GetSettingDword(c.name), c.value) << utils_test::Narrow(c.name);
        EXPECT_EQ(RegUtil::GetSettingDwordByName(c.name), c.value);
        EXPECT_EQ(RegUtil::SettingExists(c.name), c.exists);
        // A failed read must leave the caller's variable alone, which the 99 shows.
        // GetSettingDword() has no such result and returns 0 instead.
        DWORD out = 99;
        EXPECT_EQ(RegUtil::GetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, c.name, &out), c.value == 7);
        EXPECT_EQ(out, c.value == 7 ? 7u : 99u);
    }
    EXPECT_TRUE(trace.Texts().empty());  // reads never trace
}

TEST_F(RegUtilTest, StringsDropTheirLastUnit)
{
    // The size alone decides: 8 bytes are 4 units and lose the terminator, giving "abc", but 6
    // bytes are 3 units and lose the c. One byte is less than a unit and gives an empty text.
    Raw(u"Terminated", REG_SZ, u"abc", 8);
    Raw(u"Unterminated", REG_SZ, u"abc", 6);
    Raw(u"OneByte", REG_SZ, "a", 1);
    Raw(u"Empty", REG_SZ, "", 0);
    const DWORD number = 1;
    Raw(u"Number", REG_DWORD, &number, 4);
    struct Case {
        const char16_t* name;
        bool ok;
        std::u16string text;
    } cases[] = {{u"Terminated", true, u"abc"}, {u"Unterminated", true, u"ab"}, {u"OneByte", true, u""},
                 {u"Empty", true, u""},         {u"Number", false, u"keep"},    {u"Missing", false, u"keep"}};
    for (const auto& c : cases) {
        // Stays in place when the value is missing or not a string, whereas an empty value does
        // overwrite it.
        std::u16string out = u"keep";
        EXPECT_EQ(RegUtil::GetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, c.name, out), c.ok)
            << utils_test::Narrow(c.name);
        EXPECT_EQ(out, c.text) << utils_test::Narrow(c.name);
        EXPECT_EQ(RegUtil::GetSettingString(c.name), c.ok ? c.text : u"");
    }
    std::u16string out = u"x";
    EXPECT_EQ(GetMoltraRegString(out, u"Number"), u"");
}

TEST_F(RegUtilTest, WritesCreateTheLastLevelOrTheWholePath)
{
    // With false only the last level may be created. Here A is missing too, so B has no parent and
    // the write fails with a trace.
    EXPECT_FALSE(RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY u"\\A\\B", u"V", 5, false));
    EXPECT_EQ(trace.Count(u"[ERROR][RegUtil::OpenForWrite]regObj.CreateKey(hMainKey="), 1);
    EXPECT_EQ(trace.Count(u"strPath='\\Software\\Moltra\\A\\B') failed, error="), 1);

    EXPECT_TRUE(RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY u"\\A\\B", u"V", 5, true));
    DWORD v = 0;
    EXPECT_TRUE(RegUtil::GetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY u"\\A\\B", u"V", &v));
    EXPECT_EQ(v, 5u);
    // False is enough now, since the call before has created A on the way to B.
    EXPECT_TRUE(RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY u"\\A", u"S", u"text", false));
    std::u16string s;
    EXPECT_TRUE(RegUtil::GetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY u"\\A", u"S", s));
    EXPECT_EQ(s, u"text");

    const BYTE blob[] = {1, 2, 3};
    EXPECT_TRUE(RegUtil::SetBinary(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, u"Blob", blob, 3, true));
    BYTE out[3] = {};
    EXPECT_TRUE(RegUtil::GetBinary(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, u"Blob", out, 3));
    EXPECT_EQ(out[2], 3);
    // A buffer of 2 bytes cannot take the 3 stored ones, and the read fails instead of cutting.
    EXPECT_FALSE(RegUtil::GetBinary(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, u"Blob", out, 2));
}

TEST_F(RegUtilTest, DeletingTracesOnlyWhenTheKeyExists)
{
    // A missing key counts as nothing to delete: the result is false, but no line is written.
    EXPECT_FALSE(RegUtil::DeleteValue(HKEY_CURRENT_USER, u"\\Software\\Nowhere", u"V"));
    EXPECT_TRUE(trace.Texts().empty());

    ASSERT_TRUE(RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, u"V", u"x", true));
    EXPECT_TRUE(RegUtil::ValueExists(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, u"V"));
    EXPECT_TRUE(RegUtil::DeleteValue(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, u"V"));
    EXPECT_FALSE(RegUtil::SettingValueExists(u"V"));
    EXPECT_FALSE(RegUtil::DeleteValue(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, u"V"));
    // The key exists but the value is already gone, so the second delete is traced. Error 2 is
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(trace.Texts(), std::vector<std::u16string>{
                                 u"[ERROR][RegUtil::DeleteValue]RegDeleteValue(strPath='\\Software\\Moltra', "
                                 u"strValueName='V') failed, error=2\n"});
}

TEST_F(RegUtilTest, ScreenRotationMode)
{
    struct Case {
        int angle;  // -1: no value
        int mode;
    } cases[] = {{-1, 17}, {0, 17}, {180, 17}, {90, 16}, {270, 16}};
    // The case without a value must come first, because each angle written stays for the cases
    // after it. Upright and upside down give 17, both sideways angles 16.
    for (const auto& c : cases) {
        if (c.angle >= 0) {
            ASSERT_TRUE(RegUtil::SetDword(HKEY_LOCAL_MACHINE, ForeignSetting::kRotationKey,
                                          ForeignSetting::kRotationAngle, static_cast<DWORD>(c.angle), true));
        }
        EXPECT_EQ(GetScreenRotationMode(), c.mode) << c.angle;
    }
}

}  // namespace
