// Built once the resource compiler is available.
#include "utils/locale_mgr.h"
#include "utils/file_util.h"
#include "utils/reg_util.h"

#include "core/device_root.h"
#include "device_root.h"
#include "trace_capture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class LocaleMgrTest : public ::testing::Test {
protected:
    // Init leaves process-wide state behind. It is undone here, while the device root of the
    // fixture still exists.
    void TearDown() override { LocaleMgr_Fini(); }

    // Installs the test module of a language beside the program.
    void Install(const char* langId)
    {
        WCHAR path[MAX_PATH] = {};
        ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
        std::u16string program(path);
        // The module is named after the program's full path, as in "<program>.0409.mui". The range
        // langId to langId + 4 takes exactly four characters, so shorter ids are not allowed.
        std::u16string target = program + u"." + std::u16string(langId, langId + 4) + u".mui";
        ASSERT_TRUE(PathUtil::CreateDirectoryRecursively(PathUtil::GetDirectoryPart(target)));
        // The copy is made by the host's file system, so the device path is first turned into a
        // host path.
        std::string host = root.DeviceFile(utils_test::Narrow(target));
        std::filesystem::copy_file(std::string(UTILS_TEST_MODULE_DIR) + "/test." + langId + ".mui", host,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void SetLangId(const char16_t* value)
    {
        // The setting is text holding four hex digits: "0412" is read as 0x0412.
        ASSERT_TRUE(RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kLangId, value, true));
    }

    test_support::DeviceRoot root;
    utils_test::TraceCapture trace;
};

TEST_F(LocaleMgrTest, SettingChoosesTheModule)
{
    // With both modules installed, getting 0x0412 can only come from the setting and not from the
    // fallback.
    Install("0409");
    Install("0412");
    SetLangId(u"0412");
    ASSERT_TRUE(LocaleMgr_Init(GetModuleHandleW(nullptr)));
    EXPECT_EQ(LocaleMgr_GetLangId(), 0x0412);
    EXPECT_EQ(std::u16string(LocaleMgr_LoadStr(2522)), u"\uC790\uBC14");
    EXPECT_TRUE(LocaleMgr_HasStr(2522));
}

TEST_F(LocaleMgrTest, MissingLanguageFallsBackToEnglish)
{
    Install("0409");
    struct Case {
        const char16_t* setting;  // nullptr: no setting
        // Decimal, unlike the setting: 1033 is 0x0409 and 1042 is 0x0412, whose module is not
        // installed here.
        const char* uiLanguage;
    } cases[] = {{u"0412", "1033"}, {u"0", "1042"}, {nullptr, "1042"}, {u"", "1042"}};
    for (const auto& c : cases) {
        if (c.setting)
            SetLangId(c.setting);
        platform::device::ProfileSet("langid", c.uiLanguage);
        ASSERT_TRUE(LocaleMgr_Init(GetModuleHandleW(nullptr)));
        EXPECT_EQ(LocaleMgr_GetLangId(), 0x0409);
        EXPECT_EQ(std::u16string(LocaleMgr_LoadStr(2522)), u"Java");
        // Unloads before the next case, so that each Init makes its choice afresh.
        LocaleMgr_Fini();
    }
}

TEST_F(LocaleMgrTest, WithoutSettingTheUserInterfaceLanguageIsUsed)
{
    Install("0409");
    Install("0407");
    // Deleting a missing value fails, so this also requires that the setting was there beforehand.
    ASSERT_TRUE(RegUtil::DeleteValue(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kLangId));
    // 1031 is 0x0407. English is installed as well, so the German text shows that no fallback took
    // place.
    platform::device::ProfileSet("langid", "1031");
    ASSERT_TRUE(LocaleMgr_Init(GetModuleHandleW(nullptr)));
    EXPECT_EQ(LocaleMgr_GetLangId(), 0x0407);
    EXPECT_EQ(std::u16string(LocaleMgr_LoadStr(2522)), u"Java (de)");
}

TEST_F(LocaleMgrTest, FormatsAndReportsMissingIds)
{
    Install("0409");
    ASSERT_TRUE(LocaleMgr_Init(GetModuleHandleW(nullptr)));
    std::u16string out = u"old";
    // The old content of out is replaced, and the returned pointer leads to the formatted text.
    EXPECT_EQ(*LocaleMgr_FormatStr(&out, 3001, 3), u"3 files");
    EXPECT_FALSE(LocaleMgr_HasStr(4040));
    EXPECT_EQ(std::u16string(LocaleMgr_LoadStr(4040)), u"(No such StrID)");
    // One line only: LocaleMgr_HasStr() asked for the same missing id without tracing.
    EXPECT_EQ(trace.Texts(),
              std::vector<std::u16string>{u"[ERROR][LocaleMgr_LoadStr]LocaleMgr_LoadStr(4040) failed \n\n"});
}

TEST_F(LocaleMgrTest, NoModuleAtAll)
{
    EXPECT_FALSE(LocaleMgr_Init(GetModuleHandleW(nullptr)));
    // English is the last resort, so its failed load is the one looked for.
    EXPECT_EQ(trace.Count(u".0409.mui load FAILED, err="), 1);
    EXPECT_EQ(std::u16string(LocaleMgr_LoadStr(2522)), u"(No such StrID)");
    EXPECT_EQ(std::u16string(LocaleMgr_LoadStr(2522)), u"(No such StrID)");
    // A missing string is traced at each request, not just the first.
    EXPECT_EQ(trace.Count(u"LocaleMgr_LoadStr(2522) failed"), 2);
}

}  // namespace
