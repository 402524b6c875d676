/*
 * Checks the store that keeps push registrations and alarms in the registry. An SMS registration
 * is one text value named by its port, holding filter, suite, vendor and class separated by tabs;
 * an alarm is a binary value whose name joins suite, vendor and class with "##". Tests go through
 * PushRegistry and the kjava_push calls, and use the helpers to look at the raw values or to plant
 * ones that Register would refuse. They expect to start with nothing stored, and share the port
 * and alarm keys between cases, so leftovers matter.
 */
#include "push_registry_store.h"

#include "device_root.h"

#include "utils/reg_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::u16string kSmsKey = MOLTRA_PUSH_SMS_KEY;
const std::u16string kAlarmKey = MOLTRA_PUSH_ALARM_KEY;

// The result of the read is dropped, so the caller's comparison with the expected text is the only
// check.
std::u16string StoredValue(const std::u16string& port)
{
    std::u16string value;
    RegUtil::GetString(HKEY_CURRENT_USER, kSmsKey, port, value);
    return value;
}

// Writes straight to the key, past the checks of Register. The assertion ends only this helper on
// failure, not the test that called it.
void SetRaw(const std::u16string& port, const std::u16string& data)
{
    ASSERT_TRUE(RegUtil::SetString(HKEY_CURRENT_USER, kSmsKey, port, data, true));
}

// Stores the time low byte first, so 0x0102030405060708 begins with 08. The size may be at most
// 12, the length of the buffer: 4 cuts the time short, and 12 adds four zero bytes behind it.
void AddAlarm(const std::u16string& name, uint64_t time, DWORD size = 8)
{
    BYTE data[12] = {};
    for (int i = 0; i < 8; ++i)
        data[i] = static_cast<BYTE>(time >> (8 * i));
    ASSERT_TRUE(RegUtil::SetBinary(HKEY_CURRENT_USER, kAlarmKey, name, data, size, true));
}

class PushRegistryStore : public ::testing::Test {
protected:
    test_support::DeviceRoot device_;
    std::u16string filter_, suite_, vendor_, class_;
};

