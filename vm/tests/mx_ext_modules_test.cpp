/*
 * Exercises what the extension modules set up at VM start, and helpers used around them. One
 * registration call fills the scheme table, the URL checker slot and the connection maxima, and
 * hooks into the VM's resume callback. Further tests cover the list of platform resources, the
 * lookup of options with built-in defaults, and two string helpers. Callbacks and tables are
 * global state, so the fixture empties them before each test.
 */
#include "mx_ext_modules.h"

#include "connection_list.h"
#include "mx_callbacks.h"
#include "mx_connector.h"
#include "mx_native_memory.h"
#include "services_kit_fixture.h"

#include "core/device_root.h"
#include "device_root.h"

#include <cstring>
#include <string>

namespace {

class MxExtModules : public ServicesKit {
protected:
    void SetUp() override
    {
        ServicesKit::SetUp();
        // Callbacks, schemes and checker would otherwise carry over from an earlier test, and a
        // scheme already present refuses a second registration.
        mxVmCallback_reset();
        mxGenericConnection_clear();
        mxURLChecker_clear();
    }

    test_support::DeviceRoot device_;
};

TEST_F(MxExtModules, RegistrationFillsTheSchemeTableAndTheUrlChecker)
{
    ASSERT_EQ(mxExtModules_register(), 0);
    struct Case {
        const char* scheme;
        const char* className;
    } cases[] = {
        {"http", "jp.co.ornix.cldc.io.j2me.http.HttpConnectionImpl"},
        {"resource", "com.moltra.io.j2me.resource.Protocol"},
        {"ssl", "jp.co.ornix.cldc.io.j2me.securesocket.SecureConnectionImpl"},
        {"file", "jp.co.ornix.cldc.io.file.FileConnectionFactory"},
        {"cbs", "jp.co.ornix.cldc.wireless.messaging.CBSConnectionImpl"},
        {"BTSPP", "jp.co.ornix.cldc.io.j2me.btspp.Protocol"},
        {"btgoep", "jp.co.ornix.cldc.io.j2me.btgoep.Protocol"},
    };
    for (const Case& c : cases) {
        const char* found = mxGenericConnection_lookup(c.scheme);
        ASSERT_NE(found, nullptr) << c.scheme;
        EXPECT_STREQ(found, c.className);
    }
    EXPECT_EQ(mxGenericConnection_lookup("mms"), nullptr);
    EXPECT_STREQ(mxURLChecker_getClassName(), "jp.co.ornix.cldc.io.MIDPURLChecker");
    EXPECT_EQ(Connection_getMaxDatagrams(), 3);
    EXPECT_EQ(Connection_getMaxServerSockets(), 7);
}

TEST_F(MxExtModules, ResumeOfTheVmMarksTheTimerResumePending)
{
    mxExtModules_register();
    EXPECT_EQ(mxTimer_isResumePending(), 0);
    mxVmCallback_suspended();
    EXPECT_EQ(mxTimer_isResumePending(), 0);
    // Only the resume sets the mark, not the suspend before it, and it stays set until it is
    // cleared explicitly.
    mxVmCallback_resumed();
    EXPECT_EQ(mxTimer_isResumePending(), 1);
    mxTimer_clearResumePending();
    EXPECT_EQ(mxTimer_isResumePending(), 0);
}

// The callbacks leave their trace in these counters and in g_order, where a small letter is a
// suspend and a capital a terminate; a resume adds no letter.
int g_suspends, g_resumes, g_terminates;
std::string g_order;
void SuspendA()
{
    ++g_suspends;
    g_order += "a";
}
void ResumeA()
{
    ++g_resumes;
}
void TerminateA()
{
    ++g_terminates;
    g_order += "A";
}
void SuspendB()
{
    g_order += "b";
}
void TerminateB()
{
    g_order += "B";
}

TEST_F(MxExtModules, PlatformResourcesRunInListOrderOnceEach)
{
    g_suspends = g_resumes = g_terminates = 0;
    g_order.clear();
    // The next field points at the record itself, so a list that kept it would go round without
    // end.
    mxPlatformResource a = {reinterpret_cast<mxPlatformResource*>(&a), SuspendA, ResumeA, TerminateA};
    // Without a resume callback: the resume pass has to skip the null entry.
    mxPlatformResource b = {nullptr, SuspendB, nullptr, TerminateB};
    EXPECT_EQ(mxPlatformResource_register(nullptr), 0);
    EXPECT_EQ(mxPlatformResource_register(&a), 1);  // a stale next is cleared
    EXPECT_EQ(mxPlatformResource_register(&b), 1);
    EXPECT_EQ(mxPlatformResource_register(&a), 1);  // already there: no second entry

    mxPlatformResourceSuspend();
    mxPlatformResourceResume();
    EXPECT_EQ(g_suspends, 1);
    EXPECT_EQ(g_resumes, 1);
    mxPlatformResource_terminateAll();
    // The second call must find nothing left to run, or the count below would be 2.
    mxPlatformResource_terminateAll();
    EXPECT_EQ(g_terminates, 1);
    // Both passes go in order of registration, a before b; a second entry for a would show as an
    // extra letter.
    EXPECT_EQ(g_order, "abAB");
}

TEST_F(MxExtModules, OptionComesFromThePortingLayerElseTheBuiltInDefault)
{
    mxOption_initBuffer();
    // The bias is in minutes and is what must be added to local time to get UTC, so -540 means 9
    // hours ahead: GMT+09:00.
    platform::device::ProfileSet("tz.bias", "-540");
    EXPECT_STREQ(mxOption_getUtf8("default.timezone"), "GMT+09:00");
    // The platform cannot describe its zone: the built-in zone answers.
    platform::device::ProfileSet("tz.result", "0xFFFFFFFF");
    EXPECT_STREQ(mxOption_getUtf8("default.timezone"), "Asia/Tokyo");

    EXPECT_STREQ(mxOption_getUtf8("truncate_indication_symbols"), "...");
    EXPECT_STREQ(mxOption_getDefault("midp20_permissionBlanket"), "Allow and don't ask again");
    EXPECT_STREQ(mxOption_getUtf8("pim_use_native_parser"), "TRUE");
    EXPECT_STREQ(mxOption_getUtf8(""), "");
    // An unknown option gives null, so callers can tell it from an option whose value is empty.
    EXPECT_EQ(mxOption_getUtf8("no.such.option"), nullptr);
    // Exact comparison: a prefix or a longer key is not the key.
    EXPECT_EQ(mxOption_getDefault("default.timezon"), nullptr);
    EXPECT_EQ(mxOption_getDefault("default.timezone "), nullptr);
    EXPECT_EQ(mxOption_getUtf8(std::string(300, 'k').c_str()), nullptr);
}

TEST(StrCaseCompare, FoldsOnlyAsciiLetters)
{
    // In the fourth case the end of http meets the s of https, so the shorter string sorts first.
    // The last pair differs by 0x20, as ASCII letters of different case do, but lies outside A to
    // Z and must stay unequal.
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"btspp", "BTSPP", 0}, {"Http", "hTTP", 0}, {"", "", 0},         {"http", "https", -1},
        {"b", "a", 1},         {"[", "a", 1},       {"\xE9", "\xC9", 1},
    };
    for (const Case& c : cases) {
        int result = mxStrCaseCompare(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since only its sign is checked for these pairs.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " / " << c.b;
    }
    // '[' (0x5B) is compared with the folded 'A' (0x41).
    EXPECT_EQ(mxStrCaseCompare("[", "a"), 0x5B - 0x41);
}

