// The expansion of an event's repeat rule into the dates of a window, and the
// calendar arithmetic under it: Gregorian day numbers, leap years, month
// lengths and Sunday-first calendar rows. Integer arithmetic only; every date
// produced carries the start's time of day, and no time zone is involved.
//
// The rule is read as the Java API means it and as other calendars expand
// the same recurrence: the frequency and interval step through periods (days,
// weeks from Monday, months, years) counted from the start's own period; the
// other fields choose the days inside each period, and what a rule leaves
// open comes from the start (a weekly rule's weekday, a monthly rule's day);
// WEEK_IN_MONTH picks the n-th (or n-th last) of a weekday in its month;
// COUNT counts the occurrences from the start, also those before the window
// or on an exception date. Day numbers are 64-bit, so windows that reach
// the far future (a Java "no end" of Long.MAX_VALUE) and any INTERVAL or day
// value stay in range.
#include "pim_model.h"

#include <climits>
#include <new>
#include <vector>

namespace {

int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t FloorMod(int64_t a, int64_t b)
{
    return a - FloorDiv(a, b) * b;
}

int64_t DayNumber(int64_t year, int64_t month, int64_t day)
{
    int64_t m = month;
    int64_t y = year;
    if (m < 3) {
        m += 12;
        y -= 1;
    }
    return FloorDiv(3 * (m + 1), 5) + FloorDiv(y, 400) + 365 * y - FloorDiv(y, 100) + 30 * m + FloorDiv(y, 4) +
           day - 33;
}

int64_t NewYearDay(int64_t year)
{
    int64_t y = year - 1;
    return 365 * y + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400) + 366;
}

bool LeapYear(int64_t year)
{
    return (FloorMod(year, 4) == 0 && FloorMod(year, 100) != 0) || FloorMod(year, 400) == 0;
}

int32_t MonthLength(int64_t year, int64_t month)
{
    switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12: return 31;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    case 2: return LeapYear(year) ? 29 : 28;
    default: return 0;
    }
}

struct CivilDate {
    int64_t year;
    int32_t month;  // 1-12
    int32_t day;
};

CivilDate FromDayNumber(int64_t dayNumber)
{
    // 146097 days make 400 years; the estimate is off by at most one year.
    int64_t y = FloorDiv((dayNumber - 366) * 400, 146097) + 1;
    while (NewYearDay(y) > dayNumber)
        --y;
    while (NewYearDay(y + 1) <= dayNumber)
        ++y;
    int32_t m = static_cast<int32_t>((dayNumber - NewYearDay(y)) / 28 + 1);
    if (m > 12)
        m = 12;
    while (DayNumber(y, m, 1) > dayNumber)
        --m;
    return {y, m, static_cast<int32_t>(dayNumber - DayNumber(y, m, 1) + 1)};
}

// 0 for a Sunday up to 6 for a Saturday.
int32_t Weekday(int64_t dayNumber)
{
    return static_cast<int32_t>(FloorMod(dayNumber - 1, 7));
}

}  // namespace

int64_t PimDate_dayNumber(int32_t year, int32_t month, int32_t day)
{
    return DayNumber(year, month, day);
}

void PimDate_fromDayNumber(int64_t dayNumber, int32_t* year, int32_t* month, int32_t* day)
{
    CivilDate date = FromDayNumber(dayNumber);
    *year = static_cast<int32_t>(date.year);
    *month = date.month;
    *day = date.day;
}

int32_t PimDate_isLeapYear(int32_t year)
{
    return LeapYear(year) ? 1 : 0;
}

int32_t PimDate_monthLength(int32_t year, int32_t month)
{
    return MonthLength(year, month);
}

int64_t PimDate_weekStart(int32_t year, int32_t month, int32_t week)
{
    int64_t first = DayNumber(year, month, 1);
    return first - Weekday(first) + 7 * static_cast<int64_t>(week - 1);
}

