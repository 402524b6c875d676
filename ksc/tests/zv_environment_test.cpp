/*
 * Checks what the platform answers when it is asked for a property or an option by name. Ask turns
 * a lookup's pointer and length into an optional string, and the tests write a device profile
 * value or a registry value first, as the answer has to follow the current setting. The remaining
 * tests read the extension archive table, compare a render target byte for byte and follow console
 * characters up to the trace.
 */
#include "zv_environment.h"
#include "zv_graphics.h"

#include "core/device_root.h"
#include "device_root.h"
#include "time/debug_output.h"
#include "utils/locale_mgr.h"
#include "utils/reg_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using Lookup = const WCHAR* (*)(const WCHAR*, int, int*);

// The answer as a string, or nullopt for none (length then 0).
std::optional<std::u16string> Ask(Lookup lookup, std::u16string_view name)
{
    // Starts at a value no lookup may leave behind: an answer of none that forgets to write the
    // length fails the check for 0.
    int length = -1;
    const WCHAR* value = lookup(name.data(), static_cast<int>(name.size()), &length);
    if (!value) {
        EXPECT_EQ(length, 0) << "none must come with length 0";
        return std::nullopt;
    }
    // Built from the reported length and not up to a terminator, so a wrong length shows as a
    // wrong string.
    return std::u16string(value, static_cast<size_t>(length));
}

class ZvEnvironment : public ::testing::Test {
protected:
    test_support::DeviceRoot device_;
};

TEST_F(ZvEnvironment, PropertiesFromTheTable)
{
    struct Case {
        std::u16string_view name;
        std::optional<std::u16string> expected;
    };
    // A null expectation means no pointer at all, which differs from an empty string. The row with
    // a capital S shows that case counts in names.
    const Case cases[] = {
        {u"supports.recording", u"true"},
        {u"microedition.platform", u"Ornix Moltra"},
        {u"audio.encodings", u"encoding=audio/amr, audio/x-wav"},
        {u"bluetooth.sd.attr.retrievable.max", u"12"},
        {u"video.encodings", std::nullopt},  // listed without a value
        {u"Supports.recording", std::nullopt},
        {u"no.such.property", std::nullopt},
        {u"jtwi.gsm.security.required", std::nullopt},  // registry value missing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        EXPECT_EQ(Ask(ZvPropertyGetString, c.name), c.expected);
    }
}

TEST_F(ZvEnvironment, PropertyNameIsTakenAtItsLength)
{
    std::u16string_view longer = u"supports.recordingXYZ";
    int length = 0;
    // 18 is the length of supports.recording alone. The buffer goes on with XYZ, so a lookup that
    // read up to the terminator would miss the entry.
    const WCHAR* value = ZvPropertyGetString(longer.data(), 18, &length);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::u16string(value, length), u"true");
}

TEST_F(ZvEnvironment, LocaleFollowsTheUserInterfaceLanguage)
{
    struct Case {
        const char* language;
        std::u16string expected;
    };
    // The low ten bits of a language id are the primary language: 0x0C09 and 0x0409 both hold
    // 0x009, and English of either region answers en-US.
    for (const Case& c :
         {Case{"0x0C0A", u"es-ES"}, Case{"0x0C09", u"en-US"}, Case{"0x0412", u"ko-KR"}, Case{"0x0409", u"en-US"}}) {
        SCOPED_TRACE(c.language);
        platform::device::ProfileSet("langid", c.language);
        EXPECT_EQ(Ask(ZvPropertyGetString, u"microedition.locale"), c.expected);
    }
}

TEST_F(ZvEnvironment, PlatformNameComesFromTheBrowserUserAgentWhenSet)
{
    ASSERT_TRUE(RegUtil::SetString(HKEY_LOCAL_MACHINE, ForeignSetting::kBrowserAgentKey,
                                   ForeignSetting::kBrowserAgent, u"Device/2.0", true));
    EXPECT_EQ(Ask(ZvPropertyGetString, u"microedition.platform"), u"Device/2.0");
}

