// The expansion of an event's repeat rule into the dates of a window, and the
// calendar arithmetic under it: Gregorian day numbers, leap years, month
// lengths and Sunday-first calendar rows. Integer arithmetic only; every date
// produced carries the start's time of day, and no time zone is involved.
#include "pim_model.h"

#include <vector>

int32_t PimDate_dayNumber(int32_t year, int32_t month, int32_t day)
{
    int32_t m = month;
    int32_t y = year;
    if (m < 3) {
        m += 12;
        y -= 1;
    }
    return 3 * (m + 1) / 5 + y / 400 + 365 * y - y / 100 + 30 * m + y / 4 + day - 33;
}

namespace {

int32_t NewYearDay(int32_t year)
{
    int32_t y = year - 1;
    return 365 * y + y / 4 - y / 100 + y / 400 + 366;
}

}  // namespace

void PimDate_fromDayNumber(int32_t dayNumber, int32_t* year, int32_t* month, int32_t* day)
{
    int32_t y = dayNumber / 365;
    while (NewYearDay(y) > dayNumber)
        --y;
    int32_t m = (dayNumber - NewYearDay(y)) / 28 + 1;
    if (m > 12)
        m = 12;
    while (PimDate_dayNumber(y, m, 1) > dayNumber)
        --m;
    *year = y;
    *month = m;
    *day = dayNumber - PimDate_dayNumber(y, m, 1) + 1;
}

int32_t PimDate_isLeapYear(int32_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 1 : 0;
}

int32_t PimDate_monthLength(int32_t year, int32_t month)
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
    case 2: return PimDate_isLeapYear(year) ? 29 : 28;
    default: return 0;
    }
}

namespace {

int32_t Weekday(int32_t dayNumber)
{
    return (dayNumber - 1) % 7;
}

}  // namespace

int32_t PimDate_weekStart(int32_t year, int32_t month, int32_t week)
{
    int32_t first = PimDate_dayNumber(year, month, 1);
    return first - Weekday(first) + 7 * (week - 1);
}

int32_t PimDate_weeksInMonth(int32_t year, int32_t month)
{
    return (Weekday(PimDate_dayNumber(year, month, 1)) + PimDate_monthLength(year, month) + 6) / 7;
}