TEST_F(PushRegistryStore, RegisterQueryUnregister)
{
    EXPECT_EQ(PushRegistry::Query(u"sms", u"5000", filter_, suite_, vendor_, class_),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(PushRegistry::Register(u"sms", u"5000", u"*", u"Chat", u"Acme", u"com.acme.Chat"), S_OK);
    // The port is not repeated in the data, as it is already the name of the value.
    EXPECT_EQ(StoredValue(u"5000"), u"*\tChat\tAcme\tcom.acme.Chat");
    ASSERT_EQ(PushRegistry::Query(u"sms", u"5000", filter_, suite_, vendor_, class_), S_OK);
    EXPECT_EQ(filter_ + u"|" + suite_ + u"|" + vendor_ + u"|" + class_, u"*|Chat|Acme|com.acme.Chat");

    // The port is taken: the first registration stays.
    EXPECT_EQ(PushRegistry::Register(u"sms", u"5000", u"+1555", u"Other", u"Them", u"x.Y"),
              HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(StoredValue(u"5000"), u"*\tChat\tAcme\tcom.acme.Chat");

    EXPECT_EQ(PushRegistry::Unregister(u"sms", u"5000"), S_OK);
    EXPECT_EQ(PushRegistry::Unregister(u"sms", u"5000"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(PushRegistry::Query(u"sms", u"5000", filter_, suite_, vendor_, class_),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

// Ports compare as numbers where a registration is removed: one written with
// leading zeros (as an older device tool kept it) is its number's.
TEST_F(PushRegistryStore, UnregisterComparesPortsAsNumbers)
{
    // Each row gives the ports stored, the port asked for, the result and the ports left. One call
    // removes every spelling of the number, so 05000, 5000 and 005000 go together. A name that is
    // not a number, such as x5000, matches only as the same text. 123456 is above 65535, so it is
    // not compared as a number and 0123456 stays.
    const struct {
        std::vector<std::u16string> registered;
        const WCHAR* asked;
        HRESULT result;
        std::vector<std::u16string> left;
    } cases[] = {
        {{u"05000"}, u"5000", S_OK, {}},
        {{u"5000"}, u"05000", S_OK, {}},
        {{u"05000", u"5000", u"005000"}, u"5000", S_OK, {}},
        {{u"05000", u"5001"}, u"5000", S_OK, {u"5001"}},
        {{u"0"}, u"00", S_OK, {}},
        {{u"05001"}, u"5000", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), {u"05001"}},
        {{u"x5000"}, u"5000", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), {u"x5000"}},
        {{u"x5000"}, u"x5000", S_OK, {}},
        {{u"0000000005000"}, u"5000", S_OK, {}},
        {{u"0123456"}, u"123456", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), {u"0123456"}},  // beyond any port
    };
    for (const auto& c : cases) {
        const std::u16string asked = c.asked;
        SCOPED_TRACE("unregister " + std::string(asked.begin(), asked.end()));
        for (const std::u16string& port : c.registered)
            SetRaw(port, u"*\tChat\tAcme\ta.Chat");
        EXPECT_EQ(PushRegistry::Unregister(u"sms", c.asked), c.result);
        std::vector<PushRegistry::PushConnectionRecord> records;
        // The result is not checked, since many rows leave nothing behind; the records alone
        // decide.
        PushRegistry::EnumerateConnections(records);
        std::vector<std::u16string> left;
        for (const auto& r : records)
            left.push_back(r.port);
        // No row leaves more than one port, so the order of enumeration can't affect this.
        EXPECT_EQ(left, c.left);
        // Leftovers must go before the next row: 5001 from the fourth row would otherwise show up
        // among the ports left by the fifth.
        for (const std::u16string& port : c.left)
            RegUtil::DeleteValue(HKEY_CURRENT_USER, kSmsKey, port);
    }
}

TEST_F(PushRegistryStore, FieldsThatWouldBreakTheFormatAreRefused)
{
    struct Case {
        const WCHAR* scheme;
        const WCHAR* filter;
        const WCHAR* suite;
        const WCHAR* vendor;
        const WCHAR* midletClass;
    };
    // A tab inside a field would shift the others: "Chat\tEvil" would store five fields instead of
    // four. The backslash in the scheme separates keys in a registry path. Suite, vendor and class
    // are required, unlike the filter, which may be empty.
    const Case cases[] = {
        {u"sms", u"*", u"Chat\tEvil", u"Acme", u"a.B"},
        {u"sms", u"*", u"Chat", u"Ac\tme", u"a.B"},
        {u"sms", u"*", u"Chat", u"Acme", u"a.B\t"},
        {u"sms", u"\t*", u"Chat", u"Acme", u"a.B"},
        {u"sms", u"*", u"", u"Acme", u"a.B"},
        {u"sms", u"*", u"Chat", u"Acme", nullptr},
        {u"sms\\5001", u"*", u"Chat", u"Acme", u"a.B"},
        // A quote would end the name's argument on the daemon's command line.
        {u"sms", u"*", u"Chat\" -tckloop \"x", u"Acme", u"a.B"},
        {u"sms", u"*", u"Chat", u"\"Acme", u"a.B"},
        {u"sms", u"*", u"Chat", u"Acme", u"a.B\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PushRegistry::Register(c.scheme, u"5001", c.filter, c.suite, c.vendor, c.midletClass),
                  E_INVALIDARG);
    }
    std::vector<PushRegistry::PushConnectionRecord> connections;
    EXPECT_EQ(PushRegistry::EnumerateConnections(connections),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));  // nothing was written
    EXPECT_TRUE(connections.empty());
}

TEST_F(PushRegistryStore, MalformedValuesAreNotRegistrations)
{
    // In the first value the leading tab stands for an empty filter and the two tabs together
    // count as one separator. That leaves an empty filter, Acme and a.B, three fields where four
    // are needed.
    const std::u16string bad[] = {
        u"\t\tAcme\ta.B",              // empty filter and suite
        u"*\tChat\tAcme",              // three fields
        u"*\tChat\tAcme\ta.B\textra",  // five
        u"",
    };
    for (const std::u16string& data : bad) {
        SetRaw(u"6000", data);
        // E_FAIL tells an unreadable value from an absent one, which gives ERROR_FILE_NOT_FOUND.
        EXPECT_EQ(PushRegistry::Query(u"sms", u"6000", filter_, suite_, vendor_, class_), E_FAIL);
    }
    // Runs of tabs count as one separator.
    SetRaw(u"6000", u"*\t\tChat\tAcme\ta.B");
    EXPECT_EQ(PushRegistry::Query(u"sms", u"6000", filter_, suite_, vendor_, class_), S_OK);
    EXPECT_EQ(suite_, u"Chat");
    // The filter alone may be empty: a leading tab, as Register writes it.
    ASSERT_EQ(PushRegistry::Register(u"sms", u"6002", u"", u"Chat", u"Acme", u"a.B"), S_OK);
    EXPECT_EQ(PushRegistry::Query(u"sms", u"6002", filter_, suite_, vendor_, class_), S_OK);
    EXPECT_EQ(filter_, u"");
    EXPECT_EQ(suite_, u"Chat");
    EXPECT_EQ(class_, u"a.B");
    // A port that is there but unreadable is not free.
    SetRaw(u"6001", u"broken");
    // Were the port reported free, an installer would go on to register it although its value is
    // already there.
    EXPECT_EQ(kjava_push_isAvailable("sms://:", 6001), 0);
}

TEST_F(PushRegistryStore, EnumerationSkipsWhatItCannotRead)
{
    ASSERT_EQ(PushRegistry::Register(u"sms", u"5000", u"*", u"Chat", u"Acme", u"a.Chat"), S_OK);
    ASSERT_EQ(PushRegistry::Register(u"sms", u"5002", u"+1555", u"Mail", u"Acme", u"a.Mail"), S_OK);
    // Despite its text this record is readable: the leading tab makes the filter empty and "no
    // filter" becomes the suite. It is listed below as "sms:5001::a.X".
    SetRaw(u"5001", u"\tno filter\tAcme\ta.X");
    SetRaw(u"5003", u"\t\tAcme\ta.X");   // the suite is empty too
    AddAlarm(u"Chat##Acme##a.Chat", 1);  // the Alarm key is walked too, and skipped

    std::vector<PushRegistry::PushConnectionRecord> connections;
    // Unreadable values are passed over without turning the result into a failure.
    ASSERT_EQ(PushRegistry::EnumerateConnections(connections), S_OK);
    std::vector<std::u16string> seen;
    for (const auto& c : connections)
        seen.push_back(c.scheme + u":" + c.port + u":" + c.filter + u":" + c.midletClass);
    // Sorting keeps the comparison independent of the order in which the registry lists its
    // values.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen,
              (std::vector<std::u16string>{u"sms:5000:*:a.Chat", u"sms:5001::a.X", u"sms:5002:+1555:a.Mail"}));
}

TEST_F(PushRegistryStore, AlarmsReadBackAndDelete)
{
    std::vector<PushRegistry::PushAlarmRecord> alarms;
    // With no key the alarms give S_OK and an empty list, whereas the connections report
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(PushRegistry::EnumerateAlarms(alarms), S_OK);  // no key yet
    EXPECT_TRUE(alarms.empty());

    AddAlarm(u"Chat##Acme##a.Chat", 0x0102030405060708ULL);
    AddAlarm(u"Mail##Acme##a.Mail", 42, 12);  // longer data: its first 8 bytes
    // A name must split into exactly three parts, so two and four parts are both skipped. Data
    // shorter than 8 bytes and values that are not binary are skipped too, which leaves Chat, Mail
    // and Unnamed.
    AddAlarm(u"Two##Parts", 1);
    AddAlarm(u"Four##Parts##x##y", 1);
    AddAlarm(u"Short##Acme##a.Short", 1, 4);
    AddAlarm(u"Unnamed####", 7);  // empty vendor and class: as the alarm's writer allows
    ASSERT_TRUE(RegUtil::SetString(HKEY_CURRENT_USER, kAlarmKey, u"Text##Acme##a.Text", u"x", true));

    ASSERT_EQ(PushRegistry::EnumerateAlarms(alarms), S_OK);
    std::sort(alarms.begin(), alarms.end(), [](const auto& a, const auto& b) { return a.suite < b.suite; });
    ASSERT_EQ(alarms.size(), 3u);
    EXPECT_EQ(alarms[0].suite, u"Chat");
    EXPECT_EQ(alarms[0].vendor, u"Acme");
    EXPECT_EQ(alarms[0].midletClass, u"a.Chat");
    EXPECT_EQ(alarms[0].time, 0x0102030405060708ULL);
    EXPECT_EQ(alarms[1].suite, u"Mail");
    EXPECT_EQ(alarms[1].time, 42u);
    EXPECT_EQ(alarms[2].suite, u"Unnamed");
    EXPECT_EQ(alarms[2].vendor, u"");
    EXPECT_EQ(alarms[2].midletClass, u"");
    EXPECT_EQ(alarms[2].time, 7u);

    EXPECT_EQ(PushRegistry::DeleteAlarm(u"Chat", u"Acme", u"a.Chat"), S_OK);
    // A second delete gives E_FAIL, not the file-not-found result that Unregister gives.
    EXPECT_EQ(PushRegistry::DeleteAlarm(u"Chat", u"Acme", u"a.Chat"), E_FAIL);
    // Cleared first, so the count below holds whether the call replaces the list or adds to it.
    alarms.clear();
    ASSERT_EQ(PushRegistry::EnumerateAlarms(alarms), S_OK);
    ASSERT_EQ(alarms.size(), 2u);
    EXPECT_EQ(alarms[0].suite, u"Mail");
}

TEST_F(PushRegistryStore, InstallerCallsForSmsPorts)
{
    // These calls take narrow strings and answer 1 or 0 instead of an HRESULT. A scheme other than
    // sms, or none, counts as not available.
    EXPECT_EQ(kjava_push_isAvailable("sms://:", 5000), 1);
    EXPECT_EQ(kjava_push_isAvailable("socket://:", 80), 0);
    EXPECT_EQ(kjava_push_isAvailable(nullptr, 80), 0);

    // The port travels as its own argument, so an address that also contains it is refused. The
    // refused calls must leave port 5000 free, as the check after them shows.
    EXPECT_EQ(kjava_push_startConn(3, 0, "sms://:5000", 5000, "*", "a.Chat", "Chat", "Acme"), 0);
    EXPECT_EQ(kjava_push_startConn(3, 0, "socket://:", 5000, "*", "a.Chat", "Chat", "Acme"), 0);
    EXPECT_EQ(kjava_push_isAvailable("sms://:", 5000), 1);

    // The class comes before suite and vendor here, but is stored last. The names arrive as UTF-8:
    // the bytes C3 A4 become the single character U+00E4.
    ASSERT_EQ(kjava_push_startConn(3, 0, "sms://:", 5000, "*", "a.Chat", "Ch\xc3\xa4t", "Acme"), 1);
    EXPECT_EQ(StoredValue(u"5000"), u"*\tCh\u00e4t\tAcme\ta.Chat");
    EXPECT_EQ(kjava_push_isAvailable("sms://:", 5000), 0);
    EXPECT_EQ(kjava_push_startConn(3, 0, "sms://:", 5000, "*", "a.Other", "Other", "Acme"), 0);
    // The tab is refused by this route as well, and the port stays free.
    EXPECT_EQ(kjava_push_startConn(3, 0, "sms://:", 5003, "*", "a.Chat", "Chat\tX", "Acme"), 0);
    EXPECT_EQ(kjava_push_isAvailable("sms://:", 5003), 1);
}

}  // namespace