TEST_F(ZvEnvironment, JtwiSecurityFromTheRegistrySetting)
{
    ASSERT_TRUE(RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kJtwiSecurity, 1, true));
    EXPECT_EQ(Ask(ZvPropertyGetString, u"jtwi.gsm.security.required"), u"1");
    ASSERT_TRUE(RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kJtwiSecurity, 2, true));
    EXPECT_EQ(Ask(ZvPropertyGetString, u"jtwi.gsm.security.required"), u"0");
    // The value now has the string type. Its text 1 doesn't count as the number 1, yet the answer
    // is 0 and not none, which is what a missing value gives.
    ASSERT_TRUE(RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kJtwiSecurity, u"1", true));
    EXPECT_EQ(Ask(ZvPropertyGetString, u"jtwi.gsm.security.required"), u"0");
}

TEST_F(ZvEnvironment, TimeZoneOptionIsTheNegatedBias)
{
    struct Case {
        const char* bias;
        std::u16string expected;
    };
    // The bias is the minutes to add to local time to reach UTC, so the sign flips: -330 is 5
    // hours 30 ahead. With -30 the hour part is 0, so the sign has to come from the whole bias and
    // not from the hours.
    for (const Case& c : {Case{"-330", u"GMT+05:30"}, Case{"480", u"GMT-08:00"}, Case{"0", u"GMT+00:00"},
                          Case{"90", u"GMT-01:30"}, Case{"-30", u"GMT+00:30"}}) {
        SCOPED_TRACE(c.bias);
        platform::device::ProfileSet("tz.bias", c.bias);
        EXPECT_EQ(Ask(ZvOptionGetString, u"default.timezone"), c.expected);
    }
    // A zone the platform cannot describe gives no value rather than a made-up one.
    platform::device::ProfileSet("tz.result", "0xFFFFFFFF");
    // The last bias, -30, is still set; the failed zone query alone has to suppress the answer.
    EXPECT_EQ(Ask(ZvOptionGetString, u"default.timezone"), std::nullopt);
}

TEST_F(ZvEnvironment, FixedAndLanguageOptions)
{
    platform::device::ProfileSet("langid", "0x0401");
    EXPECT_EQ(Ask(ZvOptionGetString, u"language.direction"), u"1");
    platform::device::ProfileSet("langid", "0x0409");
    EXPECT_EQ(Ask(ZvOptionGetString, u"language.direction"), u"0");
    EXPECT_EQ(Ask(ZvOptionGetString, u"midp_form_scrollbar_vpos"), u"0");
    EXPECT_EQ(Ask(ZvOptionGetString, u"midp_use_scrollbar"), u"1");
    EXPECT_EQ(Ask(ZvOptionGetString, u"no.such.option"), std::nullopt);
}

TEST_F(ZvEnvironment, PermissionTextOptionsMatchTheirNamesExactly)
{
    // The trailing space belongs to this option's name; the same name without it has no answer
    // below.
    EXPECT_EQ(Ask(ZvOptionGetString, u"midp20_permissionSessionNo "), std::u16string(LocaleMgr_LoadStr(2565)));
    EXPECT_EQ(Ask(ZvOptionGetString, u"midp20_permissionBlanket"), std::u16string(LocaleMgr_LoadStr(2560)));
    EXPECT_EQ(Ask(ZvOptionGetString, u"midp20_permissionSessionNo"), std::nullopt);
}

TEST_F(ZvEnvironment, MissingArgumentsGiveNoneAndKeepTheLastAnswer)
{
    int length = 0;
    const WCHAR* last = ZvOptionGetString(u"midp_use_scrollbar", 18, &length);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(ZvOptionGetString(nullptr, 4, &length), nullptr);
    EXPECT_EQ(ZvOptionGetString(u"midp_use_scrollbar", 18, nullptr), nullptr);
    EXPECT_EQ(ZvPropertyGetString(nullptr, 4, &length), nullptr);
    // Read after three refused calls, so none of them may overwrite or release the storage behind
    // the earlier answer.
    EXPECT_EQ(std::u16string(last), u"1");
}

