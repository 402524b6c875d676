/*
 * Checks how a launch command line is split into keys and values, how those become a run request,
 * and how stored push alarms are listed and picked. Tables of input lines go through CmdLineArgs,
 * ReadRunIds and MoltraVmCmdLine, with the expected result in each row. The alarm tests write raw
 * registry values with AddAlarm, call PushRegistry, and then look at what is left. Choosing an
 * alarm removes it, so the order of calls in those tests matters.
 */
#include "host/cmd_line.h"
#include "host/push_registry.h"

#include "device_root.h"
#include "ovc_test_util.h"
#include "utils/reg_util.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Pairs = std::map<std::u16string, std::u16string>;

// Keys probed by the parsing table.
const std::u16string kProbe[] = {u"R",          u"SuiteName", u"VendorName", u"MIDletClass",
                                 u"PushMidlet", u"tckloop",   u"DomainID",   u"x",
                                 u"r",          u"Other",     u"R\t3"};

// Turns a line into a map of the probed keys found in it. A key outside kProbe goes unnoticed, so
// a table row that uses a new key needs that key added to kProbe first.
Pairs Parsed(const std::u16string& line)
{
    CmdLineArgs args(line);
    Pairs out;
    for (const auto& k : kProbe) {
        if (!args.HasKey(k))
            continue;
        // out[k] creates the entry before GetString fills it, so a key without a value still
        // appears, with an empty string. That lets the table tell "-R" apart from a line with no
        // R.
        args.GetString(out[k], k);
    }
    return out;
}

// In the last row the value of x ends at the blank after 1. The stray words and the quoted text
// that follow give no key, so only x and Other come out.
TEST(CmdLineArgs, ParsesKeysAndValues)
{
    const struct {
        std::u16string line;
        // The whole map is compared, so a row also shows that no other probed key was found.
        Pairs pairs;
    } cases[] = {
        {u"", {}},
        {u"no keys here", {}},
        {u"-R 3_1", {{u"R", u"3_1"}}},
        {u"  -R   3_1  ", {{u"R", u"3_1"}}},
        {u"-R", {{u"R", u""}}},
        {u"-R   ", {{u"R", u""}}},
        {u"-r 1 -R 2", {{u"r", u"1"}, {u"R", u"2"}}},  // case-sensitive keys
        {u"-R 1 -R 2", {{u"R", u"2"}}},                // later pair wins
        {u"-SuiteName \"My Suite\" -VendorName <A Vendor>",
         {{u"SuiteName", u"My Suite"}, {u"VendorName", u"A Vendor"}}},
        {u"-SuiteName \"a -R 9\"", {{u"SuiteName", u"a -R 9"}}},  // quoted blanks and dashes
        {u"-SuiteName <a \"b\" -R 9>", {{u"SuiteName", u"a \"b\" -R 9"}}},
        {u"-PushMidlet -SuiteName S -VendorName V",
         {{u"PushMidlet", u""}, {u"SuiteName", u"S"}, {u"VendorName", u"V"}}},
        {u"-SuiteName \"unterminated -R 1", {{u"SuiteName", u""}}},
        {u"-SuiteName <unterminated -R 1", {{u"SuiteName", u""}}},
        {u"-SuiteName \"\" -R 1", {{u"SuiteName", u""}, {u"R", u"1"}}},
        {u"-SuiteName My Suite -R 1", {{u"SuiteName", u"My"}, {u"R", u"1"}}},  // bare ends at blank
        {u"-x 1\t-R\t2", {{u"x", u"1\t-R\t2"}}},  // only the blank ends a bare value or key
        {u"-R\t3 -x 1", {{u"R\t3", u""}, {u"x", u"1"}}},
        // A value cannot add keys: dashes inside words and quoted text stay text.
        {u"-SuiteName a-R 1", {{u"SuiteName", u"a-R"}}},
        {u"-SuiteName a\"b -R 1\" -x 2", {{u"SuiteName", u"a\"b -R 1\""}, {u"x", u"2"}}},
        {u"-x 1 junk-R 5 \"-R 6\" -Other", {{u"x", u"1"}, {u"Other", u""}}},
    };
    for (const auto& c : cases) {
        // Narrows each UTF-16 unit to a char for the failure message, which loses nothing as long
        // as the table lines stay ASCII.
        std::string shown(c.line.begin(), c.line.end());
        EXPECT_EQ(Parsed(c.line), c.pairs) << shown;
    }
}

