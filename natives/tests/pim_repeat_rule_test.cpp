// Repeat-rule expansion and its calendar arithmetic.
#include "pim_model.h"
#include "pim_model_testing.h"
#include "services_kit_fixture.h"

#include <string>
#include <vector>

namespace {

class PimRepeat : public ServicesKit {
protected:
    void TearDown() override
    {
        PimModel_failAllocationsAfterForTest(-1);
        ServicesKit::TearDown();
    }
};

// Day-number round trip with weekdays for every day of years 1 to 3000,
// checked against a walk that counts days and weekdays on its own.
TEST(PimCalendar, DayNumbersRoundTripWithWeekdays)
{
    EXPECT_EQ(PimDate_dayNumber(1, 1, 1), 366);
    EXPECT_EQ(PimDate_dayNumber(1970, 1, 1), 719528);
    int32_t expected = 366;
    int weekday = 1;  // 1 January of year 1 was a Monday (proleptic Gregorian)
    for (int32_t year = 1; year <= 3000; ++year) {
        for (int32_t month = 1; month <= 12; ++month) {
            int32_t length = PimDate_monthLength(year, month);
            for (int32_t day = 1; day <= length; ++day, ++expected, weekday = (weekday + 1) % 7) {
                int32_t n = PimDate_dayNumber(year, month, day);
                if (n != expected || (n - 1) % 7 != weekday)
                    FAIL() << year << "-" << month << "-" << day << ": " << n;
                int32_t y, m, d;
                PimDate_fromDayNumber(n, &y, &m, &d);
                if (y != year || m != month || d != day)
                    FAIL() << n << " gave " << y << "-" << m << "-" << d;
            }
        }
    }
    EXPECT_EQ(PimDate_isLeapYear(2000), 1);
    EXPECT_EQ(PimDate_isLeapYear(1900), 0);
    EXPECT_EQ(PimDate_monthLength(2008, 13), 0);
    // March 2008 starts on a Saturday: six rows; February 2009 fits four.
    EXPECT_EQ(PimDate_weeksInMonth(2008, 3), 6);
    EXPECT_EQ(PimDate_weeksInMonth(2009, 2), 4);
    EXPECT_EQ(PimDate_weekStart(2008, 3, 2), PimDate_dayNumber(2008, 3, 2));
}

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
        char text[40];
        snprintf(text, sizeof text, "%s%04d-%02d-%02d %02d:%02d", i ? " " : "", static_cast<int>(d->year),
                 d->month + 1, d->day, d->hour, d->minute);
        s += text;
    }
    return s;
}

TEST_F(PimRepeat, ExpansionTable)
{
    const int32_t kMonday = 0x8000, kFriday = 0x800, kSunday = 0x10000;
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
        {"daily, count counts inside the window",
         {{PIM_RR_COUNT, 3}},
         {},
         false,
         {},
         At(2008, 3, 1, 9, 30),
         At(2008, 3, 5),
         At(2008, 3, 8, 23, 59),
         "2008-03-05 09:30 2008-03-06 09:30 2008-03-07 09:30"},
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
         {{PIM_RR_FREQUENCY, PIM_RR_WEEKLY}, {PIM_RR_DAY_IN_WEEK, kMonday | kFriday}},
         {},
         false,
         {},
         At(2008, 3, 12, 8),
         At(2008, 3, 1),
         At(2008, 3, 21, 23),
         "2008-03-14 08:00 2008-03-17 08:00 2008-03-21 08:00"},
        {"weekly without weekdays",
         {{PIM_RR_FREQUENCY, PIM_RR_WEEKLY}},
         {},
         false,
         {},
         At(2008, 3, 12),
         At(2008, 3, 1),
         At(2008, 4, 1),
         ""},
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
         {{PIM_RR_FREQUENCY, PIM_RR_MONTHLY}, {PIM_RR_WEEK_IN_MONTH, 0x20}, {PIM_RR_DAY_IN_WEEK, kSunday}},
         {},
         false,
         {},
         At(2008, 3, 1),
         At(2008, 3, 1),
         At(2008, 3, 31, 23),
         "2008-03-30 00:00"},
        {"monthly first Monday, April 2008 starts on a Tuesday",
         {{PIM_RR_FREQUENCY, PIM_RR_MONTHLY}, {PIM_RR_WEEK_IN_MONTH, 0x1}, {PIM_RR_DAY_IN_WEEK, kMonday}},
         {},
         false,
         {},
         At(2008, 4, 1),
         At(2008, 4, 1),
         At(2008, 6, 30, 23),
         "2008-06-02 00:00"},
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
          {PIM_RR_DAY_IN_WEEK, kFriday}},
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
        SCOPED_TRACE(c.what);
        PimRepeatRule* rule = PimRepeatRule_create();
        ASSERT_NE(rule, nullptr);
        for (const Field& f : c.fields)
            ASSERT_EQ(PimRepeatRule_setInt(rule, f.code, f.value), PIM_OK);
        for (const PimDateFields& d : c.exceptions)
            ASSERT_EQ(PimRepeatRule_addExceptDate(rule, &d), PIM_OK);
        if (c.hasEnd) {
            ASSERT_EQ(PimRepeatRule_setEnd(rule, PIM_RR_END, &c.end), PIM_OK);
        }
        PimList dates{};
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
    PimModel_failAllocationsAfterForTest(7);
    EXPECT_EQ(PimRepeatRule_dates(rule, &start, &start, &ending, &dates), PIM_NO_MEMORY);
    PimModel_failAllocationsAfterForTest(-1);
    EXPECT_EQ(dates.count, 0);
    EXPECT_EQ(dates.entries, nullptr);
    PimRepeatRule_free(rule);
}

}  // namespace