int32_t PimDate_weeksInMonth(int32_t year, int32_t month)
{
    return (Weekday(DayNumber(year, month, 1)) + MonthLength(year, month) + 6) / 7;
}

namespace {

// A date inside the expansion: day number and millisecond of the day.
struct WorkingDate {
    int64_t day;
    int32_t millis;
};

WorkingDate ToWorking(const PimDateFields& date)
{
    return {DayNumber(date.year, date.month + 1, date.day),
            date.milliseconds + 1000 * (date.second + 60 * (date.minute + 60 * date.hour))};
}

int32_t Compare(WorkingDate a, WorkingDate b)
{
    if (a.day != b.day)
        return a.day < b.day ? -1 : 1;
    if (a.millis != b.millis)
        return a.millis < b.millis ? -1 : 1;
    return 0;
}

constexpr int32_t kWeekdayBits[7] = {PIM_RR_SUNDAY,   PIM_RR_MONDAY, PIM_RR_TUESDAY, PIM_RR_WEDNESDAY,
                                     PIM_RR_THURSDAY, PIM_RR_FRIDAY, PIM_RR_SATURDAY};

// Periods in 400 years, after which the Gregorian calendar repeats itself:
// that many periods in a row without a day the rule selects means it never
// selects one again.
constexpr int64_t kDaysInCycle = 146097;
constexpr int64_t kWeeksInCycle = kDaysInCycle / 7;
constexpr int64_t kMonthsInCycle = 4800;
constexpr int64_t kYearsInCycle = 400;

constexpr int64_t kLastYear = 9999;

bool Has(const PimRepeatRule& rule, uint32_t flags)
{
    return (rule.flags & flags) == flags;
}

class Expansion {
public:
    Expansion(const PimRepeatRule& rule, int32_t frequency, WorkingDate start, WorkingDate beginning,
              WorkingDate ending, PimList* dates)
        : rule_(rule),
          frequency_(frequency),
          start_(start),
          beginning_(beginning),
          ending_(ending),
          dates_(dates),
          startDate_(FromDayNumber(start.day))
    {
        interval_ = Has(rule, PIM_RR_HAS_INTERVAL) ? rule.interval : 1;
        remaining_ = Has(rule, PIM_RR_HAS_COUNT) ? rule.count : -1;
        for (int32_t i = 0; i < rule.exceptDates.count; ++i)
            exceptions_.push_back(ToWorking(*static_cast<const PimDateFields*>(rule.exceptDates.entries[i])).day);
        endDate_ = FromDayNumber(ending.day);
    }

    int32_t Run()
    {
        int64_t period = FirstPeriod();
        int64_t empty = 0;
        for (; remaining_ != 0; ++period) {
            int64_t first = 0;
            int64_t last = 0;
            if (!PeriodDays(period, &first, &last))
                break;
            bool selected = false;
            for (int64_t day = first; day <= last && remaining_ != 0; ++day) {
                if (!Selected(day))
                    continue;
                selected = true;
                if (day < start_.day)
                    continue;
                if (Compare({day, start_.millis}, ending_) > 0)
                    return PIM_OK;
                if (remaining_ > 0)
                    --remaining_;
                if (!Produce(day))
                    return PIM_NO_MEMORY;
            }
            empty = selected ? 0 : empty + 1;
            if (empty > Cycle())
                break;
        }
        return PIM_OK;
    }

private:
    int64_t Cycle() const
    {
        switch (frequency_) {
        case PIM_RR_WEEKLY: return kWeeksInCycle;
        case PIM_RR_MONTHLY: return kMonthsInCycle;
        case PIM_RR_YEARLY: return kYearsInCycle;
        default: return kDaysInCycle;
        }
    }

    int64_t StartMonday() const { return start_.day - (Weekday(start_.day) + 6) % 7; }
    int64_t StartMonthIndex() const { return startDate_.year * 12 + (startDate_.month - 1); }