// GetInt accepts a value only when all of it is a decimal number that fits an int. So 7x fails
// although it starts with a digit, and 2147483648, one above the largest int, fails instead of
// wrapping.
TEST(CmdLineArgs, IntegersAreWholeDecimalNumbers)
{
    const struct {
        std::u16string line;
        bool ok;
        int value;
    } cases[] = {
        {u"-DomainID 7", true, 7},
        {u"-DomainID \"-3\"", true, -3},
        {u"-DomainID 7x", false, 0},
        {u"-DomainID x", false, 0},
        {u"-DomainID", false, 0},
        {u"", false, 0},
        {u"-DomainID 2147483647", true, 2147483647},
        {u"-DomainID 2147483648", false, 0},
    };
    for (const auto& c : cases) {
        CmdLineArgs args(c.line);
        int v = 0;
        EXPECT_EQ(args.GetInt(u"DomainID", &v), c.ok) << std::string(c.line.begin(), c.line.end());
        // Failing rows expect 0, the value v started with, so a GetInt that fails must not leave a
        // partly read number behind.
        EXPECT_EQ(v, c.value);
    }
}

// The manager answers a run value whose numbers do not fit, rather than
// ignoring it as one without a suite id.
TEST(CmdLineArgs, RunIdsTellNumbersOutOfRangeFromNoNumber)
{
    // The text before the underscore is the suite id and the text after it the midlet id. A midlet
    // part that is missing or no number counts as 0 and the form stays Read, while a suite part
    // that is no number makes the value Unreadable. In 3_2147483648 the suite id 3 is still
    // delivered, although the form is OutOfRange.
    const struct {
        std::u16string value;
        RunIdsForm form;
        int suiteId;
        int midletId;
    } cases[] = {
        {u"3_1", RunIdsForm::Read, 3, 1},
        {u"3", RunIdsForm::Read, 3, 0},
        {u"3_x", RunIdsForm::Read, 3, 0},
        {u"-3_-5", RunIdsForm::Read, -3, -5},
        {u"x_1", RunIdsForm::Unreadable, -1, 0},
        {u"", RunIdsForm::Unreadable, -1, 0},
        {u"99999999999_-5", RunIdsForm::OutOfRange, -1, 0},
        {u"-2147483649_0", RunIdsForm::OutOfRange, -1, 0},
        {u"3_2147483648", RunIdsForm::OutOfRange, 3, 0},
        {u"3_-99999999999", RunIdsForm::OutOfRange, 3, 0},
    };
    for (const auto& c : cases) {
        // Parts that could not be read are expected to show these starting values. For
        // 99999999999_-5 the midlet id must stay 0, not become -5.
        int suiteId = -1;
        int midletId = 0;
        const std::string shown(c.value.begin(), c.value.end());
        EXPECT_EQ(ReadRunIds(c.value, &suiteId, &midletId), c.form) << shown;
        EXPECT_EQ(suiteId, c.suiteId) << shown;
        EXPECT_EQ(midletId, c.midletId) << shown;
    }
}

// A suite named on the command line is looked up in the device's suite
// list, which the lookup brings up: the test takes it down again.
class VmCmdLine : public ovc_test::StorageTest {};

