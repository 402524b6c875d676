// Repeat-rule expansion and its calendar arithmetic.
#include "pim_model.h"
#include "pim_model_testing.h"
#include "services_kit_fixture.h"

#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the calendar arithmetic and the expansion of repeat rules against expectations worked out
// separately: a day-by-day count, tables of literal dates and a file of reference dates. The
// expansion tests share one path: create a rule, set its fields, call PimRepeatRule_dates with a
// start and a window, turn the list into a string, compare, then clear the list and free the rule.
// PimDateFields counts months from 0, while the helpers read and print them from 1. The
// allocation-failure switch belongs to no single rule, so the fixture resets it after each test.
class PimRepeat : public ServicesKit {
protected:
    void TearDown() override
    {
        // -1 turns the injected failure off, so a test that ends while it is armed does not affect
        // the base TearDown or the tests after it.
        PimModel_failAllocationsAfterForTest(-1);
        ServicesKit::TearDown();
    }
};

// Day-number round trip with weekdays for every day of years 1 to 3000,
// checked against a walk that counts days and weekdays on its own.
TEST(PimCalendar, DayNumbersRoundTripWithWeekdays)
{
    // Day 0 is 1 January of year 0, a leap year of 366 days, so year 1 starts at 366.
    EXPECT_EQ(PimDate_dayNumber(1, 1, 1), 366);
    EXPECT_EQ(PimDate_dayNumber(1970, 1, 1), 719528);
    int32_t expected = 366;
    int weekday = 1;  // 1 January of year 1 was a Monday (proleptic Gregorian)
    for (int32_t year = 1; year <= 3000; ++year) {
        for (int32_t month = 1; month <= 12; ++month) {
            int32_t length = PimDate_monthLength(year, month);
            // The expected number and weekday advance once a day and are not reset at a month or
            // year. A wrong month length therefore shows at the first day of the next month, whose
            // number no longer matches.
            for (int32_t day = 1; day <= length; ++day, ++expected, weekday = (weekday + 1) % 7) {
                int32_t n = PimDate_dayNumber(year, month, day);
                // Weekdays count from Sunday as 0: for day 366, 365 % 7 is 1, a Monday. FAIL
                // leaves the test at the first mismatch, which keeps a walk of over a million days
                // from flooding the log.
                if (n != expected || (n - 1) % 7 != weekday)
                    FAIL() << year << "-" << month << "-" << day << ": " << n;
                int32_t y, m, d;
                PimDate_fromDayNumber(n, &y, &m, &d);
                if (y != year || m != month || d != day)
                    FAIL() << n << " gave " << y << "-" << m << "-" << d;
            }
        }
    }
    // 2000 is divisible by 400 and is a leap year; 1900 is divisible by 100 only and is not.
    EXPECT_EQ(PimDate_isLeapYear(2000), 1);
    EXPECT_EQ(PimDate_isLeapYear(1900), 0);
    // A month past 12 has length 0.
    EXPECT_EQ(PimDate_monthLength(2008, 13), 0);
    // March 2008 starts on a Saturday: six rows; February 2009 fits four.
    EXPECT_EQ(PimDate_weeksInMonth(2008, 3), 6);
    EXPECT_EQ(PimDate_weeksInMonth(2009, 2), 4);
    // 2 March 2008 is a Sunday and is the start of its own week, so weeks run from Sunday.
    EXPECT_EQ(PimDate_weekStart(2008, 3, 2), PimDate_dayNumber(2008, 3, 2));
}

// Takes the month from 1, as the tables write it, and stores it from 0. The time defaults to
// midnight, and the parts not named here stay zero.
PimDateFields At(int year, int month1, int day, int hour = 0, int minute = 0)
{
    PimDateFields date{};
    date.year = year;
    date.month = static_cast<uint8_t>(month1 - 1);
    date.day = static_cast<uint8_t>(day);
    date.hour = static_cast<uint8_t>(hour);
    date.minute = static_cast<uint8_t>(minute);
    return date;
}

struct Field {
    int32_t code;
    int32_t value;
};