TEST(ZvExtLib, OneMountableArchiveAndNoExtras)
{
    const ZVT_ExtLib_JarEntry* table = ZvExtLibGetJarTable();
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table[0].jarAddress, nullptr);
    // A ZIP end record without a comment takes 22 bytes; a shorter archive would put the pointer
    // below before its start.
    ASSERT_GE(table[0].jarLength, 22);
    EXPECT_EQ(table[0].jarReader, nullptr);
    // The archive ends in a well-formed end record.
    auto* end = static_cast<const unsigned char*>(table[0].jarAddress) + table[0].jarLength - 22;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(end), 4), std::string("PK\5\6"));
    EXPECT_EQ(ZvExtLibGetInitializerName(), nullptr);
    EXPECT_EQ(ZvExtLibGetProtocol(), nullptr);
}

// The render target handed to the vector-graphics kits describes the
// context's surface and carries its clip as stored.
TEST(ZvGraphicsGetRenderTarget, DescribesTheContextsSurfaceAndClip)
{
    uint16_t pixels[7 * 5] = {};
    RasterSurface surface{pixels, 7, 5, 0, 1, nullptr};
    ZvGraphics context{};
    context.surface = &surface;
    context.clipX = -3;
    context.clipY = 2;
    context.clipWidth = 100;
    context.clipHeight = 4;
    const int g = static_cast<int>(reinterpret_cast<intptr_t>(&context));

    // Four bytes more than the 40 expected, filled with a marker, so that a write past the end
    // shows.
    unsigned char bytes[44];
    std::memset(bytes, 0xAA, sizeof bytes);
    ASSERT_EQ(ZvGraphicsGetRenderTarget(g, reinterpret_cast<ZVT_RenderTarget*>(bytes)), 1);
    const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pixels));
    auto word = [](int32_t v) {
        return std::vector<unsigned char>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    // Four 16-bit fields and a 32-bit 14, which is 7 pixels of 2 bytes; the seven words added
    // below make 12 + 28 = 40 bytes, low byte first.
    std::vector<unsigned char> expected = {7, 0, 5, 0, 2, 0, 2, 0, 14, 0, 0, 0};
    for (int32_t v : {static_cast<int32_t>(address), 0, 0, -3, 2, 100, 4}) {
        const auto w = word(v);
        expected.insert(expected.end(), w.begin(), w.end());
    }
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 40), expected);
    EXPECT_EQ(bytes[40], 0xAA);  // nothing beyond the 40 bytes

    ZVT_RenderTarget target{};
    EXPECT_EQ(ZvGraphicsGetRenderTarget(0, &target), 0);
    EXPECT_EQ(ZvGraphicsGetRenderTarget(g, nullptr), 0);
}

void Capture(std::u16string_view text, void* context)
{
    static_cast<std::u16string*>(context)->append(text);
}

TEST(ZvConsole, LinesReachTheTraceWholeAtTheirLineFeed)
{
    test_support::DeviceRoot device;
    std::u16string output;
    platform::debug::SetOutputHook(Capture, &output);
    // The 7 characters held from before and these 304 make one line of 311, all of which has to
    // arrive.
    std::u16string longLine(300, u'x');
    longLine += u"end\n";
    for (char16_t c : std::u16string(u"partial"))
        ZvConsolePutChar(c);
    EXPECT_TRUE(output.empty());
    for (char16_t c : longLine)
        ZvConsolePutChar(c);
    EXPECT_EQ(output, u"partial" + longLine);
    output.clear();
    for (char16_t c : std::u16string(u"log line\n"))
        EXPECT_EQ(ZvVmLogPutChar(c), 0);
    // The hook holds the address of a local string, so it is taken away before that string goes
    // out of scope.
    platform::debug::SetOutputHook(nullptr, nullptr);
    EXPECT_EQ(output, u"log line\n");
}

}  // namespace