// R takes precedence over a suite name, as the row with both runs 2_2. An id that is out of range
// ends as CMDLINE_IGNORED here, although ReadRunIds reports it apart from an unreadable one. An
// empty line has a kind of its own, unlike a line whose keys lead to no request.
TEST_F(VmCmdLine, RequestsFromTheKeys)
{
    const struct {
        std::u16string line;
        int kind;
        int suiteId;
        int midletId;
    } cases[] = {
        {u"", CMDLINE_EMPTY, -1, 0},
        {u"-R 3_1", CMDLINE_RUN, 3, 1},
        {u"-R 3", CMDLINE_RUN, 3, 0},
        {u"-R \" 12_4\"", CMDLINE_RUN, 12, 4},
        {u"-R 3_x", CMDLINE_RUN, 3, 0},
        {u"-R x_1", CMDLINE_IGNORED, -1, 0},
        {u"-R", CMDLINE_IGNORED, -1, 0},
        {u"-R 99999999999_1", CMDLINE_IGNORED, -1, 0},
        {u"-R 2_2 -SuiteName S -VendorName V", CMDLINE_RUN, 2, 2},
        {u"-SuiteName NotInstalled -VendorName Nobody", CMDLINE_IGNORED, -1, 0},
        {u"-SuiteName OnlyName", CMDLINE_IGNORED, -1, 0},
        {u"-Unknown 5", CMDLINE_IGNORED, -1, 0},
        {u"-tckloop", CMDLINE_IGNORED, -1, 0},      // a test loop needs its descriptor
        {u"AppRunAtTime", CMDLINE_IGNORED, -1, 0},  // no alarm registered
    };
    for (const auto& c : cases) {
        MoltraVmCmdLine r(c.line);
        std::string shown(c.line.begin(), c.line.end());
        EXPECT_EQ(r.kind, c.kind) << shown;
        EXPECT_EQ(r.suiteId, c.suiteId) << shown;
        EXPECT_EQ(r.midletId, c.midletId) << shown;
    }
}

TEST_F(VmCmdLine, TestLoopTakesDescriptorDomainAndPartner)
{
    // No row passes 4 as its domain, so a 4 in the result can only be the stored default. It is
    // used when DomainID is missing and also when it is no number, as with "two".
    ASSERT_TRUE(RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kDefaultDomainId, 4, true));
    const struct {
        std::u16string line;
        DWORD domain;
        std::u16string partner;
    } cases[] = {
        {u"-tckloop <\\tck\\a b.jad> -DomainID 2 -bt_partner 0011223344AA", 2, u"0011223344AA"},
        {u"-tckloop <\\tck\\a b.jad>", 4, u""},
        {u"-tckloop <\\tck\\a b.jad> -DomainID two", 4, u""},
    };
    for (const auto& c : cases) {
        MoltraVmCmdLine r(c.line);
        EXPECT_EQ(r.kind, CMDLINE_TCKLOOP);
        // The path contains a blank and arrives whole only because the line wraps it in angle
        // brackets.
        EXPECT_EQ(r.jadPath, u"\\tck\\a b.jad");
        EXPECT_EQ(r.domainId, c.domain);
        EXPECT_EQ(r.btPartner, c.partner);
    }
}

// Stores an alarm as a registry value named suite##vendor##class, with the time as its data. The
// type and size arguments let a test write a malformed one; size must not exceed the 9 bytes of
// the buffer. A failed ASSERT returns from this helper only, so the calling test goes on.
void AddAlarm(const std::u16string& name, int64_t time, DWORD type = REG_BINARY, DWORD size = 8)
{
    BYTE data[9] = {};
    // The lowest byte goes first: 1000 is 0x3E8, so data begins E8 03 and the rest stays 0.
    for (int i = 0; i < 8; ++i)
        data[i] = static_cast<BYTE>(static_cast<uint64_t>(time) >> (8 * i));
    ASSERT_TRUE(RegUtil::SetBinary(HKEY_CURRENT_USER, MOLTRA_PUSH_ALARM_KEY, name, data, size, true));
    // The write above leaves the key in place for RegOpenKeyExW, and the second write replaces the
    // value of the same name with one of the requested type.
    if (type != REG_BINARY) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, MOLTRA_PUSH_ALARM_KEY, 0, 0, &key), ERROR_SUCCESS);
        RegSetValueExW(key, name.c_str(), 0, type, data, size);
        RegCloseKey(key);
    }
}

// Sorted, so that comparisons do not depend on the order in which EnumerateAlarms returns the
// alarms.
std::vector<std::u16string> AlarmSuites()
{
    std::vector<PushRegistry::PushAlarmRecord> alarms;
    PushRegistry::EnumerateAlarms(alarms);
    std::vector<std::u16string> out;
    for (const auto& a : alarms)
        out.push_back(a.suite);
    std::sort(out.begin(), out.end());
    return out;
}