// One rule with its window and the dates it must give. The start anchors the recurrence and
// supplies the time of day; beginning and ending bound what is returned. The end is read only when
// hasEnd is set, and an empty dates string means that the expansion succeeds with no dates.
struct ExpansionCase {
    const char* what;
    std::vector<Field> fields;
    std::vector<PimDateFields> exceptions;
    bool hasEnd;
    PimDateFields end;
    PimDateFields start;
    PimDateFields beginning;
    PimDateFields ending;
    std::string dates;  // "yyyy-mm-dd hh:mm" with months from 1, space-separated
};

std::string Format(const PimList& dates)
{
    std::string s;
    for (int32_t i = 0; i < dates.count; ++i) {
        auto* d = static_cast<const PimDateFields*>(dates.entries[i]);
        // Room for the widest year, the eleven characters of INT_MIN, with the separator and the
        // rest of the date.
        char text[40];
        snprintf(text, sizeof text, "%s%04d-%02d-%02d %02d:%02d", i ? " " : "", static_cast<int>(d->year),
                 d->month + 1, d->day, d->hour, d->minute);
        s += text;
    }
    return s;
}

// The daily cases fix how the limits combine. A count of 3 from 1 March covers 1 to 3 March, so a
// window from the 5th gets nothing. A window that begins on the 5th at 10:00 misses that day's
// 09:30. An exception on the 6th at 18:00 still removes 09:30 of the 6th, since only the day
// counts.
TEST_F(PimRepeat, ExpansionTable)
{
    // Days a month does not have are skipped, not moved: the 31st gives no date in April, and the
    // 29th none in February 2009. The first Monday is the first one inside the month: April 2008
    // starts on a Tuesday, so it is the 7th. Week value 0x20 selects the last such weekday.
    // Frequency 20 and interval 0 are accepted by the setter and expand to an empty list with
    // PIM_OK.
    const ExpansionCase cases[] = {
        {"daily, window inside",
         {},
         {},
         false,
         {},
         At(2008, 3, 1, 9, 30),
         At(2008, 3, 5),
         At(2008, 3, 8, 23, 59),
         "2008-03-05 09:30 2008-03-06 09:30 2008-03-07 09:30 2008-03-08 09:30"},
        {"daily, count counts from the start, not from the window",
         {{PIM_RR_COUNT, 3}},
         {},
         false,
         {},
         At(2008, 3, 1, 9, 30),
         At(2008, 3, 5),
         At(2008, 3, 8, 23, 59),
         ""},
        {"daily, window begins after the time",
         {},
         {},
         false,
         {},
         At(2008, 3, 1, 9, 30),
         At(2008, 3, 5, 10),
         At(2008, 3, 7, 23, 59),
         "2008-03-06 09:30 2008-03-07 09:30"},
        {"daily, exception at another time",
         {},
         {At(2008, 3, 6, 18)},
         false,
         {},
         At(2008, 3, 1, 9, 30),
         At(2008, 3, 5),
         At(2008, 3, 7, 23, 59),
         "2008-03-05 09:30 2008-03-07 09:30"},
        {"daily, end before the window's end",
         {},
         {},
         true,
         At(2008, 3, 6, 12),
         At(2008, 3, 1, 9, 30),
         At(2008, 3, 5),
         At(2008, 3, 8, 23, 59),
         "2008-03-05 09:30 2008-03-06 09:30"},
        {"start after the ending", {}, {}, false, {}, At(2008, 4, 1), At(2008, 3, 5), At(2008, 3, 8), ""},
        {"weekly Monday and Friday from a Wednesday",
         {{PIM_RR_FREQUENCY, PIM_RR_WEEKLY}, {PIM_RR_DAY_IN_WEEK, PIM_RR_MONDAY | PIM_RR_FRIDAY}},
         {},
         false,
         {},
         At(2008, 3, 12, 8),
         At(2008, 3, 1),
         At(2008, 3, 21, 23),
         "2008-03-14 08:00 2008-03-17 08:00 2008-03-21 08:00"},
        {"weekly without weekdays keeps the start's",
         {{PIM_RR_FREQUENCY, PIM_RR_WEEKLY}},
         {},
         false,
         {},
         At(2008, 3, 12),
         At(2008, 3, 1),
         At(2008, 4, 1),
         "2008-03-12 00:00 2008-03-19 00:00 2008-03-26 00:00"},
        {"monthly on the 31st",
         {{PIM_RR_FREQUENCY, PIM_RR_MONTHLY}, {PIM_RR_DAY_IN_MONTH, 31}},
         {},
         false,
         {},
         At(2008, 1, 31),
         At(2008, 1, 1),
         At(2008, 12, 31, 23),
         "2008-01-31 00:00 2008-03-31 00:00 2008-05-31 00:00 2008-07-31 00:00 2008-08-31 00:00 2008-10-31 00:00 "
         "2008-12-31 00:00"},
        {"monthly last Sunday of March 2008",
         {{PIM_RR_FREQUENCY, PIM_RR_MONTHLY}, {PIM_RR_WEEK_IN_MONTH, 0x20}, {PIM_RR_DAY_IN_WEEK, PIM_RR_SUNDAY}},
         {},
         false,
         {},
         At(2008, 3, 1),
         At(2008, 3, 1),
         At(2008, 3, 31, 23),
         "2008-03-30 00:00"},
        {"monthly first Monday, April 2008 starts on a Tuesday",
         {{PIM_RR_FREQUENCY, PIM_RR_MONTHLY}, {PIM_RR_WEEK_IN_MONTH, 0x1}, {PIM_RR_DAY_IN_WEEK, PIM_RR_MONDAY}},
         {},
         false,
         {},
         At(2008, 4, 1),
         At(2008, 4, 1),
         At(2008, 6, 30, 23),
         "2008-04-07 00:00 2008-05-05 00:00 2008-06-02 00:00"},
        {"monthly every 12 months",
         {{PIM_RR_FREQUENCY, PIM_RR_MONTHLY}, {PIM_RR_DAY_IN_MONTH, 5}, {PIM_RR_INTERVAL, 12}},
         {},
         false,
         {},
         At(2008, 12, 5),
         At(2008, 1, 1),
         At(2010, 1, 1),
         "2008-12-05 00:00 2009-12-05 00:00"},
        {"yearly day 366",
         {{PIM_RR_FREQUENCY, PIM_RR_YEARLY}, {PIM_RR_DAY_IN_YEAR, 366}},
         {},
         false,
         {},
         At(2007, 1, 1),
         At(2007, 1, 1),
         At(2013, 1, 1),
         "2008-12-31 00:00 2012-12-31 00:00"},
        {"yearly in February and March on the 29th",
         {{PIM_RR_FREQUENCY, PIM_RR_YEARLY}, {PIM_RR_MONTH_IN_YEAR, 0x40000 | 0x80000}, {PIM_RR_DAY_IN_MONTH, 29}},
         {},
         false,
         {},
         At(2008, 1, 1),
         At(2008, 1, 1),
         At(2009, 12, 31),
         "2008-02-29 00:00 2008-03-29 00:00 2009-03-29 00:00"},
        {"yearly second Friday of January",
         {{PIM_RR_FREQUENCY, PIM_RR_YEARLY},
          {PIM_RR_MONTH_IN_YEAR, 0x20000},
          {PIM_RR_WEEK_IN_MONTH, 0x2},
          {PIM_RR_DAY_IN_WEEK, PIM_RR_FRIDAY}},
         {},
         false,
         {},
         At(2008, 1, 1),
         At(2008, 1, 1),
         At(2009, 12, 31),
         "2008-01-11 00:00 2009-01-09 00:00"},
        {"frequency 20",
         {{PIM_RR_FREQUENCY, 20}},
         {},
         false,
         {},
         At(2008, 3, 1),
         At(2008, 3, 1),
         At(2008, 4, 1),
         ""},
        {"interval 0 walks nowhere",
         {{PIM_RR_INTERVAL, 0}},
         {},
         false,
         {},
         At(2008, 3, 1),
         At(2008, 3, 1),
         At(2008, 4, 1),
         ""},
    };
    for (const ExpansionCase& c : cases) {
        // All cases share the same assertions, so the trace is what names the failing one.
        SCOPED_TRACE(c.what);
        PimRepeatRule* rule = PimRepeatRule_create();
        ASSERT_NE(rule, nullptr);
        for (const Field& f : c.fields)
            ASSERT_EQ(PimRepeatRule_setInt(rule, f.code, f.value), PIM_OK);
        for (const PimDateFields& d : c.exceptions)
            ASSERT_EQ(PimRepeatRule_addExceptDate(rule, &d), PIM_OK);
        if (c.hasEnd) {
            // The end is a date and has its own setter, so it cannot be part of the int fields.
            ASSERT_EQ(PimRepeatRule_setEnd(rule, PIM_RR_END, &c.end), PIM_OK);
        }
        PimList dates{};
        // EXPECT, unlike ASSERT, lets the loop go on to clear the list and free the rule after a
        // mismatch.
        EXPECT_EQ(PimRepeatRule_dates(rule, &c.start, &c.beginning, &c.ending, &dates), PIM_OK);
        EXPECT_EQ(Format(dates), c.dates);
        PimDateList_clear(&dates);
        PimRepeatRule_free(rule);
    }
}

