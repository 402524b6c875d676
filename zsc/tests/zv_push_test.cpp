/*
 * Registers SMS ports and alarms for MIDlet suites and reads the results back from the registry,
 * the push store and the device's scheduled starts. A registration names its owner in the record
 * it passes, while an unregistration gives only a URL and is judged against the running suite,
 * which the fixture supplies through the run services. Storing an alarm also re-arms the single
 * timed start of the VM program, so the alarm tests check both the stored records and that start.
 * Within a test the calls build on each other: a port or alarm stored earlier decides what a later
 * call answers.
 */
#include "zv_push.h"

#include "kve_run_services.h"
#include "ovms.h"
#include "push_registry_store.h"

#include "core/device_root.h"
#include "device/run_app_at_time.h"
#include "device_root.h"

#include "utils/reg_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// The listing and the query answer through the VM side's collectors; they
// are tested with the push natives (vm/tests/mx_push_natives_test.cpp).

namespace {

const std::u16string kSmsKey = MOLTRA_PUSH_SMS_KEY;
const std::u16string kAlarmKey = MOLTRA_PUSH_ALARM_KEY;

ZvPushString S(const std::u16string& text)
{
    // Points into the caller's text without copying it, so the text must outlive the use of the
    // result. A temporary string is good only until the end of the full expression that made it.
    return ZvPushString{text.data(), static_cast<int32_t>(text.size())};
}

// The running suite, as the program host reports it.
OVMS_SuiteInfo g_running{};

class ZvPush : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The same names as the defaults of Register and Alarm, so that a registration made with
        // defaults belongs to the running suite.
        std::strcpy(g_running.name, "Chat");
        std::strcpy(g_running.vendor, "Acme");
        KveRunServices services{};
        services.host.runningSuiteInfo = [] { return static_cast<const OVMS_SuiteInfo*>(&g_running); };
        kve_setRunServices(services);
    }
    // Puts empty services back, so the callback that reports g_running does not stay installed
    // after the test.
    void TearDown() override { kve_setRunServices(KveRunServices{}); }

    static int Register(const std::u16string& url, const std::u16string& filter = u"*",
                        const std::u16string& suite = u"Chat", const std::u16string& vendor = u"Acme",
                        const std::u16string& midletClass = u"com.acme.Chat")
    {
        // The record's order is URL, class, filter, suite, vendor, which is neither the order of
        // the parameters here nor that of the stored text.
        ZvPushRegistrationRecord record{S(url), S(midletClass), S(filter), S(suite), S(vendor)};
        return ZvPushRegisterConnection(&record);
    }
    static int Unregister(const std::u16string& url)
    {
        return ZvPushUnregisterConnection(url.data(), static_cast<int32_t>(url.size()));
    }
    int Query(const std::u16string& url)
    {
        return ZvPushQueryConnectionInfo(url.data(), static_cast<int32_t>(url.size()), &state_);
    }
    // Reads the raw registry value named after the port. The result of GetString is not checked,
    // so a missing value looks like an empty one; where that matters a test uses ValueExists.
    static std::u16string Stored(const std::u16string& port)
    {
        std::u16string value;
        RegUtil::GetString(HKEY_CURRENT_USER, kSmsKey, port, value);
        return value;
    }
    int Alarm(int64_t millis, int64_t* previous, const std::u16string& suite = u"Chat",
              const std::u16string& vendor = u"Acme", const std::u16string& midletClass = u"com.acme.Chat")
    {
        // The time travels as a signed high and an unsigned low half. For 1798761600000 these are
        // 418 and 3465270272, since 418 * 4294967296 + 3465270272 gives the time back.
        ZvPushAlarmRecord alarm{S(midletClass), static_cast<int32_t>(millis >> 32), static_cast<uint32_t>(millis),
                                S(suite), S(vendor)};
        // Both words start as -1, which joins to a previous time of -1. A 0 in the tests therefore
        // proves that the call wrote it.
        int32_t words[2] = {-1, -1};
        int result = ZvPushRegisterAlarm(&alarm, words);
        *previous = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(words[0])) << 32) |
                                         static_cast<uint32_t>(words[1]));
        // The joining above goes through uint32_t because a low half such as 3465270272 is
        // negative as an int32_t, and its sign extension would overwrite the high half.
        return result;
    }

    // Built anew with the fixture for each test. Tests that count alarms or list an empty store
    // rely on nothing being registered at the start.
    test_support::DeviceRoot device_;
    int32_t state_ = 0;
};