// The strings receive what ChooseAlarm and OnAlarmLaunched pick. GoogleTest builds a new fixture
// object for each test, so they start empty and root_ is built again.
class Alarms : public ::testing::Test {
protected:
    std::u16string suite_, vendor_, class_;
    test_support::DeviceRoot root_;
};

// Only A passes: B and C have the wrong number of name parts, D has four bytes of data instead of
// eight, and E has another registry type.
TEST_F(Alarms, OnlyWellFormedAlarmsAreListed)
{
    AddAlarm(u"A##VA##a.Main", 1000);
    AddAlarm(u"B##VB", 1000);            // two parts
    AddAlarm(u"C##VC##c##extra", 1000);  // four parts
    AddAlarm(u"D##VD##d.Main", 1000, REG_BINARY, 4);
    AddAlarm(u"E##VE##e.Main", 1000, REG_DWORD, 4);
    std::vector<PushRegistry::PushAlarmRecord> alarms;
    PushRegistry::EnumerateAlarms(alarms);
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].vendor, u"VA");
    EXPECT_EQ(alarms[0].midletClass, u"a.Main");
    EXPECT_EQ(alarms[0].time, 1000u);
}

TEST_F(Alarms, EarliestDueAlarmIsChosenAndRemoved)
{
    // Nothing is stored yet, so this covers the empty list.
    EXPECT_EQ(PushRegistry::ChooseAlarm(5000, suite_, vendor_, class_), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    AddAlarm(u"Late##V##l.Main", 9000);
    AddAlarm(u"Early##V##e.Main", 2000);
    AddAlarm(u"Earlier##V##e.Main", 1000);
    ASSERT_EQ(PushRegistry::ChooseAlarm(5000, suite_, vendor_, class_), S_OK);
    EXPECT_EQ(suite_, u"Earlier");
    // Early at 2000 and Late at 9000 remain, and the calls below build on exactly these two.
    EXPECT_EQ(AlarmSuites(), (std::vector<std::u16string>{u"Early", u"Late"}));
    // Neither is due at 2000 (strictly earlier only).
    EXPECT_EQ(PushRegistry::ChooseAlarm(2000, suite_, vendor_, class_), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    // 2000 is strictly earlier than 2001, so Early is now due. Taking it leaves Late alone for the
    // single alarm case.
    ASSERT_EQ(PushRegistry::ChooseAlarm(2001, suite_, vendor_, class_), S_OK);
    EXPECT_EQ(suite_, u"Early");
    // A single alarm is chosen even when not due.
    ASSERT_EQ(PushRegistry::ChooseAlarm(0, suite_, vendor_, class_), S_OK);
    EXPECT_EQ(suite_, u"Late");
    EXPECT_EQ(class_, u"l.Main");
    EXPECT_TRUE(AlarmSuites().empty());
}

TEST_F(Alarms, TheClockIsUtc)
{
    // Two alarms, one an hour in the past and one an hour ahead in UTC: only
    // the past one is due, whatever the device's zone.
    SYSTEMTIME st;
    GetSystemTime(&st);
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    // FILETIME counts steps of 100 ns from 1601. Taking off the distance to 1970 and dividing by
    // 10000 gives milliseconds since 1970, the unit of the alarm times.
    const int64_t now = (((static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) -
                         116444736000000000LL) /
                        10000;
    // Two alarms are needed because a single one is chosen even when not due. On a clock running
    // more than an hour behind UTC, Past would not be due yet.
    AddAlarm(u"Past##V##p.Main", now - 3600 * 1000);
    AddAlarm(u"Future##V##f.Main", now + 3600 * 1000);
    ASSERT_EQ(PushRegistry::OnAlarmLaunched(suite_, vendor_, class_), S_OK);
    EXPECT_EQ(suite_, u"Past");
    EXPECT_EQ(AlarmSuites(), (std::vector<std::u16string>{u"Future"}));
}

}  // namespace