TEST_F(PimRepeat, NullArgumentsAndExhaustion)
{
    PimRepeatRule* rule = PimRepeatRule_create();
    ASSERT_NE(rule, nullptr);
    PimDateFields start = At(2008, 3, 1), ending = At(2008, 3, 10);
    PimList dates{};
    EXPECT_EQ(PimRepeatRule_dates(nullptr, &start, &start, &ending, &dates), PIM_INVALID_ARGUMENT);
    EXPECT_EQ(PimRepeatRule_dates(rule, &start, &start, &ending, nullptr), PIM_INVALID_ARGUMENT);
    // The window holds ten daily dates, 1 to 10 March, so failing after 7 allocations stops the
    // expansion before it is complete.
    PimModel_failAllocationsAfterForTest(7);
    EXPECT_EQ(PimRepeatRule_dates(rule, &start, &start, &ending, &dates), PIM_NO_MEMORY);
    PimModel_failAllocationsAfterForTest(-1);
    // After running out of memory the list is empty with null entries; dates found before the
    // failure are not left for the caller to clear.
    EXPECT_EQ(dates.count, 0);
    EXPECT_EQ(dates.entries, nullptr);
    PimRepeatRule_free(rule);
}

// "YYYYMMDDTHHMM", the year as long as it needs.
PimDateFields Parse(const std::string& text)
{
    // The part after the year, MMDDTHHMM, is always nine characters. For "20080301T0930" that
    // leaves 4 year digits, the month at 4, the day at 6, the T at 8, the hour at 9 and the minute
    // at 11. The text needs at least one year digit, or the size would wrap around.
    const size_t yearDigits = text.size() - 9;
    PimDateFields date{};
    date.year = static_cast<int32_t>(std::stoll(text.substr(0, yearDigits)));
    date.month = static_cast<uint8_t>(std::stoi(text.substr(yearDigits, 2)) - 1);
    date.day = static_cast<uint8_t>(std::stoi(text.substr(yearDigits + 2, 2)));
    date.hour = static_cast<uint8_t>(std::stoi(text.substr(yearDigits + 5, 2)));
    date.minute = static_cast<uint8_t>(std::stoi(text.substr(yearDigits + 7, 2)));
    return date;
}