TEST_F(ZvPush, RegisterAndUnregisterAnSmsPort)
{
    EXPECT_EQ(Query(u"sms://:5000"), ZV_PUSH_NOT_REGISTERED);
    ASSERT_EQ(Register(u"sms://:5000", u"+4477*"), ZV_PUSH_OK);
    // The value holds filter, suite, vendor and class separated by tabs, and its name is the port.
    EXPECT_EQ(Stored(u"5000"), u"+4477*\tChat\tAcme\tcom.acme.Chat");

    // Taken: the first registration stays.
    EXPECT_EQ(Register(u"sms://:5000", u"*", u"Other", u"Them", u"x.Y"), ZV_PUSH_TAKEN);
    EXPECT_EQ(Stored(u"5000"), u"+4477*\tChat\tAcme\tcom.acme.Chat");

    // Another suite's registration is not the running suite's to remove.
    ASSERT_EQ(Register(u"sms://:5001", u"*", u"Chat", u"Acmf"), ZV_PUSH_OK);
    ASSERT_EQ(Register(u"sms://:5002", u"*", u"Mail"), ZV_PUSH_OK);
    // The value exists, but its vendor differs from the running suite's by one letter; for 5002 it
    // is the suite name that differs. Both are answered as not registered, and the values stay.
    EXPECT_EQ(Unregister(u"sms://:5001"), ZV_PUSH_NOT_REGISTERED);
    EXPECT_EQ(Unregister(u"sms://:5002"), ZV_PUSH_NOT_REGISTERED);
    EXPECT_EQ(Stored(u"5001"), u"*\tChat\tAcmf\tcom.acme.Chat");
    EXPECT_EQ(Stored(u"5002"), u"*\tMail\tAcme\tcom.acme.Chat");
    // Goes to the store directly, since ZvPushUnregisterConnection has just refused these two.
    // Port 5001 must be free again for the registration at the end of this test.
    PushRegistry::Unregister(u"sms", u"5001");
    PushRegistry::Unregister(u"sms", u"5002");

    // Capital letters in the scheme are still sms.
    EXPECT_EQ(Unregister(u"SMS://:5000"), ZV_PUSH_OK);
    EXPECT_EQ(Unregister(u"sms://:5000"), ZV_PUSH_NOT_REGISTERED);
    EXPECT_EQ(Query(u"sms://:5000"), ZV_PUSH_NOT_REGISTERED);
    EXPECT_EQ(Register(u"Sms://:5001"), ZV_PUSH_OK);
    EXPECT_EQ(Stored(u"5001"), u"*\tChat\tAcme\tcom.acme.Chat");
}

