/*
 * Checks that SoftwareReg_Init accepts a complete set of settings and refuses one in which a
 * single value is missing, of another type or of another size. Every start runs against its own
 * test_support::DeviceRoot, built first; the damage to a value under MOLTRA_SETTINGS_KEY comes
 * after it and before the call.
 */
#include "port_main/ams_window.h"

#include "device_root.h"
#include "utils/reg_util.h"

#include <winreg.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// A string setting added here must be added to IsString too: otherwise the type test would write a
// string over a string and expect a failure that has no cause.
const char16_t* const kRequired[] = {
    SettingName::kAmsRunVm,       SettingName::kMoltraDir,       SettingName::kTraceLog,
    SettingName::kVolume,         SettingName::kBackLightAlways, SettingName::kDefaultDownloadUrl,
    SettingName::kNetworkTimeout, SettingName::kJavaHeapSize,    SettingName::kAmsListIconSize,
    SettingName::kConnMgrDestNet, SettingName::kAmsFontSize,     SettingName::kVmFontSize0,
    SettingName::kVmFontSize1,    SettingName::kVmFontSize2,
};

bool IsString(const std::u16string& name)
{
    return name == SettingName::kMoltraDir || name == SettingName::kDefaultDownloadUrl ||
           name == SettingName::kConnMgrDestNet;
}

TEST(SoftwareReg, TheSeededDeviceHasEveryValue)
{
    test_support::DeviceRoot root;
    EXPECT_TRUE(SoftwareReg_Init());
}

TEST(SoftwareReg, EachValueMissingOrOfAnotherTypeEndsTheStart)
{
    for (const char16_t* name : kRequired) {
        SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
        {
            test_support::DeviceRoot root;
            ASSERT_TRUE(RegUtil::DeleteValue(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, name));
            EXPECT_FALSE(SoftwareReg_Init());
        }
        {
            // The other type: a string where a number belongs and the reverse.
            test_support::DeviceRoot root;
            ASSERT_TRUE(IsString(name)
                            ? RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, name, 1, false)
                            : RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, name, u"1", false));
            EXPECT_FALSE(SoftwareReg_Init());
        }
    }
}

TEST(SoftwareReg, ADwordOfAnotherSizeIsMistyped)
{
    test_support::DeviceRoot root;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // The type is right and the number would be 1, but the data is 2 bytes instead of 4, so only a
    // check of the size can refuse it.
    const BYTE two[2] = {1, 0};
    ASSERT_EQ(RegSetValueExW(key, SettingName::kVolume, 0, REG_DWORD, two, 2), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_FALSE(SoftwareReg_Init());
}

}  // namespace