    // Without COUNT the periods before the window's beginning cannot
    // produce a date, so the walk starts one period before it.
    int64_t FirstPeriod() const
    {
        if (remaining_ >= 0 || beginning_.day <= start_.day)
            return 0;
        CivilDate begin = FromDayNumber(beginning_.day);
        int64_t distance = 0;
        switch (frequency_) {
        case PIM_RR_WEEKLY: distance = (beginning_.day - StartMonday()) / 7; break;
        case PIM_RR_MONTHLY: distance = begin.year * 12 + (begin.month - 1) - StartMonthIndex(); break;
        case PIM_RR_YEARLY: distance = begin.year - startDate_.year; break;
        default: distance = beginning_.day - start_.day; break;
        }
        int64_t period = distance / interval_ - 1;
        return period > 0 ? period : 0;
    }

    // The days of a period; false once the period begins after the ending.
    bool PeriodDays(int64_t period, int64_t* first, int64_t* last) const
    {
        const int64_t step = period * interval_;
        switch (frequency_) {
        case PIM_RR_WEEKLY:
            if (step > (ending_.day - StartMonday()) / 7)
                return false;
            *first = StartMonday() + 7 * step;
            *last = *first + 6;
            return true;
        case PIM_RR_MONTHLY: {
            const int64_t index = StartMonthIndex() + step;
            if (index > endDate_.year * 12 + (endDate_.month - 1))
                return false;
            const int64_t year = FloorDiv(index, 12);
            const int32_t month = static_cast<int32_t>(FloorMod(index, 12)) + 1;
            *first = DayNumber(year, month, 1);
            *last = *first + MonthLength(year, month) - 1;
            return true;
        }
        case PIM_RR_YEARLY: {
            if (step > endDate_.year - startDate_.year)
                return false;
            const int64_t year = startDate_.year + step;
            *first = NewYearDay(year);
            *last = NewYearDay(year + 1) - 1;
            return true;
        }
        default:
            if (step > ending_.day - start_.day)
                return false;
            *first = *last = start_.day + step;
            return true;
        }
    }

    // Whether the rule's fields choose the day within its period.
    bool Selected(int64_t day) const
    {
        const CivilDate date = FromDayNumber(day);
        const bool inWeek = Has(rule_, PIM_RR_HAS_DAY_IN_WEEK);
        const bool inMonth = Has(rule_, PIM_RR_HAS_DAY_IN_MONTH);
        const bool inYear = Has(rule_, PIM_RR_HAS_DAY_IN_YEAR);
        if (Has(rule_, PIM_RR_HAS_MONTH_IN_YEAR) && !(rule_.monthInYear & (PIM_RR_JANUARY << (date.month - 1))))
            return false;
        if (inYear && day - NewYearDay(date.year) + 1 != rule_.dayInYear)
            return false;
        if (inMonth && date.day != rule_.dayInMonth)
            return false;
        if (inWeek) {
            if (!(rule_.dayInWeek & kWeekdayBits[Weekday(day)]))
                return false;
            // The n-th and n-th last of that weekday in its month.
            if (Has(rule_, PIM_RR_HAS_WEEK_IN_MONTH) &&
                (frequency_ == PIM_RR_MONTHLY || frequency_ == PIM_RR_YEARLY)) {
                const int32_t nth = (date.day - 1) / 7;
                const int32_t nthLast = (MonthLength(date.year, date.month) - date.day) / 7;
                if (!(rule_.weekInMonth & (PIM_RR_FIRST << nth)) && !(rule_.weekInMonth & (PIM_RR_LAST << nthLast)))
                    return false;
            }
        }
        // What the rule leaves open is the start's.
        switch (frequency_) {
        case PIM_RR_WEEKLY: return inWeek || Weekday(day) == Weekday(start_.day);
        case PIM_RR_MONTHLY: return inWeek || inMonth || inYear || date.day == startDate_.day;
        case PIM_RR_YEARLY:
            if (inWeek || inMonth || inYear)
                return true;
            return date.day == startDate_.day &&
                   (Has(rule_, PIM_RR_HAS_MONTH_IN_YEAR) || date.month == startDate_.month);
        default: return true;
        }
    }