TEST_F(MxExtModules, Utf16ToUtf8AllocGrowsForThreeByteCharacters)
{
    // Empty text still yields an allocated, terminated string that the caller has to free; null is
    // the answer for null text.
    char* empty = mxUtf16ToUtf8Alloc(u"", 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], '\0');
    mxMemory_freePointer(empty);

    // The UTF-8 length can exceed the number of UTF-16 units: the second text goes from 3 units to
    // 5 bytes, the third from 2 units to 6.
    struct Case {
        std::u16string text;
        std::string utf8;
    } cases[] = {
        {u"abc", "abc"},
        {u"\u00E9t\u00E9", "\xC3\xA9t\xC3\xA9"},
        {u"\u20AC\u20AC", "\xE2\x82\xAC\xE2\x82\xAC"},  // needs the second, larger block
    };
    for (const Case& c : cases) {
        char* bytes = mxUtf16ToUtf8Alloc(c.text.data(), static_cast<int>(c.text.size()));
        ASSERT_NE(bytes, nullptr);
        // Building the string from the bare pointer also checks the terminator, as the length is
        // found by it.
        EXPECT_EQ(std::string(bytes), c.utf8);
        mxMemory_freePointer(bytes);
    }
    EXPECT_EQ(mxUtf16ToUtf8Alloc(nullptr, 3), nullptr);
}

}  // namespace