TEST_F(ZvPush, UrlsThatAreNotSmsPorts)
{
    struct Case {
        const char16_t* url;
        int registerResult;
        int unregisterResult;
        int queryResult;
    };
    // Registering tells a foreign scheme from a malformed sms URL, and so does unregistering,
    // which calls the latter merely not registered. A query gives that one answer for all of them.
    // 65536 is the first number beyond a 16-bit port.
    const Case cases[] = {
        {u"socket://:80", ZV_PUSH_NOT_SMS, ZV_PUSH_NOT_SMS, ZV_PUSH_NOT_REGISTERED},
        {u"datagram://:5000", ZV_PUSH_NOT_SMS, ZV_PUSH_NOT_SMS, ZV_PUSH_NOT_REGISTERED},
        {u"sms:5000", ZV_PUSH_BAD_URL, ZV_PUSH_NOT_REGISTERED, ZV_PUSH_NOT_REGISTERED},
        {u"://:5000", ZV_PUSH_BAD_URL, ZV_PUSH_NOT_REGISTERED, ZV_PUSH_NOT_REGISTERED},
        {u"sms://5000", ZV_PUSH_BAD_URL, ZV_PUSH_NOT_REGISTERED, ZV_PUSH_NOT_REGISTERED},
        {u"sms://:", ZV_PUSH_BAD_URL, ZV_PUSH_NOT_REGISTERED, ZV_PUSH_NOT_REGISTERED},
        {u"sms://:50a0", ZV_PUSH_BAD_URL, ZV_PUSH_NOT_REGISTERED, ZV_PUSH_NOT_REGISTERED},
        {u"sms://:65536", ZV_PUSH_BAD_URL, ZV_PUSH_NOT_REGISTERED, ZV_PUSH_NOT_REGISTERED},
        {u"sms://:50\\00", ZV_PUSH_BAD_URL, ZV_PUSH_NOT_REGISTERED, ZV_PUSH_NOT_REGISTERED},
        {u"", ZV_PUSH_BAD_URL, ZV_PUSH_NOT_REGISTERED, ZV_PUSH_NOT_REGISTERED},
    };
    for (const Case& c : cases) {
        const std::u16string url = c.url;
        EXPECT_EQ(Register(url), c.registerResult) << std::string(url.begin(), url.end());
        EXPECT_EQ(Unregister(url), c.unregisterResult) << std::string(url.begin(), url.end());
        EXPECT_EQ(Query(url), c.queryResult) << std::string(url.begin(), url.end());
    }
    // Parameters after the port are not part of it.
    EXPECT_EQ(Register(u"sms://:5002;type=x"), ZV_PUSH_OK);
    EXPECT_EQ(Stored(u"5002"), u"*\tChat\tAcme\tcom.acme.Chat");
}

TEST_F(ZvPush, SenderFiltersAreCheckedFirst)
{
    struct Case {
        const char16_t* filter;
        int result;
    };
    // Digits, '?' and '*' are accepted, and '+' only as the first character: "+441234" passes,
    // "1+2" and "++1" do not.
    const Case cases[] = {
        {u"*", ZV_PUSH_OK},
        {u"+441234", ZV_PUSH_OK},
        {u"12?4*", ZV_PUSH_OK},
        {u"1+2", ZV_PUSH_BAD_FILTER},
        {u"++1", ZV_PUSH_BAD_FILTER},
        {u"12a", ZV_PUSH_BAD_FILTER},
        {u"1 2", ZV_PUSH_BAD_FILTER},
        {u"1\t2", ZV_PUSH_BAD_FILTER},
        // Valid, and read back; it matches no sender, so no SMS starts the
        // MIDlet.
        {u"", ZV_PUSH_OK},
    };
    // Each case gets its own port, so an accepted filter never meets ZV_PUSH_TAKEN from the case
    // before.
    int port = 6000;
    for (const Case& c : cases) {
        const std::string text = "sms://:" + std::to_string(port);
        EXPECT_EQ(Register(std::u16string(text.begin(), text.end()), c.filter), c.result) << port;
        // Even with a bad URL the filter answers first.
        if (c.result == ZV_PUSH_BAD_FILTER) {
            EXPECT_EQ(Register(u"nonsense", c.filter), ZV_PUSH_BAD_FILTER);
        }
        ++port;
    }
    // The empty filter is the ninth case, hence port 6000 + 8. Its record begins with the tab that
    // ends the empty field.
    EXPECT_EQ(Stored(u"6008"), u"\tChat\tAcme\tcom.acme.Chat");
    // Starts as "?" so that the empty filter read back can be told from one that was never
    // written.
    std::u16string filter = u"?", suite, vendor, midletClass;
    EXPECT_EQ(PushRegistry::Query(u"sms", u"6008", filter, suite, vendor, midletClass), S_OK);
    EXPECT_EQ(filter, u"");
}

