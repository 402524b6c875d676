#include "port_main/ams_command_line.h"

#include "device_root.h"
#include "port_main/ams_window.h"
#include "utils/own_message_params.h"
#include "utils/reg_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AmsCommandLine, OnlyTheManagersOwnPointerIsTakenAndFreed)
{
    test_support::DeviceRoot root;
    // A value this process never registered: neither read nor freed (the
    // sanitizer build would catch a delete of this stack string).
    std::u16string foreign = u"-R 7_0";
    EXPECT_EQ(AmsWnd_OnCommandLine(AMS_COMMAND_LINE, reinterpret_cast<WPARAM>(&foreign), 0), 1);
    EXPECT_EQ(foreign, u"-R 7_0");

    // The manager's own post is taken once; a repeat of the same value is
    // then foreign.
    const WPARAM own = AmsWnd_NewCommandLineParam(u"");
    EXPECT_TRUE(OwnMessageParam_Holds(AMS_COMMAND_LINE, own));
    EXPECT_EQ(AmsWnd_OnCommandLine(AMS_COMMAND_LINE, own, 0), 1);
    EXPECT_FALSE(OwnMessageParam_Holds(AMS_COMMAND_LINE, own));
}

TEST(AmsCommandLine, AHandedOverLineIsReadFromTheSettingAndRemoved)
{
    test_support::DeviceRoot root;
    ASSERT_TRUE(
        RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kAmsCommandLine, u"", false));
    EXPECT_EQ(AmsWnd_OnCommandLine(AMS_COMMAND_LINE, 0, 0), 1);
    EXPECT_FALSE(RegUtil::SettingValueExists(SettingName::kAmsCommandLine));
}

}  // namespace