namespace {

// A date inside the expansion: day number and millisecond of the day.
struct WorkingDate {
    int32_t day;
    int32_t millis;
};

WorkingDate ToWorking(const PimDateFields& date)
{
    return {PimDate_dayNumber(date.year, date.month + 1, date.day),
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

constexpr uint32_t kWeekdayBits[7] = {0x10000, 0x8000, 0x4000, 0x2000, 0x1000, 0x800, 0x400};
constexpr uint32_t kFirstMonthBit = 0x20000;

class Expansion {
public:
    Expansion(const PimRepeatRule& rule, WorkingDate start, WorkingDate beginning, WorkingDate ending,
              PimList* dates)
        : rule_(rule), start_(start), beginning_(beginning), ending_(ending), dates_(dates)
    {
        interval_ = (rule.flags & PIM_RR_HAS_INTERVAL) ? rule.interval : 1;
        remaining_ = (rule.flags & PIM_RR_HAS_COUNT) ? rule.count : -1;
        for (int32_t i = 0; i < rule.exceptDates.count; ++i)
            exceptions_.push_back(ToWorking(*static_cast<const PimDateFields*>(rule.exceptDates.entries[i])).day);
        int32_t month;
        int32_t day;
        PimDate_fromDayNumber(start.day, &startYear_, &month, &day);
        startMonth_ = month;
        PimDate_fromDayNumber(ending.day, &endYear_, &month, &day);
    }

    int32_t Daily()
    {
        for (int32_t day = start_.day; More() && !AfterEnding(day); day += interval_)
            if (!Try(day))
                return PIM_NO_MEMORY;
        return PIM_OK;
    }

    // Weeks count from the calendar row holding the 1st of the start's month.
    int32_t Weekly()
    {
        for (int32_t sunday = PimDate_weekStart(startYear_, startMonth_, 1); More() && !AfterEnding(sunday);
             sunday += 7 * interval_) {
            for (int32_t offset = 0; offset < 7 && More(); ++offset) {
                if (!(rule_.dayInWeek & kWeekdayBits[offset]) || sunday + offset < start_.day)
                    continue;
                if (!Try(sunday + offset))
                    return PIM_NO_MEMORY;
            }
        }
        return PIM_OK;
    }

    int32_t MonthlyByDay()
    {
        for (int32_t year = startYear_, month = startMonth_; More(); Advance(&year, &month)) {
            int32_t day = PimDate_dayNumber(year, month, 1) + rule_.dayInMonth - 1;
            if (AfterEnding(day))
                break;
            if (rule_.dayInMonth > PimDate_monthLength(year, month))
                continue;
            if (!Try(day))
                return PIM_NO_MEMORY;
        }
        return PIM_OK;
    }

    int32_t MonthlyByWeek()
    {
        for (int32_t year = startYear_, month = startMonth_; More(); Advance(&year, &month)) {
            if (AfterEnding(PimDate_dayNumber(year, month, 1)))
                break;
            if (!WeeksOfMonth(year, month))
                return PIM_NO_MEMORY;
        }
        return PIM_OK;
    }

    int32_t YearlyByDay()
    {
        for (int32_t year = startYear_; More() && year <= endYear_; year += interval_) {
            int32_t day = PimDate_dayNumber(year, 1, 1) + rule_.dayInYear - 1;
            if (day > PimDate_dayNumber(year, 12, 31))
                continue;
            if (!Try(day))
                return PIM_NO_MEMORY;
        }
        return PIM_OK;
    }

    int32_t YearlyByMonthDay()
    {
        for (int32_t year = startYear_; More() && year <= endYear_; year += interval_) {
            for (int32_t month = 1; month <= 12 && More(); ++month) {
                if (!SelectedMonth(month) || rule_.dayInMonth > PimDate_monthLength(year, month))
                    continue;
                if (!Try(PimDate_dayNumber(year, month, 1) + rule_.dayInMonth - 1))
                    return PIM_NO_MEMORY;
            }
        }
        return PIM_OK;
    }

    int32_t YearlyByWeek()
    {
        for (int32_t year = startYear_; More() && year <= endYear_; year += interval_) {
            if (AfterEnding(PimDate_dayNumber(year, 1, 1)))
                break;
            for (int32_t month = 1; month <= 12 && More(); ++month)
                if (SelectedMonth(month) && !WeeksOfMonth(year, month))
                    return PIM_NO_MEMORY;
        }
        return PIM_OK;
    }

private:
    bool More() const { return remaining_ != 0; }

    // The candidate of that day (at the start's time) lies after the ending.
    bool AfterEnding(int32_t day) const { return Compare({day, start_.millis}, ending_) > 0; }

    bool SelectedMonth(int32_t month) const { return (rule_.monthInYear & (kFirstMonthBit << (month - 1))) != 0; }

    void Advance(int32_t* year, int32_t* month) const
    {
        int32_t next = *month - 1 + interval_;
        *year += next / 12;
        *month = next % 12 + 1;
    }

    // The selected weekdays of the selected calendar rows, inside the month.
    bool WeeksOfMonth(int32_t year, int32_t month)
    {
        int32_t rows = PimDate_weeksInMonth(year, month);
        bool selected[6] = {};
        for (int32_t bit = 0; bit < 5; ++bit)
            if (rule_.weekInMonth & (1 << bit))
                selected[bit] = true;
        for (int32_t bit = 0; bit < 5; ++bit)
            if ((rule_.weekInMonth & (0x20 << bit)) && rows - 1 - bit >= 0)
                selected[rows - 1 - bit] = true;
        int32_t first = PimDate_dayNumber(year, month, 1);
        int32_t last = first + PimDate_monthLength(year, month) - 1;
        for (int32_t row = 0; row < rows && More(); ++row) {
            if (!selected[row])
                continue;
            int32_t sunday = PimDate_weekStart(year, month, row + 1);
            for (int32_t offset = 0; offset < 7 && More(); ++offset) {
                int32_t day = sunday + offset;
                if (!(rule_.dayInWeek & kWeekdayBits[offset]) || day < first || day > last)
                    continue;
                if (!Try(day))
                    return false;
            }
        }
        return true;
    }

    // Produces the candidate when the common rules let it through; false
    // only when memory ran out.
    bool Try(int32_t day)
    {
        WorkingDate candidate{day, start_.millis};
        if (Compare(candidate, start_) < 0 || Compare(candidate, beginning_) < 0 || Compare(candidate, ending_) > 0)
            return true;
        for (int32_t exception : exceptions_)
            if (exception == day)
                return true;
        PimDateFields produced{};
        int32_t year;
        int32_t month;
        int32_t dayOfMonth;
        PimDate_fromDayNumber(day, &year, &month, &dayOfMonth);
        int32_t millis = start_.millis;
        produced.year = year;
        produced.month = static_cast<uint8_t>(month - 1);
        produced.day = static_cast<uint8_t>(dayOfMonth);
        produced.hour = static_cast<uint8_t>(millis / 3600000);
        millis %= 3600000;
        produced.minute = static_cast<uint8_t>(millis / 60000);
        millis %= 60000;
        produced.second = static_cast<uint8_t>(millis / 1000);
        produced.milliseconds = static_cast<uint16_t>(millis % 1000);
        if (PimDateList_add(dates_, &produced) != PIM_OK)
            return false;
        if (remaining_ > 0)
            --remaining_;
        return true;
    }

    const PimRepeatRule& rule_;
    WorkingDate start_;
    WorkingDate beginning_;
    WorkingDate ending_;
    PimList* dates_;
    int32_t interval_;
    int32_t remaining_;  // -1: no COUNT
    int32_t startYear_;
    int32_t startMonth_;
    int32_t endYear_;
    std::vector<int32_t> exceptions_;
};

bool Has(const PimRepeatRule& rule, uint32_t flags)
{
    return (rule.flags & flags) == flags;
}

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
    if (Compare(from, windowEnd) > 0 || Compare(windowStart, windowEnd) > 0)
        return PIM_OK;
    // An interval below 1 would walk on the spot (or backwards) for ever.
    if (Has(*rule, PIM_RR_HAS_INTERVAL) && rule->interval < 1)
        return PIM_OK;
    int32_t frequency = Has(*rule, PIM_RR_HAS_FREQUENCY) ? rule->frequency : PIM_RR_DAILY;
    Expansion expansion(*rule, from, windowStart, windowEnd, dates);
    int32_t status = PIM_OK;
    switch (frequency) {
    case PIM_RR_DAILY: status = expansion.Daily(); break;
    case PIM_RR_WEEKLY:
        if (Has(*rule, PIM_RR_HAS_DAY_IN_WEEK))
            status = expansion.Weekly();
        break;
    case PIM_RR_MONTHLY:
        if (Has(*rule, PIM_RR_HAS_DAY_IN_MONTH))
            status = expansion.MonthlyByDay();
        else if (Has(*rule, PIM_RR_HAS_WEEK_IN_MONTH | PIM_RR_HAS_DAY_IN_WEEK))
            status = expansion.MonthlyByWeek();
        break;
    case PIM_RR_YEARLY:
        if (Has(*rule, PIM_RR_HAS_DAY_IN_YEAR))
            status = expansion.YearlyByDay();
        else if (Has(*rule, PIM_RR_HAS_MONTH_IN_YEAR | PIM_RR_HAS_DAY_IN_MONTH))
            status = expansion.YearlyByMonthDay();
        else if (Has(*rule, PIM_RR_HAS_MONTH_IN_YEAR | PIM_RR_HAS_WEEK_IN_MONTH | PIM_RR_HAS_DAY_IN_WEEK))
            status = expansion.YearlyByWeek();
        break;
    default: break;
    }
    if (status != PIM_OK)
        PimDateList_clear(dates);
    return status;
}
