/*
 * Schedules program starts with CeRunAppAtTime and reads the device's schedule back as lines of
 * text. Each line joins the program path, the local time and the day of the week, so one
 * comparison covers the entries, their order and their times. Refused requests must set the last
 * error and leave the schedule empty.
 */
#include "device/run_app_at_time.h"

#include "device_root.h"

#include <windows.h>
#include <notify.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The day of the week stays zero here, so any other value in a described start was worked out by
// the device from the date.
SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour, WORD minute)
{
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    return t;
}

// Numbers are not padded: five past seven reads "7:5". The text is plain ASCII, which is why it
// can be widened character by character.
std::u16string Describe(const platform::device::ScheduledStart& s)
{
    std::string text = std::to_string(s.localTime.wYear) + "-" + std::to_string(s.localTime.wMonth) + "-" +
                       std::to_string(s.localTime.wDay) + " " + std::to_string(s.localTime.wHour) + ":" +
                       std::to_string(s.localTime.wMinute) + " dow" + std::to_string(s.localTime.wDayOfWeek);
    return s.program + u" " + std::u16string(text.begin(), text.end());
}

std::vector<std::u16string> Starts()
{
    std::vector<std::u16string> out;
    for (const auto& s : platform::device::ScheduledAppStarts())
        out.push_back(Describe(s));
    return out;
}

TEST(CeRunAppAtTime, KeepsOneTimePerProgramAndANullTimeCancels)
{
    test_support::DeviceRoot root;
    EXPECT_TRUE(Starts().empty());
    std::u16string vm = u"\\Program Files\\Moltra\\Moltra_VM.exe";
    std::u16string other = u"\\Windows\\clock.exe";
    SYSTEMTIME first = At(2026, 12, 24, 18, 30);
    SYSTEMTIME second = At(2027, 1, 2, 7, 5);

    ASSERT_TRUE(CeRunAppAtTime(vm.data(), &first));
    ASSERT_TRUE(CeRunAppAtTime(other.data(), &first));
    // The same program in other letters: its time is replaced.
    std::u16string vmUpper = u"\\PROGRAM FILES\\MOLTRA\\MOLTRA_VM.EXE";
    ASSERT_TRUE(CeRunAppAtTime(vmUpper.data(), &second));
    // The replaced entry keeps its place ahead of the other program and the spelling of the first
    // call, not the upper-case one; only its time changes. 2 January 2027 is a Saturday, day 6
    // counted from Sunday as 0, and 24 December 2026 a Thursday, day 4.
    EXPECT_EQ(Starts(),
              (std::vector<std::u16string>{vm + u" 2027-1-2 7:5 dow6", other + u" 2026-12-24 18:30 dow4"}));

    ASSERT_TRUE(CeRunAppAtTime(vm.data(), nullptr));
    // Cancelling removes the one program's entry and leaves the other as it was.
    EXPECT_EQ(Starts(), (std::vector<std::u16string>{other + u" 2026-12-24 18:30 dow4"}));
    // Cancelling what is not scheduled is no error.
    EXPECT_TRUE(CeRunAppAtTime(vm.data(), nullptr));
}

TEST(CeRunAppAtTime, RefusesBadRequestsWithoutRecordingThem)
{
    test_support::DeviceRoot root;
    SYSTEMTIME good = At(2026, 5, 1, 12, 0);
    SYSTEMTIME badMonth = At(2026, 13, 1, 12, 0);
    // Month and day are each in range, but 2026 is no leap year, so the date as a whole does not
    // exist.
    SYSTEMTIME badDay = At(2026, 2, 29, 12, 0);
    std::u16string empty;
    std::u16string broken = u"a.exe\nb.exe";
    std::u16string fine = u"a.exe";
    struct Case {
        WCHAR* program;
        SYSTEMTIME* time;
    };
    // Every row has exactly one fault: the first three pair a bad program with a good time, the
    // last two a good program with a bad time.
    const Case cases[] = {
        {nullptr, &good},         {empty.data(), &good},  {broken.data(), &good},
        {fine.data(), &badMonth}, {fine.data(), &badDay},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(CeRunAppAtTime(c.program, c.time));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // Checked once after all rows, so a single recorded request would show.
    EXPECT_TRUE(Starts().empty());
}

}  // namespace