    // Appends the day at the start's time unless the window or an exception
    // leaves it out; false only when memory ran out.
    bool Produce(int64_t day)
    {
        WorkingDate candidate{day, start_.millis};
        if (Compare(candidate, beginning_) < 0)
            return true;
        for (int64_t exception : exceptions_)
            if (exception == day)
                return true;
        const CivilDate date = FromDayNumber(day);
        int32_t millis = start_.millis;
        PimDateFields produced{};
        produced.year = static_cast<int32_t>(date.year);
        produced.month = static_cast<uint8_t>(date.month - 1);
        produced.day = static_cast<uint8_t>(date.day);
        produced.hour = static_cast<uint8_t>(millis / 3600000);
        millis %= 3600000;
        produced.minute = static_cast<uint8_t>(millis / 60000);
        millis %= 60000;
        produced.second = static_cast<uint8_t>(millis / 1000);
        produced.milliseconds = static_cast<uint16_t>(millis % 1000);
        try {
            produced_.push_back(produced);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

public:
    // The dates go to the list in one growth: appending them one by one
    // copies the exact-size list each time, which a window of many years
    // of daily dates would take far too long for.
    int32_t Deliver()
    {
        if (produced_.size() > static_cast<size_t>(INT32_MAX))
            return PIM_NO_MEMORY;
        return PimDateList_addAll(dates_, produced_.data(), static_cast<int32_t>(produced_.size()));
    }

private:
    const PimRepeatRule& rule_;
    int32_t frequency_;
    WorkingDate start_;
    WorkingDate beginning_;
    WorkingDate ending_;
    PimList* dates_;
    CivilDate startDate_;
    CivilDate endDate_{};
    int64_t interval_ = 1;
    int64_t remaining_ = -1;  // -1: no COUNT
    std::vector<int64_t> exceptions_;
    std::vector<PimDateFields> produced_;
};

}  // namespace

int32_t PimRepeatRule_dates(const PimRepeatRule* rule, const PimDateFields* start, const PimDateFields* beginning,
                            const PimDateFields* ending, PimList* dates)
{
    if (!rule || !start || !beginning || !ending || !dates)
        return PIM_INVALID_ARGUMENT;
    WorkingDate from = ToWorking(*start);
    WorkingDate windowStart = ToWorking(*beginning);
    WorkingDate windowEnd = ToWorking(*ending);
    if (Has(*rule, PIM_RR_HAS_END)) {
        WorkingDate end = ToWorking(rule->end);
        if (Compare(end, windowEnd) < 0)
            windowEnd = end;
    }
    // Java's "no end" is Long.MAX_VALUE, some 292 million years away; the
    // walk stops with the last day a four-digit year can name.
    const WorkingDate lastDay{DayNumber(kLastYear, 12, 31), 86399999};
    if (Compare(windowEnd, lastDay) > 0)
        windowEnd = lastDay;
    if (Compare(from, windowEnd) > 0 || Compare(windowStart, windowEnd) > 0)
        return PIM_OK;
    // An interval below 1 would walk on the spot (or backwards) for ever; a
    // count below 1 allows no occurrence.
    if ((Has(*rule, PIM_RR_HAS_INTERVAL) && rule->interval < 1) ||
        (Has(*rule, PIM_RR_HAS_COUNT) && rule->count < 1))
        return PIM_OK;
    const int32_t frequency = Has(*rule, PIM_RR_HAS_FREQUENCY) ? rule->frequency : PIM_RR_DAILY;
    if (frequency < PIM_RR_DAILY || frequency > PIM_RR_YEARLY)
        return PIM_OK;
    Expansion expansion(*rule, frequency, from, windowStart, windowEnd, dates);
    int32_t status = expansion.Run();
    if (status == PIM_OK)
        status = expansion.Deliver();
    if (status != PIM_OK)
        PimDateList_clear(dates);
    return status;
}