// Writes the layout that Parse reads, so a list can be compared directly with the text in the
// reference file.
std::string Compact(const PimList& dates)
{
    std::string s;
    for (int32_t i = 0; i < dates.count; ++i) {
        auto* d = static_cast<const PimDateFields*>(dates.entries[i]);
        char text[40];
        snprintf(text, sizeof text, "%s%04d%02d%02dT%02d%02d", i ? " " : "", static_cast<int>(d->year),
                 d->month + 1, d->day, d->hour, d->minute);
        s += text;
    }
    return s;
}

// Keeps empty parts and always returns at least one element: an empty line gives one empty string,
// and two separators in a row give an empty part between them.
std::vector<std::string> Split(const std::string& line, const std::string& separator)
{
    std::vector<std::string> out;
    size_t begin = 0;
    for (size_t at; (at = line.find(separator, begin)) != std::string::npos; begin = at + separator.size())
        out.push_back(line.substr(begin, at - begin));
    out.push_back(line.substr(begin));
    return out;
}

// Rules whose dates a reference recurrence expander generated once
// (tests/pim/repeat_rule_reference.py): the n-th weekday of a month, weeks
// counted from the start's, COUNT from the start, windows to Java's "no end"
// and the largest interval.
TEST_F(PimRepeat, DatesOfTheReferenceExpander)
{
    // A file that cannot be opened yields no lines, so the loop is passed over and the count of
    // rules at the end fails.
    std::ifstream file(std::string(PIM_REFERENCE_DIR) + "/repeat_rule_dates.txt");
    std::string line;
    int rules = 0;
    while (std::getline(file, line)) {
        std::vector<std::string> parts = Split(line, " | ");
        // The parts are the name, the fields, the start, the beginning and ending of the window,
        // the exceptions and the expected dates.
        ASSERT_EQ(parts.size(), 7u) << line;
        SCOPED_TRACE(parts[0]);
        ++rules;
        PimRepeatRule* rule = PimRepeatRule_create();
        ASSERT_NE(rule, nullptr);
        // Fields are code=value pairs separated by commas. At least one is needed, since std::stoi
        // throws on an empty string.
        for (const std::string& field : Split(parts[1], ",")) {
            std::vector<std::string> pair = Split(field, "=");
            const int32_t code = std::stoi(pair[0]);
            // The end's value is a date in Parse's form; the other fields hold plain integers.
            if (code == PIM_RR_END) {
                const PimDateFields end = Parse(pair[1]);
                ASSERT_EQ(PimRepeatRule_setEnd(rule, code, &end), PIM_OK);
            } else {
                ASSERT_EQ(PimRepeatRule_setInt(rule, code, static_cast<int32_t>(std::stoll(pair[1]))), PIM_OK);
            }
        }
        for (const std::string& text : Split(parts[5], " ")) {
            // A rule without exceptions has an empty part, which Split returns as one empty
            // string.
            if (text.empty())
                continue;
            const PimDateFields date = Parse(text);
            ASSERT_EQ(PimRepeatRule_addExceptDate(rule, &date), PIM_OK);
        }
        const PimDateFields start = Parse(parts[2]), beginning = Parse(parts[3]), ending = Parse(parts[4]);
        PimList dates{};
        EXPECT_EQ(PimRepeatRule_dates(rule, &start, &beginning, &ending, &dates), PIM_OK);
        EXPECT_EQ(Compact(dates), parts[6]);
        PimDateList_clear(&dates);
        PimRepeatRule_free(rule);
    }
    // Guards against passing with a missing or cut-off reference file.
    EXPECT_GT(rules, 20);
}