TEST_F(ZvPush, NamesThatWouldBreakTheStoredRecordAreRefused)
{
    // A tab separates the stored fields, so one inside a name would shift the fields after it when
    // the record is read back.
    EXPECT_EQ(Register(u"sms://:7000", u"*", u"Chat\tX", u"Acme", u"a.B"), ZV_PUSH_FAILED);
    EXPECT_EQ(Register(u"sms://:7000", u"*", u"Chat", u"Ac\tme", u"a.B"), ZV_PUSH_FAILED);
    EXPECT_EQ(Register(u"sms://:7000", u"*", u"Chat", u"Acme", u"a.B\t"), ZV_PUSH_FAILED);
    // An empty suite name is refused, unlike an empty filter.
    EXPECT_EQ(Register(u"sms://:7000", u"*", u"", u"Acme", u"a.B"), ZV_PUSH_FAILED);
    // The refusals left nothing behind, not even a partial value.
    EXPECT_FALSE(RegUtil::ValueExists(HKEY_CURRENT_USER, kSmsKey, u"7000"));
    EXPECT_EQ(Query(u"sms://:7000"), ZV_PUSH_NOT_REGISTERED);
}

TEST_F(ZvPush, ListingAnEmptyStoreOffersNothing)
{
    const std::u16string suite = u"Chat", vendor = u"Acme";
    // The strings are named variables because the record only points into them and is used in a
    // later statement.
    ZvPushSuiteRecord request{S(suite), S(vendor)};
    EXPECT_EQ(ZvPushEnumerateConnections(&request, 0, &state_), ZV_PUSH_OK);
}

TEST_F(ZvPush, AlarmsAreStoredReplacedAndScheduledInLocalTime)
{
    // The path of the program to be started, checked below, begins with this directory.
    ASSERT_TRUE(RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kMoltraDir,
                                   u"\\Program Files\\Moltra", true));
    // The bias is in minutes and local time is UTC minus the bias, so -60 puts the local clock one
    // hour ahead.
    platform::device::ProfileSetInt("tz.bias", -60);  // one hour east of UTC, no daylight saving

    const int64_t first = 1798761600000LL;  // 2027-01-01 00:00 UTC
    const int64_t second = first + 90 * 60000;
    int64_t previous = -1;
    ASSERT_EQ(Alarm(first, &previous), ZV_PUSH_OK);
    EXPECT_EQ(previous, 0);
    ASSERT_EQ(Alarm(second, &previous), ZV_PUSH_OK);
    // The same suite, vendor and class replace their own alarm, and the call hands back the time
    // that was replaced. A previous time of 0 stands for no earlier alarm.
    EXPECT_EQ(previous, first);
    // A time of 0 is stored like any other and does not remove the alarm, which is why two records
    // are expected below.
    ASSERT_EQ(Alarm(0, &previous, u"Mail", u"Acme", u"a.Mail"), ZV_PUSH_OK);
    EXPECT_EQ(previous, 0);

    std::vector<PushRegistry::PushAlarmRecord> alarms;
    ASSERT_EQ(PushRegistry::EnumerateAlarms(alarms), S_OK);
    // Sorted by suite, so the checks do not depend on the order in which the store lists its
    // alarms: Chat comes first, then Mail.
    std::sort(alarms.begin(), alarms.end(), [](const auto& a, const auto& b) { return a.suite < b.suite; });
    ASSERT_EQ(alarms.size(), 2u);
    EXPECT_EQ(alarms[0].suite + u"|" + alarms[0].vendor + u"|" + alarms[0].midletClass, u"Chat|Acme|com.acme.Chat");
    EXPECT_EQ(alarms[0].time, static_cast<uint64_t>(second));
    EXPECT_EQ(alarms[1].time, 0u);

    // One start for the VM program, at the earliest alarm's local time.
    const auto starts = platform::device::ScheduledAppStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, u"\\Program Files\\Moltra\\Moltra_VM.exe");
    // The earliest alarm is the one at time 0, 1970-01-01 00:00 UTC, which is 01:00 local time
    // with the bias set above.
    EXPECT_EQ(starts[0].localTime.wYear, 1970);
    EXPECT_EQ(starts[0].localTime.wHour, 1);
    EXPECT_EQ(starts[0].localTime.wMinute, 0);
}

