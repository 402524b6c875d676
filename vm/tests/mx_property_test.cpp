/*
 * Looks up system properties by key and checks which source answers: the porting layer first, then
 * a built-in table, then null for an unknown key. Values from the porting layer come back in one
 * shared buffer, so a result must be used or copied before the next lookup. The platform name is
 * fed in through the registry to reach the exact size limit of that buffer.
 */
#include "mx_property.h"

#include "services_kit_fixture.h"

#include "device_root.h"

#include "utils/settings_keys.h"

#include <windows.h>

#include <string>

namespace {

class MxProperty : public ServicesKit {
protected:
    // "microedition.platform" comes from this registry value when it is set.
    void SetPlatformName(const std::string& ascii)
    {
        // Widens byte by byte, which is right for ASCII text only.
        std::u16string value(ascii.begin(), ascii.end());
        HKEY key = nullptr;
        // Creates the path one level at a time. The previous handle is closed before it is
        // overwritten, and the last one stays open for the value below.
        for (const char16_t* path : {u"Software", u"Software\\Opera", ForeignSetting::kBrowserAgentKey}) {
            if (key)
                RegCloseKey(key);
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, 0, nullptr, &key, nullptr),
                      ERROR_SUCCESS)
                << static_cast<const void*>(path);
        }
        // The size is in bytes and includes the terminating null: 511 characters give (511 + 1) *
        // 2 = 1024.
        ASSERT_EQ(RegSetValueExW(key, ForeignSetting::kBrowserAgent, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    test_support::DeviceRoot device_;
};

TEST_F(MxProperty, BuiltInTableAnswersWhatThePortingLayerDoesNotKnow)
{
    struct Case {
        const char* key;
        const char* value;  // null: unknown
    } cases[] = {
        {"microedition.configuration", "CLDC-1.1"},
        {"microedition.profiles", "MIDP-2.0"},
        {"file.separator", "\\"},
        {"GB2312_1980_InternalEncodingName", "Euc_Cn"},
        {"ISO_8859_15_InternalEncodingName", "ISO8859_15"},
        {"microedition.m3g.version", "1.1"},
        {"microedition.profile", nullptr},  // a table key shortened
        {"microedition.configurations", nullptr},
        {"MICROEDITION.CONFIGURATION", nullptr},
    };
    for (const Case& c : cases) {
        const char* got = mxProperty_getUtf8(c.key);
        if (c.value) {
            EXPECT_STREQ(got, c.value) << c.key;
        } else {
            EXPECT_EQ(got, nullptr) << c.key;
        }
        if (c.value) {
            EXPECT_STREQ(mxProperty_getDefault(c.key), c.value) << c.key;
        }
    }
    ClearLog();
    // An empty key is logged and answered with an empty string, while a null key gives null.
    EXPECT_STREQ(mxProperty_getUtf8(""), "");
    EXPECT_NE(Log().find("mxProperty_getUtf8: key can't be empty"), std::string::npos);
    EXPECT_EQ(mxProperty_getUtf8(nullptr), nullptr);
}

TEST_F(MxProperty, PortingLayerWinsAndItsValueLastsUntilTheNextLookup)
{
    // The porting layer's own table overrides the built-in "j2me".
    std::string platform = mxProperty_getUtf8("microedition.platform");
    EXPECT_NE(platform, "j2me");
    EXPECT_FALSE(platform.empty());

    const char* first = mxProperty_getUtf8("supports.mixing");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "true");
    const char* second = mxProperty_getUtf8("supports.video.capture");
    EXPECT_EQ(second, first);  // the one result buffer
    // The old pointer now reads the second value, because both lookups wrote to the same place.
    EXPECT_STREQ(first, "false");

    // A key longer than the result buffer's 256 characters still works.
    std::string longKey(300, 'k');
    EXPECT_EQ(mxProperty_getUtf8(longKey.c_str()), nullptr);
}

TEST_F(MxProperty, PortingValueOf511BytesFitsAndOf512IsFatal)
{
    SetPlatformName(std::string(511, 'p'));
    const char* value = mxProperty_getUtf8("microedition.platform");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value), std::string(511, 'p'));

    SetPlatformName(std::string(512, 'p'));
    // Drops earlier output, so the messages found below come from this lookup.
    ClearLog();
    // The fatal exit surfaces as a KitExit exception under this fixture, which lets the test go on
    // and read the log.
    EXPECT_THROW(mxProperty_getUtf8("microedition.platform"), KitExit);
    EXPECT_NE(Log().find("ZvPropertyGetString() returned too large string."), std::string::npos);
    EXPECT_NE(Log().find("bufferOverflow"), std::string::npos);
}

TEST_F(MxProperty, SystemInformationReadsUnknownExceptTheThirdField)
{
    mxSysInfo* info = mxSysInfo_get();
    ASSERT_NE(info, nullptr);
    for (int i = 0; i < 12; ++i) {
        if (i == 2)
            EXPECT_EQ(info->fields[i], nullptr);
        else
            EXPECT_STREQ(info->fields[i], "UNKNOWN") << i;
    }
    // A second call hands out the same structure, not a new one.
    EXPECT_EQ(mxSysInfo_get(), info);
}

}  // namespace