// Field values at the ends of int, starts and windows at the ends of the
// year range: no arithmetic overflows (the sanitizers check), and the dates
// are those of the calendar.
TEST_F(PimRepeat, ExtremeValuesStayInRange)
{
    // Several windows run to year INT_MAX with no matching date, so the walk has to end without
    // one. Interval INT_MAX in weeks gives only the start, as the next date lies far beyond year
    // 2008 yet must not wrap. Count INT_MAX gives just the two dates in its window. With weekday
    // bits 0x3FF the list is empty: the fallback to the start's weekday applies only when the
    // field is not set.
    const ExpansionCase cases[] = {
        {"day in month beyond every month",
         {{PIM_RR_FREQUENCY, PIM_RR_MONTHLY}, {PIM_RR_DAY_IN_MONTH, INT_MAX}},
         {},
         false,
         {},
         At(2008, 3, 5),
         At(2008, 1, 1),
         At(INT_MAX, 12, 31),
         ""},
        {"day in month below every month",
         {{PIM_RR_FREQUENCY, PIM_RR_YEARLY}, {PIM_RR_MONTH_IN_YEAR, 0x20000}, {PIM_RR_DAY_IN_MONTH, INT_MIN}},
         {},
         false,
         {},
         At(2008, 3, 5),
         At(2008, 1, 1),
         At(INT_MAX, 12, 31),
         ""},
        {"day in year at both ends",
         {{PIM_RR_FREQUENCY, PIM_RR_YEARLY}, {PIM_RR_DAY_IN_YEAR, INT_MIN}},
         {},
         false,
         {},
         At(2008, 3, 5),
         At(2008, 1, 1),
         At(INT_MAX, 12, 31),
         ""},
        {"largest interval, monthly and weekly",
         {{PIM_RR_FREQUENCY, PIM_RR_WEEKLY}, {PIM_RR_DAY_IN_WEEK, PIM_RR_WEDNESDAY}, {PIM_RR_INTERVAL, INT_MAX}},
         {},
         false,
         {},
         At(2008, 3, 5, 8),
         At(2008, 1, 1),
         At(INT_MAX, 12, 31),
         "2008-03-05 08:00"},
        {"largest count inside a short window",
         {{PIM_RR_COUNT, INT_MAX}},
         {},
         false,
         {},
         At(2008, 3, 5, 8),
         At(2008, 3, 6),
         At(2008, 3, 7, 23),
         "2008-03-06 08:00 2008-03-07 08:00"},
        {"start at the first year a date can hold",
         {{PIM_RR_FREQUENCY, PIM_RR_WEEKLY}, {PIM_RR_DAY_IN_WEEK, PIM_RR_WEDNESDAY}},
         {},
         false,
         {},
         At(INT_MIN, 1, 1, 8),
         At(2008, 3, 1),
         At(2008, 3, 12, 23),
         "2008-03-05 08:00 2008-03-12 08:00"},
        {"start beyond the last year",
         {},
         {},
         false,
         {},
         At(INT_MAX, 1, 1),
         At(2008, 3, 1),
         At(INT_MAX, 12, 31),
         ""},
        {"no weekday in the day bits",
         {{PIM_RR_FREQUENCY, PIM_RR_WEEKLY}, {PIM_RR_DAY_IN_WEEK, 0x3FF}},
         {},
         false,
         {},
         At(2008, 3, 5),
         At(2008, 1, 1),
         At(INT_MAX, 12, 31),
         ""},
    };
    // The cases above have no exceptions and no end, so only the int fields are applied; a case
    // that adds either needs the steps of ExpansionTable too.
    for (const ExpansionCase& c : cases) {
        SCOPED_TRACE(c.what);
        PimRepeatRule* rule = PimRepeatRule_create();
        ASSERT_NE(rule, nullptr);
        for (const Field& f : c.fields)
            ASSERT_EQ(PimRepeatRule_setInt(rule, f.code, f.value), PIM_OK);
        PimList dates{};
        EXPECT_EQ(PimRepeatRule_dates(rule, &c.start, &c.beginning, &c.ending, &dates), PIM_OK);
        EXPECT_EQ(Format(dates), c.dates);
        PimDateList_clear(&dates);
        PimRepeatRule_free(rule);
    }
    // Day numbers of the first and last years a date holds round-trip.
    for (int32_t year : {INT_MIN, -1, 0, 5881610, INT_MAX}) {
        int32_t y = 0, m = 0, d = 0;
        // The day number is passed on directly because it does not fit an int32_t at these years:
        // 31 December of 5881610 is near 2.1482 billion, just above INT_MAX, and year INT_MAX is
        // far beyond that.
        PimDate_fromDayNumber(PimDate_dayNumber(year, 12, 31), &y, &m, &d);
        EXPECT_EQ(y, year);
        EXPECT_EQ(m, 12);
        EXPECT_EQ(d, 31);
    }
}

}  // namespace