TEST_F(ZvPush, AlarmNamesThatWouldSplitWronglyAreRefused)
{
    // A doubled '#' is refused, and so is a single one at either end of a name. The loop tries
    // each form as suite, vendor and class in turn.
    const char16_t* bad[] = {u"Ch##at", u"Chat#", u"#Chat"};
    int64_t previous = -1;
    for (const char16_t* name : bad) {
        EXPECT_EQ(Alarm(1000, &previous, name), ZV_PUSH_FAILED);
        EXPECT_EQ(Alarm(1000, &previous, u"Chat", name), ZV_PUSH_FAILED);
        EXPECT_EQ(Alarm(1000, &previous, u"Chat", u"Acme", name), ZV_PUSH_FAILED);
        // A refused call still sets the previous time, to 0 rather than the -1 it started from.
        EXPECT_EQ(previous, 0);
    }
    // One '#' inside a name is fine.
    EXPECT_EQ(Alarm(1000, &previous, u"C#hat"), ZV_PUSH_OK);
    std::vector<PushRegistry::PushAlarmRecord> alarms;
    ASSERT_EQ(PushRegistry::EnumerateAlarms(alarms), S_OK);
    // Only the accepted alarm is there, so the nine refused calls stored nothing.
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].suite, u"C#hat");
}

// The system keeps one timed start per program: it follows the earliest
// stored alarm, whichever MIDlet stored the latest, and goes when none is
// left.
TEST_F(ZvPush, TheTimedStartFollowsTheEarliestStoredAlarm)
{
    ASSERT_TRUE(RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kMoltraDir,
                                   u"\\Program Files\\Moltra", true));
    platform::device::ProfileSetInt("tz.bias", 0);
    const int64_t hour = 3600000;
    const int64_t base = 1798761600000LL;  // 2027-01-01 00:00 UTC
    struct Step {
        const char16_t* midlet;
        int64_t time;
        int expectedHour;  // of the recorded start
    };
    // The steps share suite and vendor but not class, and each class keeps an alarm of its own.
    // After the last step the alarms stand at 5, 9 and 7 hours, so the start returns to 5. With no
    // bias and a base at midnight, the offset is also the local hour.
    const Step steps[] = {
        {u"a.First", base + 5 * hour, 5},
        {u"a.Later", base + 9 * hour, 5},   // a later alarm keeps the earlier start
        {u"a.Sooner", base + 2 * hour, 2},  // an earlier one moves it
        {u"a.Sooner", base + 7 * hour, 5},  // replaced by a later time: the next earliest
    };
    int64_t previous = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.midlet, step.midlet + std::char_traits<char16_t>::length(step.midlet)));
        ASSERT_EQ(Alarm(step.time, &previous, u"Chat", u"Acme", step.midlet), ZV_PUSH_OK);
        const auto starts = platform::device::ScheduledAppStarts();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].localTime.wHour, step.expectedHour);
    }
    // Removes the stored alarms behind the push calls' back, so the timed start is still set until
    // the next line brings it up to date.
    RegDeleteKeyW(HKEY_CURRENT_USER, kAlarmKey.c_str());
    // Finding no alarm counts as success: the call answers true and takes the old start away.
    EXPECT_TRUE(ZvPushArmEarliestAlarm());
    EXPECT_TRUE(platform::device::ScheduledAppStarts().empty());
}

}  // namespace
