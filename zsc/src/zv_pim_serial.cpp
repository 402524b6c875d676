// vCard 2.1 and vCalendar 1.0 export and import of PIM items. The export
// writes every value of the fields of the row tables (with their attributes
// as types), an event's repeat rule, exception dates and alarm, and the
// categories, in the forms the two formats define; the import collects
// bytes, runs the parser whenever the text may have become complete, and
// fills a new item from what the export writes and other phones write
// (escapes, QUOTED-PRINTABLE, the character sets the platform converts).
#include "zv_pim.h"
#include "zv_pim_serial_parser.h"

#include "km_service.h"
#include "utils/string_util.h"
#include "utils/time_util.h"
#include "zv_system.h"

#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The kind of a row decides three things that must agree: how WriteRow forms the text, how ReadRow
// parses it, and which data type DataTypeOf gives the field. A new kind needs a case in each of
// them, and DataTypeOf would silently treat it as a date.
enum class RowKind {
    Name,     // string array of 5 elements
    Address,  // string array of 7 elements
    String,
    Birthday,   // calendar date, ISO 8601 "YYYY-MM-DD"
    Class,      // CONFIDENTIAL, PRIVATE, PUBLIC
    Status,     // COMPLETED or NEEDS-ACTION
    Priority,   // "%d"
    UtcDate,    // shifted from local time to UTC, with "Z"
    LocalDate,  // as stored
};

// One property of the external format tied to one field of the item. Export and import both run
// through these rows, so a row added here works in both directions.
struct SerialRow {
    const char* property;
    int32_t field;
    RowKind kind;
    bool typed;     // attributes travel as type parameters (HOME, CELL, ...)
    bool multiple;  // every value is written, one line each
};

// The order of the rows is the order of the lines in the exported text.
const SerialRow kContactRows[] = {
    {"N", PIM_CONTACT_NAME, RowKind::Name, false, false},
    {"ADR", PIM_CONTACT_ADDR, RowKind::Address, true, true},
    {"FN", PIM_CONTACT_FORMATTED_NAME, RowKind::String, false, false},
    {"NOTE", PIM_CONTACT_NOTE, RowKind::String, false, true},
    {"EMAIL", PIM_CONTACT_EMAIL, RowKind::String, true, true},
    {"TEL", PIM_CONTACT_TEL, RowKind::String, true, true},
    {"TITLE", PIM_CONTACT_TITLE, RowKind::String, false, true},
    {"URL", PIM_CONTACT_URL, RowKind::String, false, true},
    {"BDAY", PIM_CONTACT_BIRTHDAY, RowKind::Birthday, false, false},
    {"UID", PIM_CONTACT_UID, RowKind::String, false, false},
};

// The due date is kept as stored while the completion date is shifted to UTC, so the two lines of
// one to-do can differ in form: "DUE:20090305T000000" has no "Z".
const SerialRow kTodoRows[] = {
    {"CLASS", PIM_TODO_CLASS, RowKind::Class, false, false},
    {"STATUS", PIM_TODO_COMPLETED, RowKind::Status, false, false},
    {"COMPLETED", PIM_TODO_COMPLETION_DATE, RowKind::UtcDate, false, false},
    {"DUE", PIM_TODO_DUE, RowKind::LocalDate, false, false},
    {"DESCRIPTION", PIM_TODO_NOTE, RowKind::String, false, true},
    {"PRIORITY", PIM_TODO_PRIORITY, RowKind::Priority, false, false},
    {"SUMMARY", PIM_TODO_SUMMARY, RowKind::String, false, false},
    {"UID", PIM_TODO_UID, RowKind::String, false, false},
};

// DTSTART has to stay among these rows: ReadEventExtras takes the start from the finished field to
// complete a repeat rule and to compute the alarm.
const SerialRow kEventRows[] = {
    {"CLASS", PIM_EVENT_CLASS, RowKind::Class, false, false},
    {"DTEND", PIM_EVENT_END, RowKind::UtcDate, false, false},
    {"LOCATION", PIM_EVENT_LOCATION, RowKind::String, false, true},
    {"DESCRIPTION", PIM_EVENT_NOTE, RowKind::String, false, true},
    {"DTSTART", PIM_EVENT_START, RowKind::UtcDate, false, false},
    {"SUMMARY", PIM_EVENT_SUMMARY, RowKind::String, false, false},
    {"UID", PIM_EVENT_UID, RowKind::String, false, false},
};

// Earlier versions wrote a to-do's completion date under this name.
const SerialRow kOldCompletionRow = {"COMPLETION_DATE", PIM_TODO_COMPLETION_DATE, RowKind::UtcDate, false, false};

struct Rows {
    const SerialRow* rows;
    size_t count;
};

// An unknown list type gives a count of 0, so loops over the result do nothing and the null
// pointer is not followed.
Rows RowsOf(int32_t listType)
{
    switch (listType) {
    case PIM_LIST_CONTACT: return {kContactRows, std::size(kContactRows)};
    case PIM_LIST_EVENT: return {kEventRows, std::size(kEventRows)};
    case PIM_LIST_TODO: return {kTodoRows, std::size(kTodoRows)};
    default: return {nullptr, 0};
    }
}

// Indexed by the class value less PIM_CLASS_CONFIDENTIAL in both directions, so the order must
// follow the constants' values.
const char* const kClassNames[] = {"CONFIDENTIAL", "PRIVATE", "PUBLIC"};

// Attribute bits and the vCard type words that carry them.
const struct {
    // Used in both directions: TypedName tests the bits, AttributesOf looks up the words. The
    // words must be upper case, since SameAscii folds only its first argument.
    uint32_t attribute;
    const char* type;
} kTypes[] = {
    {PIM_ATTR_AUTO, "CAR"},      {PIM_ATTR_FAX, "FAX"},     {PIM_ATTR_HOME, "HOME"},
    {PIM_ATTR_MOBILE, "CELL"},   {PIM_ATTR_PAGER, "PAGER"}, {PIM_ATTR_PREFERRED, "PREF"},
    {PIM_ATTR_SMS, "MSG"},       {PIM_ATTR_WORK, "WORK"},   {PIM_ATTR_ASST, "X-ASSISTANT"},
    {PIM_ATTR_OTHER, "X-OTHER"},
};

// Weekdays in vCalendar order with their DAY_IN_WEEK bits.
const struct {
    // The order counts too: RuleFrom indexes this table with a day number modulo 7 to find the
    // weekday of the start.
    const char* name;
    int32_t bit;
} kWeekdays[] = {
    {"SU", PIM_RR_SUNDAY},   {"MO", PIM_RR_MONDAY}, {"TU", PIM_RR_TUESDAY},  {"WE", PIM_RR_WEDNESDAY},
    {"TH", PIM_RR_THURSDAY}, {"FR", PIM_RR_FRIDAY}, {"SA", PIM_RR_SATURDAY},
};

// Meant for Name and Address only; any other kind would be given the address size.
int32_t ElementsOf(RowKind kind)
{
    return kind == RowKind::Name ? PIM_NAME_SIZE : PIM_ADDR_SIZE;
}

int32_t DataTypeOf(RowKind kind)
{
    // The default covers the three date kinds Birthday, UtcDate and LocalDate, which share one
    // data type and differ only in their text.
    switch (kind) {
    case RowKind::Name:
    case RowKind::Address: return PIM_TYPE_STRING_ARRAY;
    case RowKind::String: return PIM_TYPE_STRING;
    case RowKind::Class:
    case RowKind::Priority: return PIM_TYPE_INT;
    case RowKind::Status: return PIM_TYPE_BOOLEAN;
    default: return PIM_TYPE_DATE_FIELDS;
    }
}

// The comparison is exact, case included, and goes by the given length, so `chars` needs no
// terminator. Null characters or a negative length match nothing.
bool SameText(const WCHAR* chars, int32_t length, const char16_t* expected)
{
    size_t size = std::char_traits<char16_t>::length(expected);
    return chars && length >= 0 && static_cast<size_t>(length) == size &&
           std::char_traits<char16_t>::compare(chars, expected, size) == 0;
}

// Only `a` is folded, so `b` must be given in upper case: "home" equals "HOME", but nothing equals
// a `b` with lower-case letters. The final test demands that both ended together, so "HOM" and
// "HOMES" fail.
bool SameAscii(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        if (x != b[i])
            return false;
    }
    return i == a.size() && !b[i];
}

// Seconds of a calendar date and time counted from day number 0; only
// differences of these are used.
int64_t SecondsOf(const PimDateFields& date)
{
    // The stored month counts from 0 and the day number function takes it from 1. The sum is done
    // in 64 bits because the seconds of a day number soon exceed an int.
    return static_cast<int64_t>(PimDate_dayNumber(date.year, date.month + 1, date.day)) * 86400 + date.hour * 3600 +
           date.minute * 60 + date.second;
}

PimDateFields DateOfSeconds(int64_t seconds)
{
    int64_t day = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division rounds toward zero, so a negative count leaves a negative rest. -1 gives day 0 and
    // rest -1, which becomes day -1 and 86399, that is 23:59:59 of the day before.
    if (rest < 0) {
        rest += 86400;
        --day;
    }
    int32_t year = 0, month = 0, dayOfMonth = 0;
    PimDate_fromDayNumber(day, &year, &month, &dayOfMonth);
    PimDateFields date{};
    date.year = year;
    date.month = static_cast<uint8_t>(month - 1);
    date.day = static_cast<uint8_t>(dayOfMonth);
    date.hour = static_cast<uint8_t>(rest / 3600);
    date.minute = static_cast<uint8_t>(rest / 60 % 60);
    date.second = static_cast<uint8_t>(rest % 60);
    return date;
}

// ---- Export --------------------------------------------------------------------

std::string Utf8(const PimString* text)
{
    std::string out;
    // Missing array elements are stored as null characters with length -1, and they come out as
    // empty text here.
    if (text && text->chars && text->length > 0)
        StringUtil::WStringToUtf8(std::u16string(text->chars, text->length), out);
    return out;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A line's values and how they must be written. Components are separated
// by ';' (N, ADR, CATEGORIES, EXDATE); a single value is one component.
struct LineValue {
    // A compound value may have a single component and still be compound; the flag, not the count,
    // decides whether ';' and '\' are escaped.
    std::vector<std::string> components;
    bool compound;
};

// QUOTED-PRINTABLE is needed for what a plain value cannot carry: line
// breaks, blanks at either end (readers trim them), and in a single value
// ';' and '\' (a compound value escapes those instead).
bool NeedsEncoding(const LineValue& value)
{
    // One component that needs encoding is enough to encode the whole value, since the encoding is
    // declared once for the line.
    for (const std::string& text : value.components) {
        if (text.find_first_of("\r\n") != std::string::npos)
            return true;
        if (!text.empty() && (IsBlank(text.front()) || IsBlank(text.back())))
            return true;
        if (!value.compound && text.find_first_of(";\\") != std::string::npos)
            return true;
    }
    return false;
}

// Asks about the bytes before any encoding. QuotedPrintable turns them into pure ASCII, yet the
// reader still has to know their character set.
bool NonAscii(const LineValue& value)
{
    for (const std::string& text : value.components)
        for (char c : text)
            if (static_cast<unsigned char>(c) >= 0x80)
                return true;
    return false;
}

// QUOTED-PRINTABLE of one component: bytes outside printable ASCII, '=',
// ';' (a literal one is "=3B", a raw one separates) and '\' as "=XX", blanks
// at either end too.
std::string QuotedPrintable(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The unsigned conversion is needed for the comparisons: as a signed char a UTF-8 byte
        // such as 0xC3 would be negative and would be formatted with more than two digits.
        auto byte = static_cast<unsigned char>(text[i]);
        bool edge = i == 0 || i + 1 == text.size();
        // " a=b" becomes "=20a=3Db", while blanks between other characters stay as they are. CR
        // and LF fall under the control bytes and become "=0D" and "=0A".
        if (byte < 0x20 || byte >= 0x7F || byte == '=' || byte == ';' || byte == '\\' ||
            (edge && IsBlank(text[i]))) {
            char code[4];
            std::snprintf(code, sizeof code, "=%02X", byte);
            out += code;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

// vCard's escapes of a compound component: "\;" and "\\".
std::string Escaped(const std::string& text)
{
    std::string out;
    // Going byte by byte cannot break a UTF-8 character, because all bytes of a multi-byte one are
    // 0x80 or above and so never equal ';' or '\'.
    for (char c : text) {
        if (c == ';' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// Soft line breaks keep encoded lines under 76 characters; they never split
// an "=XX".
std::string SoftBroken(const std::string& line)
{
    // 74 characters and the '=' of the soft break make 75.
    constexpr size_t kMost = 74;
    std::string out;
    size_t width = 0;
    for (size_t i = 0; i < line.size();) {
        // Every '=' in the text must begin an "=XX", which holds because QuotedPrintable encodes a
        // literal one. At width 73 an "=3B" would reach 76, so the break goes in front of it.
        size_t piece = line[i] == '=' ? 3 : 1;
        if (width + piece > kMost) {
            out += "=\r\n";
            width = 0;
        }
        out.append(line, i, piece);
        width += piece;
        i += piece;
    }
    return out;
}

// Writes one property line. A name with the parts "Doe" and "Ann" gives "N:Doe;Ann;;;". If a part
// holds a line break, the line is marked as QUOTED-PRINTABLE and each part is encoded by itself,
// so the separating ';' stay raw.
void Line(std::string& out, const std::string& name, const LineValue& value)
{
    const bool encoded = NeedsEncoding(value);
    std::string head = name;
    // The character set and the encoding are independent: "Zoë" goes out as raw UTF-8 with only
    // the CHARSET parameter, and "a;b" as a single value is encoded without one.
    if (NonAscii(value))
        head += ";CHARSET=UTF-8";
    if (encoded)
        head += ";ENCODING=QUOTED-PRINTABLE";
    head += ':';
    std::string text;
    for (size_t i = 0; i < value.components.size(); ++i) {
        if (i)
            text += ';';
        const std::string& component = value.components[i];
        text += encoded ? QuotedPrintable(component) : value.compound ? Escaped(component) : component;
    }
    out += head;
    // The breaks are put in after the components are joined, so the width also counts the
    // separators.
    out += encoded ? SoftBroken(text) : text;
    out += "\r\n";
}

// The value is one component and not compound, so a ';' in it is data: "a;b" is written as "a=3Bb"
// under QUOTED-PRINTABLE.
void Line(std::string& out, const std::string& name, const std::string& single)
{
    Line(out, name, LineValue{{single}, false});
}

std::string TypedName(const char* property, uint32_t attributes)
{
    // The words follow the order of kTypes: HOME and MOBILE give "TEL;HOME;CELL". Bits without a
    // table entry are left out.
    std::string name = property;
    for (const auto& type : kTypes)
        if (attributes & type.attribute) {
            name += ';';
            name += type.type;
        }
    return name;
}

std::string DateText(const SYSTEMTIME& time, bool utc)
{
    // Six WORDs of at most five digits, 'T', 'Z' and the terminator need 33 bytes, so even field
    // values out of range fit.
    char text[48];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d%s", time.wYear, time.wMonth, time.wDay, time.wHour,
                  time.wMinute, time.wSecond, utc ? "Z" : "");
    return text;
}

// PimDateFields counts months from 0 and SYSTEMTIME from 1. FromSystemTime is the inverse, and
// both must change together. The day of the week stays 0.
SYSTEMTIME ToSystemTime(const PimDateFields& date)
{
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(date.year);
    time.wMonth = static_cast<WORD>(date.month + 1);
    time.wDay = date.day;
    time.wHour = date.hour;
    time.wMinute = date.minute;
    time.wSecond = date.second;
    time.wMilliseconds = date.milliseconds;
    return time;
}

// A local date in UTC with "Z"; as stored when it cannot be shifted.
std::string UtcText(const PimDateFields& date)
{
    SYSTEMTIME local = ToSystemTime(date);
    SYSTEMTIME utc{};
    if (TimeUtil::LocalToUtcSystemTime(&local, &utc))
        return DateText(utc, true);
    // The missing "Z" marks the text as local time, so ParseDateTime reads it back without a
    // shift.
    return DateText(local, false);
}

void WriteRow(std::string& out, PimItem* item, const SerialRow& row)
{
    // The values are asked for by rising index until the getter refuses one, which is also how an
    // absent field writes nothing. In the switch, `return` ends the row while `break` only goes on
    // to the next value.
    for (int32_t index = 0;; ++index) {
        if (index > 0 && !row.multiple)
            return;
        uint32_t attributes = 0;
        // A typed row builds its name later from the attributes, which are known only after the
        // getter has delivered the value.
        const std::string name = row.typed ? std::string() : row.property;
        switch (row.kind) {
        case RowKind::Name:
        case RowKind::Address: {
            const PimStringArray* array = nullptr;
            if (PimItem_getStringArrayValue(item, row.field, index, &attributes, &array) != PIM_OK)
                return;
            LineValue value{{}, true};
            bool any = false;
            for (int32_t i = 0; i < ElementsOf(row.kind); ++i) {
                // The line always has the full number of components, because the reader tells them
                // apart by position. A shorter array is filled up with empty ones and surplus
                // elements are not written.
                value.components.push_back(i < array->count ? Utf8(array->entries[i]) : std::string());
                any = any || !value.components.back().empty();
            }
            // An array of nothing but empty elements would give a bare ";;;;", so no line is
            // written for it.
            if (any)
                Line(out, row.typed ? TypedName(row.property, attributes) : name, value);
            break;
        }
        case RowKind::String: {
            const PimString* text = nullptr;
            if (PimItem_getStringValue(item, row.field, index, &attributes, &text) != PIM_OK)
                return;
            std::string value = Utf8(text);
            if (!value.empty())
                Line(out, row.typed ? TypedName(row.property, attributes) : name, value);
            break;
        }
        case RowKind::Birthday: {
            PimDateFields date{};
            if (PimItem_getDateFieldsValue(item, row.field, index, &attributes, &date) != PIM_OK)
                return;
            char text[40];
            // The month is stored from 0, so a stored month 1 and day 29 in 1980 give
            // "1980-02-29".
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(date.year), date.month + 1,
                          date.day);
            Line(out, name, text);
            break;
        }
        case RowKind::Class: {
            int32_t value = 0;
            if (PimItem_getIntValue(item, row.field, index, &attributes, &value) != PIM_OK)
                return;
            // The range test guards the table index below; a class outside it writes no line.
            if (value >= PIM_CLASS_CONFIDENTIAL && value <= PIM_CLASS_PUBLIC)
                Line(out, name, kClassNames[value - PIM_CLASS_CONFIDENTIAL]);
            break;
        }
        case RowKind::Status: {
            int32_t value = 0;
            if (PimItem_getBooleanValue(item, row.field, index, &attributes, &value) != PIM_OK)
                return;
            Line(out, name, value ? "COMPLETED" : "NEEDS-ACTION");
            break;
        }
        case RowKind::Priority: {
            int32_t value = 0;
            if (PimItem_getIntValue(item, row.field, index, &attributes, &value) != PIM_OK)
                return;
            Line(out, name, std::to_string(value));
            break;
        }
        case RowKind::UtcDate:
        case RowKind::LocalDate: {
            PimDateFields date{};
            if (PimItem_getDateFieldsValue(item, row.field, index, &attributes, &date) != PIM_OK)
                return;
            // Only UtcDate shifts the time. A LocalDate is printed with its stored numbers and
            // without "Z".
            Line(out, name, row.kind == RowKind::UtcDate ? UtcText(date) : DateText(ToSystemTime(date), false));
            break;
        }
        }
    }
}

void WriteCategories(std::string& out, const PimItem* item)
{
    LineValue value{{}, true};
    for (int32_t i = 0; i < item->categories.count; ++i)
        value.components.push_back(Utf8(item->categories.entries[i]));
    // An item without categories gets no line at all, rather than an empty one.
    if (!value.components.empty())
        Line(out, "CATEGORIES", value);
}

// A repeat rule in vCalendar 1.0's syntax: "D2 #5", "W1 MO TH #10",
// "MP1 1+ MO 1- MO #0", "MD1 15 20081231T000000Z", "YM1 3 6 #0", "YD1 60 #3".
// Without COUNT or END the rule runs for ever ("#0": vCalendar's default
// would be two occurrences). vCalendar has no yearly rule by week of the
// month: one in the start's month alone is the monthly one of every twelfth
// month ("MP12 2+ FR"), which gives the same dates; `startMonth` counts
// from 0, -1 when the event has no start.
std::string RuleText(const PimRepeatRule& rule, int32_t startMonth)
{
    // A member of the rule counts only when its flag is set, so each one is read behind this test.
    auto has = [&](uint32_t flag) { return (rule.flags & flag) != 0; };
    // A missing frequency means daily and a missing interval means 1. RuleFrom leaves an interval
    // of 1 unset to match.
    const int32_t frequency = has(PIM_RR_HAS_FREQUENCY) ? rule.frequency : PIM_RR_DAILY;
    const int32_t interval = has(PIM_RR_HAS_INTERVAL) ? rule.interval : 1;
    auto weekdays = [&] {
        std::string text;
        // Each name brings its own leading blank, so the result can be put directly behind the
        // interval: Monday and Thursday give " MO TH".
        if (has(PIM_RR_HAS_DAY_IN_WEEK))
            for (const auto& weekday : kWeekdays)
                if (rule.dayInWeek & weekday.bit)
                    text += std::string(" ") + weekday.name;
        return text;
    };
    // Every selected week with every selected weekday.
    auto positions = [&] {
        std::string text;
        // The low five bits count weeks from the start of the month and the next five from its
        // end. Bit 0 gives "1+", and bit 5 gives 5 % 5 + 1 = 1 with '-', so "1-", the last week.
        for (int bit = 0; bit < 10; ++bit)
            if (rule.weekInMonth & (PIM_RR_FIRST << bit))
                text += " " + std::to_string(bit % 5 + 1) + (bit < 5 ? "+" : "-") + weekdays();
        return text;
    };
    // "MP" needs both parts: a week without a weekday, or the reverse, names no date in the month.
    const bool byWeek = has(PIM_RR_HAS_WEEK_IN_MONTH) && has(PIM_RR_HAS_DAY_IN_WEEK);
    std::string text;
    switch (frequency) {
    case PIM_RR_WEEKLY: text = "W" + std::to_string(interval) + weekdays(); break;
    case PIM_RR_MONTHLY:
        // A day of the month takes precedence over a week position. With neither, "MD1" stands
        // without a day, and RuleFrom then takes the day of the start.
        if (has(PIM_RR_HAS_DAY_IN_MONTH)) {
            text = "MD" + std::to_string(interval) + " " + std::to_string(rule.dayInMonth);
        } else if (byWeek) {
            text = "MP" + std::to_string(interval) + positions();
        } else {
            text = "MD" + std::to_string(interval);
        }
        break;
    case PIM_RR_YEARLY:
        if (has(PIM_RR_HAS_DAY_IN_YEAR)) {
            // The month must be the start's month and no other, since "MP12" counts its steps from
            // the start. The bound on the interval keeps the product below from overflowing.
            text = "YD" + std::to_string(interval) + " " + std::to_string(rule.dayInYear);
        } else if (byWeek && !has(PIM_RR_HAS_DAY_IN_MONTH) && startMonth >= 0 && has(PIM_RR_HAS_MONTH_IN_YEAR) &&
                   rule.monthInYear == (PIM_RR_JANUARY << startMonth) && interval <= INT32_MAX / 12) {
            // Every second year becomes "MP24". When read back by RuleFrom this is a monthly rule
            // with interval 24, not a yearly one.
            text = "MP" + std::to_string(interval * 12) + positions();
        } else {
            text = "YM" + std::to_string(interval);
            // Months are written from 1, so the bits of March and June give " 3 6". Without the
            // flag the list stays empty and the reader falls back on the start's month.
            if (has(PIM_RR_HAS_MONTH_IN_YEAR))
                for (int month = 0; month < 12; ++month)
                    if (rule.monthInYear & (PIM_RR_JANUARY << month))
                        text += " " + std::to_string(month + 1);
        }
        break;
    // Takes daily rules and every frequency not listed above.
    default: text = "D" + std::to_string(interval); break;
    }
    // A count goes before an end date when both are set, because only one of them is written.
    if (has(PIM_RR_HAS_COUNT))
        text += " #" + std::to_string(rule.count);
    else if (has(PIM_RR_HAS_END))
        text += " " + UtcText(rule.end);
    else
        text += " #0";
    return text;
}

// RRULE, EXDATE and DALARM of an event; the alarm is the start less the
// ALARM seconds, so it needs a start.
void WriteEventExtras(std::string& out, PimItem* item)
{
    uint32_t attributes = 0;
    PimDateFields start{};
    // The start is read once for both uses below: its month shapes a yearly rule, and its time is
    // the base of the alarm.
    const bool hasStart = PimItem_getDateFieldsValue(item, PIM_EVENT_START, 0, &attributes, &start) == PIM_OK;
    if (const PimRepeatRule* rule = PimItem_getRepeatRule(item)) {
        Line(out, "RRULE", RuleText(*rule, hasStart ? start.month : -1));
        // Exception dates belong to the rule, so an event without a rule writes none.
        LineValue dates{{}, true};
        for (int32_t i = 0; i < rule->exceptDates.count; ++i)
            dates.components.push_back(UtcText(*static_cast<const PimDateFields*>(rule->exceptDates.entries[i])));
        if (!dates.components.empty())
            Line(out, "EXDATE", dates);
    }
    int32_t alarm = 0;
    // The subtraction is done in local time and the result is then shifted to UTC. A start at
    // 00:10 with an alarm of 900 seconds gives 23:55 of the day before.
    if (hasStart && PimItem_getIntValue(item, PIM_EVENT_ALARM, 0, &attributes, &alarm) == PIM_OK)
        Line(out, "DALARM", UtcText(DateOfSeconds(SecondsOf(start) - alarm)));
}

// ---- Import --------------------------------------------------------------------

constexpr int32_t kFirstCapacity = 2048;
// Reached from the first capacity by three doublings: 4096, 8192, 16384. A text that needs more is
// refused.
constexpr int32_t kMostCapacity = 16384;

// State of a running import. A null `buffer` means that none is open, and a null `parsed` that no
// complete object has been read yet. Both pointers are owned here and released by
// ZvPIMSerialClose.
struct ImportState {
    char* buffer;
    int32_t capacity;
    int32_t length;
    SerialObject* parsed;
};

}  // namespace

// Shared by the Open, PutByte, GetItems and Close calls, which pass no handle among them. Opening
// again therefore discards the bytes and the object of the import before.
ZV_VMBSS(ImportState, g_import);

namespace {

// Compares the end of the collected bytes without regard to ASCII case. The suffix must be upper
// case, since only the buffer's side is folded.
bool EndsWith(const char* suffix)
{
    int32_t size = static_cast<int32_t>(std::strlen(suffix));
    // Without this test the tail would begin in front of the buffer. The bytes carry no
    // terminator, so everything goes by length.
    if (g_import.length < size)
        return false;
    const char* tail = g_import.buffer + g_import.length - size;
    for (int32_t i = 0; i < size; ++i) {
        char c = tail[i] >= 'a' && tail[i] <= 'z' ? static_cast<char>(tail[i] - 32) : tail[i];
        if (c != suffix[i])
            return false;
    }
    return true;
}

// The parser widens every byte to one unit (LF and CR to the line
// separators); narrowing gives the bytes back, still escaped.
std::string BytesOf(const SerialObject* value)
{
    std::string bytes;
    // An absent property and one without wide text both read as empty, so callers can pass the
    // result of a lookup unchecked.
    if (!value || value->kind != SERIAL_VALUE_WIDE)
        return bytes;
    for (int32_t i = 0; i < value->length; ++i) {
        // The two separators have to be recognized before the narrowing, which would otherwise
        // keep only their low bytes 0x28 and 0x29.
        char16_t unit = value->value.wide[i];
        bytes += unit == u'\u2028' ? '\n' : unit == u'\u2029' ? '\r' : static_cast<char>(unit & 0xFF);
    }
    return bytes;
}

// Undoes "\;" and "\\"; any other backslash is data.
std::string Unescaped(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Skipping the backslash lets the next character be copied without being looked at as an
        // escape again. "a\;b" gives "a;b", "C:\dir" stays whole, and so does a backslash at the
        // very end.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == ';' || text[i + 1] == '\\'))
            ++i;
        out += text[i];
    }
    return out;
}

// The components of a list value, split at its unescaped ';' and unescaped.
std::vector<std::string> Components(const std::string& text)
{
    // There is always at least one component, so empty text gives one empty string and "a;;b"
    // gives "a", "" and "b".
    std::vector<std::string> out(1);
    for (size_t i = 0; i < text.size(); ++i) {
        // Splitting and unescaping must happen in the same pass. If the escapes were undone first,
        // the ';' of "a\;b" could no longer be told from a separator.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == ';' || text[i + 1] == '\\')) {
            out.back() += text[++i];
        } else if (text[i] == ';') {
            out.emplace_back();
        } else {
            out.back() += text[i];
        }
    }
    return out;
}

std::string CharsetOf(const SerialObject* property)
{
    const SerialObject* charset = SerialObject_findProperty(property, "CHARSET");
    // A missing CHARSET gives an empty name, which matches none of the names in TextIn and so
    // leads to UTF-8.
    return charset && charset->kind == SERIAL_VALUE_NARROW ? std::string(charset->value.narrow, charset->length)
                                                           : std::string();
}

std::u16string Decoded(const std::string& bytes, UINT codePage)
{
    if (bytes.empty())
        return std::u16string();
    const int size = static_cast<int>(bytes.size());
    // With this flag malformed UTF-8 makes the conversion fail and the result empty, which is the
    // sign TextIn uses to try Windows-1252. Without it the bad bytes would be replaced or dropped
    // and the second try would not happen.
    const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    // The first call only measures. The size is passed explicitly, so no terminator is needed or
    // counted.
    int count = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
    if (count <= 0)
        return std::u16string();
    std::u16string out(static_cast<size_t>(count), u'\0');
    MultiByteToWideChar(codePage, flags, bytes.data(), size, out.data(), count);
    return out;
}

// Text of unescaped bytes in the property's character set: UTF-8 unless
// CHARSET names ISO-8859-1 / US-ASCII (each byte its own code point) or
// Windows-1252. Bytes that are not UTF-8 where UTF-8 was assumed are read as
// Windows-1252, as phones that leave CHARSET out mostly mean.
std::u16string TextIn(const std::string& bytes, const std::string& charset)
{
    if (SameAscii(charset, "ISO-8859-1") || SameAscii(charset, "ISO8859-1") || SameAscii(charset, "LATIN1") ||
        SameAscii(charset, "US-ASCII") || SameAscii(charset, "ASCII")) {
        std::u16string out;
        // The byte goes through unsigned char so that 0xE9 becomes U+00E9; a signed one would be
        // extended to U+FFE9.
        for (char c : bytes)
            out += static_cast<char16_t>(static_cast<unsigned char>(c));
        return out;
    }
    if (SameAscii(charset, "WINDOWS-1252") || SameAscii(charset, "CP1252"))
        return Decoded(bytes, 1252);
    // Empty input leaves here, so an empty result of the UTF-8 conversion below can only mean that
    // it failed.
    if (bytes.empty())
        return std::u16string();
    std::u16string text = Decoded(bytes, CP_UTF8);
    // A lone byte 0xE9 is no valid UTF-8 and is read as U+00E9 from Windows-1252. This also
    // applies when CHARSET names UTF-8 or a set not known here.
    return text.empty() ? Decoded(bytes, 1252) : text;
}

std::u16string TextOf(const SerialObject* value, const std::string& charset)
{
    // The escapes are undone on the bytes, before the conversion to characters.
    return TextIn(Unescaped(BytesOf(value)), charset);
}

// For keywords, dates and rules, which need no character set. A byte outside ASCII becomes '?',
// which none of them contains, so such text is not recognized instead of being misread.
std::string AsciiOf(const SerialObject* property)
{
    std::string bytes = Unescaped(BytesOf(property));
    std::string ascii;
    for (char c : bytes)
        ascii += static_cast<unsigned char>(c) < 0x80 ? c : '?';
    // Readers trim what plain values may carry around a keyword or date.
    size_t first = ascii.find_first_not_of(" \t");
    size_t last = ascii.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : ascii.substr(first, last - first + 1);
}

// Nine digits at most, the most an int holds: the one bound of every number read.
bool Digits(const std::string& text, size_t at, size_t count, int* value)
{
    // On failure `*value` may hold 0 or the digits read so far, so callers must use it only after
    // a true result.
    if (count == 0 || count > 9 || at + count > text.size())
        return false;
    *value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        *value = *value * 10 + (text[i] - '0');
    }
    return true;
}

bool ValidDay(int year, int month, int day)
{
    // Months and days count from 1 here. The month is tested before the month length is asked for,
    // so that function sees only 1 to 12.
    return month >= 1 && month <= 12 && day >= 1 && day <= PimDate_monthLength(year, month);
}

// Brings the month back to counting from 0. The year and the time are taken as they are.
PimDateFields FromSystemTime(const SYSTEMTIME& time)
{
    PimDateFields date{};
    date.year = time.wYear;
    date.month = static_cast<uint8_t>(time.wMonth - 1);
    date.day = static_cast<uint8_t>(time.wDay);
    date.hour = static_cast<uint8_t>(time.wHour);
    date.minute = static_cast<uint8_t>(time.wMinute);
    date.second = static_cast<uint8_t>(time.wSecond);
    date.milliseconds = time.wMilliseconds;
    return date;
}

// "YYYYMMDDTHHMMSS", with "Z" a UTC time that is shifted to local time, or
// a date "YYYYMMDD" (midnight).
bool ParseDateTime(const std::string& text, PimDateFields* date)
{
    SYSTEMTIME time{};
    int year, month, day, hour = 0, minute = 0, second = 0;
    // The length selects the form: 8 is a bare date, 15 a local time, 16 with a final 'Z' a UTC
    // time. In "20090305T140000Z" the 'T' is at index 8, the hour at 9 and the 'Z' at 15.
    bool utc = text.size() == 16 && text[15] == 'Z';
    bool dateOnly = text.size() == 8;
    if ((!dateOnly && text.size() != 15 && !utc) || !Digits(text, 0, 4, &year) || !Digits(text, 4, 2, &month) ||
        !Digits(text, 6, 2, &day) || !ValidDay(year, month, day))
        return false;
    // For a bare date the time parts keep their initial 0. A second of 60 is refused.
    if (!dateOnly && (text[8] != 'T' || !Digits(text, 9, 2, &hour) || !Digits(text, 11, 2, &minute) ||
                      !Digits(text, 13, 2, &second) || hour > 23 || minute > 59 || second > 59))
        return false;
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    time.wHour = static_cast<WORD>(hour);
    time.wMinute = static_cast<WORD>(minute);
    time.wSecond = static_cast<WORD>(second);
    if (utc) {
        SYSTEMTIME local{};
        // A time that cannot be shifted is refused rather than taken over as local. `*date` is
        // written only on success, so the caller's value survives a failure.
        if (!TimeUtil::UtcToLocalSystemTime(&time, &local))
            return false;
        time = local;
    }
    *date = FromSystemTime(time);
    return true;
}

// ISO 8601 "YYYY-MM-DD" (a time after it is ignored), "YYYYMMDD", or
// "Y-M-D" as earlier versions wrote it.
bool ParseBirthday(std::string text, PimDateFields* date)
{
    // The text is taken by value because it is cut here: "1980-02-29T00:00:00Z" goes on as
    // "1980-02-29".
    size_t time = text.find('T');
    if (time != std::string::npos)
        text.resize(time);
    int year = 0, month = 0, day = 0;
    size_t first = text.find('-');
    size_t second = first == std::string::npos ? std::string::npos : text.find('-', first + 1);
    // Two hyphens mean the separated form, with one to four digits for the year and one or two for
    // the rest. "1980-2-9" has its hyphens at 4 and 6, which gives 1980, 2 and 9; the last two are
    // then checked as a month and a day.
    if (second != std::string::npos) {
        if (first == 0 || first > 4 || second - first - 1 < 1 || second - first - 1 > 2 ||
            text.size() - second - 1 < 1 || text.size() - second - 1 > 2 || !Digits(text, 0, first, &year) ||
            !Digits(text, first + 1, second - first - 1, &month) ||
            !Digits(text, second + 1, text.size() - second - 1, &day))
            return false;
    } else if (text.size() != 8 || !Digits(text, 0, 4, &year) || !Digits(text, 4, 2, &month) ||
               !Digits(text, 6, 2, &day)) {
        return false;
    }
    if (!ValidDay(year, month, day))
        return false;
    *date = PimDateFields{};
    // The time members stay 0, and the month goes from 1-based text to the 0-based field.
    date->year = year;
    date->month = static_cast<uint8_t>(month - 1);
    date->day = static_cast<uint8_t>(day);
    return true;
}

// The names under which the parsed property holds its parts. Entry i becomes element i of the
// item's string array, so the order and the length of both lists are tied to ElementsOf.
const char* const kNameElements[] = {"F", "G", "ADDN", "NPRE", "NSUF"};
const char* const kAddressElements[] = {"BOX", "EXT ADD", "STREET", "L", "R", "PC", "C"};

// The attribute bits of a property's type parameters: bare words
// ("TEL;HOME;CELL") and TYPE lists ("TEL;TYPE=HOME,CELL").
uint32_t AttributesOf(const SerialObject* property)
{
    uint32_t attributes = 0;
    auto add = [&](const std::string& word) {
        // Words that kTypes does not have set no bit and are otherwise ignored.
        for (const auto& type : kTypes)
            if (SameAscii(word, type.type))
                attributes |= type.attribute;
    };
    for (const SerialObject* sub = SerialObject_firstProperty(property); sub;
         sub = SerialObject_nextProperty(property, sub)) {
        if (sub->kind == SERIAL_VALUE_NONE) {
            add(sub->name);
        } else if (sub->kind == SERIAL_VALUE_NARROW && SameAscii(sub->name, "TYPE")) {
            std::string list(sub->value.narrow, sub->length);
            size_t begin = 0;
            // Adds every word that a comma follows; the last one, or the only one, is added after
            // the loop.
            for (size_t comma; (comma = list.find(',', begin)) != std::string::npos; begin = comma + 1)
                add(list.substr(begin, comma - begin));
            add(list.substr(begin));
        }
    }
    return attributes;
}

// Adds the row's field with the property's value. Values the model refuses
// and texts that are no value of the row are dropped; only exhausted memory
// fails the import.
int32_t ReadRow(PimItem* item, const SerialRow& row, const SerialObject* property)
{
    int32_t status = PIM_OK;
    // The field is added only when a usable value is at hand, so a dropped text leaves no empty
    // field behind. A second value of the same row finds the field already there.
    auto field = [&] {
        if (!PimItem_findField(item, row.field))
            status = PimItem_addField(item, row.field, DataTypeOf(row.kind), nullptr);
        return status == PIM_OK;
    };
    // Any refusal by the model other than exhausted memory counts as success, so one unusable
    // value does not cost the whole item.
    auto keep = [&](int32_t added) { return added == PIM_NO_MEMORY ? PIM_NO_MEMORY : PIM_OK; };
    const uint32_t attributes = row.typed ? AttributesOf(property) : 0;
    const std::string charset = CharsetOf(property);
    switch (row.kind) {
    case RowKind::Name:
    case RowKind::Address: {
        const char* const* names = row.kind == RowKind::Name ? kNameElements : kAddressElements;
        PimStringArray array{};
        // Seven is the larger of the two element counts. `entries` points into `texts`, and
        // `pointers` into `entries`, so all three must live until the value has been added.
        std::u16string texts[7];
        PimString entries[7];
        PimString* pointers[7];
        bool any = false;
        for (int32_t i = 0; i < ElementsOf(row.kind); ++i) {
            texts[i] = TextOf(SerialObject_findProperty(property, names[i]), charset);
            any = any || !texts[i].empty();
            // An empty part is passed as null with length -1, which marks a missing element; Utf8
            // turns it into empty text again on export.
            entries[i] = texts[i].empty() ? PimString{nullptr, -1}
                                          : PimString{texts[i].data(), static_cast<int32_t>(texts[i].size())};
            pointers[i] = &entries[i];
        }
        if (!any)
            return PIM_OK;
        array.count = ElementsOf(row.kind);
        array.entries = pointers;
        return field() ? keep(PimItem_addStringArrayValue(item, row.field, attributes, &array)) : status;
    }
    case RowKind::String: {
        std::u16string text = TextOf(property, charset);
        if (text.empty())
            return PIM_OK;
        PimString value{text.data(), static_cast<int32_t>(text.size())};
        return field() ? keep(PimItem_addStringValue(item, row.field, attributes, &value)) : status;
    }
    case RowKind::Birthday:
    case RowKind::UtcDate:
    case RowKind::LocalDate: {
        PimDateFields date{};
        std::string text = AsciiOf(property);
        // Text that is no date is left out without an error.
        if (!(row.kind == RowKind::Birthday ? ParseBirthday(text, &date) : ParseDateTime(text, &date)))
            return PIM_OK;
        return field() ? keep(PimItem_addDateFieldsValue(item, row.field, 0, &date)) : status;
    }
    case RowKind::Class: {
        std::string text = AsciiOf(property);
        // The position in kClassNames gives the class value, the reverse of the lookup in
        // WriteRow. A word outside the table falls through and is ignored.
        for (int32_t i = 0; i < 3; ++i)
            if (SameAscii(text, kClassNames[i]))
                return field() ? keep(PimItem_addIntValue(item, row.field, 0, PIM_CLASS_CONFIDENTIAL + i)) : status;
        return PIM_OK;
    }
    case RowKind::Status: {
        std::string text = AsciiOf(property);
        // Other status words are dropped and not read as "not completed".
        if (!SameAscii(text, "COMPLETED") && !SameAscii(text, "NEEDS-ACTION"))
            return PIM_OK;
        return field() ? keep(PimItem_addBooleanValue(item, row.field, 0, SameAscii(text, "COMPLETED"))) : status;
    }
    case RowKind::Priority: {
        std::string text = AsciiOf(property);
        int value = 0;
        // At most two digits are accepted, so "0" to "99" pass, while a sign or a longer number
        // drops the value.
        if (text.empty() || text.size() > 2 || !Digits(text, 0, text.size(), &value))
            return PIM_OK;
        return field() ? keep(PimItem_addIntValue(item, row.field, 0, value)) : status;
    }
    }
    return PIM_OK;
}

// Reads every property of the row's name (the first only for single rows).
int32_t ReadRows(PimItem* item, const SerialObject* object, const SerialRow& row)
{
    for (const SerialObject* property = SerialObject_firstProperty(object); property;
         property = SerialObject_nextProperty(object, property)) {
        if (!SameAscii(property->name, row.property))
            continue;
        if (int32_t status = ReadRow(item, row, property); status != PIM_OK)
            return status;
        // A single row ends only once a value has really been stored. If the first property of the
        // name was unusable, the next one gets its chance.
        if (!row.multiple && PimItem_findField(item, row.field) && PimItem_findField(item, row.field)->valueCount)
            return PIM_OK;
    }
    return PIM_OK;
}

int32_t ReadCategories(PimItem* item, const SerialObject* object)
{
    const SerialObject* property = SerialObject_findProperty(object, "CATEGORIES");
    if (!property)
        return PIM_OK;
    const std::string charset = CharsetOf(property);
    std::string bytes = BytesOf(property);
    // vCard writers separate categories with ',' as often as with ';'.
    for (const std::string& listed : Components(bytes)) {
        size_t begin = 0;
        for (;;) {
            size_t comma = listed.find(',', begin);
            // Without a further comma the count is so large that substr stops at the end of the
            // string. "Work,Home;Trips" arrives as two components and gives three categories.
            std::u16string name = TextIn(listed.substr(begin, comma - begin), charset);
            // Empty names, as between two commas, are skipped. Only exhausted memory ends the
            // loop; other refusals are passed over.
            if (!name.empty() &&
                PimItem_addCategory(item, name.data(), static_cast<int32_t>(name.size())) == PIM_NO_MEMORY)
                return PIM_NO_MEMORY;
            if (comma == std::string::npos)
                break;
            begin = comma + 1;
        }
    }
    return PIM_OK;
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find_first_of(" \t", begin);
        if (end == std::string::npos)
            end = text.size();
        // Several blanks in a row, or blanks at the start, would give empty words; they are left
        // out, so the first word is always real text.
        if (end > begin)
            words.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return words;
}

// A vCalendar 1.0 rule ("W1 MO TH #10") as a repeat rule; fields the rule
// leaves to the start (the weekday of a weekly rule, the day of a monthly
// or yearly one) are taken from it. Null when the text is no rule or memory
// ran out (`*noMemory`).
PimRepeatRule* RuleFrom(const std::string& text, const PimDateFields* start, bool* noMemory)
{
    std::vector<std::string> words = Words(text);
    if (words.empty())
        return nullptr;
    const std::string& head = words[0];
    // The kind has one letter or two: "MP12" splits into "MP" and 12, "D2" into "D" and 2. The
    // letters must be upper case.
    size_t letters = head.size() >= 2 && head[1] >= 'A' && head[1] <= 'Z' ? 2 : 1;
    const std::string kind = head.substr(0, letters);
    int interval = 0;
    // The interval is required and must be at least 1. A head of letters alone is no rule.
    if (head.size() == letters || !Digits(head, letters, head.size() - letters, &interval) || interval < 1)
        return nullptr;
    int32_t frequency = kind == "D"                    ? PIM_RR_DAILY
                        : kind == "W"                  ? PIM_RR_WEEKLY
                        : kind == "MP" || kind == "MD" ? PIM_RR_MONTHLY
                        : kind == "YM" || kind == "YD" ? PIM_RR_YEARLY
                                                       : 0;
    if (!frequency)
        return nullptr;
    // Created only after the head has proved valid, so the returns above have nothing to free.
    // From here on a rule is always returned, and it belongs to the caller.
    PimRepeatRule* rule = PimRepeatRule_create();
    if (!rule) {
        *noMemory = true;
        return nullptr;
    }
    PimRepeatRule_setInt(rule, PIM_RR_FREQUENCY, frequency);
    if (interval != 1)
        PimRepeatRule_setInt(rule, PIM_RR_INTERVAL, interval);
    int32_t weekdays = 0, weeks = 0, months = 0, day = 0;
    for (size_t i = 1; i < words.size(); ++i) {
        std::string word = words[i];
        if (!word.empty() && word.back() == '$')  // vCalendar's "modified" mark
            word.pop_back();
        int number = 0;
        PimDateFields end{};
        // The order of these tests matters: the count and the date forms are tried before the
        // short numbers, and what is left is compared with the weekday names. A word that fits
        // nothing is ignored.
        if (word.size() > 1 && word[0] == '#' && Digits(word, 1, word.size() - 1, &number)) {
            // "#0" sets neither a count nor an end, which is how a rule that never stops is kept;
            // RuleText writes it back as "#0".
            if (number > 0)
                PimRepeatRule_setInt(rule, PIM_RR_COUNT, number);
        } else if (ParseDateTime(word, &end)) {
            PimRepeatRule_setEnd(rule, PIM_RR_END, &end);
        } else if (kind == "MP" && word.size() == 2 && word[0] >= '1' && word[0] <= '5' &&
                   (word[1] == '+' || word[1] == '-')) {
            // The inverse of the positions in RuleText: "2+" sets bit 1, and "1-" sets bit 0 + 5 =
            // 5.
            weeks |= PIM_RR_FIRST << ((word[0] - '1') + (word[1] == '-' ? 5 : 0));
        } else if (word.size() <= 3 && Digits(word, 0, word.size(), &number)) {
            // What a number means depends on the kind: a month for "YM", a day of the month for
            // "MD", a day of the year for "YD". The rule holds one day, so "MD1 15 20" keeps 15.
            if (kind == "YM" && number >= 1 && number <= 12)
                months |= PIM_RR_JANUARY << (number - 1);
            else if ((kind == "MD" && number >= 1 && number <= 31) ||
                     (kind == "YD" && number >= 1 && number <= 366))
                day = day ? day : number;
        } else {
            // Weekdays of all positions are collected in one set, so "1+ MO 1- MO" becomes the
            // first and last week with Monday.
            for (const auto& weekday : kWeekdays)
                if (SameAscii(word, weekday.name))
                    weekdays |= weekday.bit;
        }
    }
    const int64_t startDay = start ? PimDate_dayNumber(start->year, start->month + 1, start->day) : 0;
    // kWeekdays begins with Sunday, so a day number of 8 gives (8 - 1) % 7 = 0 and thus Sunday.
    // Without a start the weekday remains unset.
    if (start && kind == "W" && !weekdays)
        weekdays = kWeekdays[(startDay - 1) % 7].bit;
    // A "YM" rule names only months, so its day always comes from the start.
    if (start && (kind == "MD" || kind == "YM") && !day)
        day = start->day;
    if (start && kind == "YM" && !months)
        months = PIM_RR_JANUARY << start->month;
    // The difference from 1 January is 0 on that day itself, hence the + 1: 1 March of a common
    // year is day 60.
    if (start && kind == "YD" && !day)
        day = startDay - PimDate_dayNumber(start->year, 1, 1) + 1;
    if (weekdays)
        PimRepeatRule_setInt(rule, PIM_RR_DAY_IN_WEEK, weekdays);
    if (weeks)
        PimRepeatRule_setInt(rule, PIM_RR_WEEK_IN_MONTH, weeks);
    if (months)
        PimRepeatRule_setInt(rule, PIM_RR_MONTH_IN_YEAR, months);
    // One variable serves both meanings; the kind decides which field it fills.
    if (day)
        PimRepeatRule_setInt(rule, kind == "YD" ? PIM_RR_DAY_IN_YEAR : PIM_RR_DAY_IN_MONTH, day);
    return rule;
}

// RRULE with its EXDATE list, and DALARM (else AALARM) as seconds before
// the start.
int32_t ReadEventExtras(PimItem* item, const SerialObject* object)
{
    uint32_t attributes = 0;
    PimDateFields start{};
    // Relies on the rows having been read before, since the start is taken from the item and not
    // from the parsed object.
    const bool hasStart = PimItem_getDateFieldsValue(item, PIM_EVENT_START, 0, &attributes, &start) == PIM_OK;
    if (const SerialObject* property = SerialObject_findProperty(object, "RRULE")) {
        bool noMemory = false;
        PimRepeatRule* rule = RuleFrom(AsciiOf(property), hasStart ? &start : nullptr, &noMemory);
        if (noMemory)
            return PIM_NO_MEMORY;
        // A text that is no rule gives null without the memory flag. The event is then kept
        // without repetition, and its EXDATE lines are not read.
        if (rule) {
            for (const SerialObject* dates = SerialObject_firstProperty(object); dates;
                 dates = SerialObject_nextProperty(object, dates)) {
                if (!SameAscii(dates->name, "EXDATE"))
                    continue;
                // A property may list several dates and there may be several such properties; all
                // are gathered. Taking the first word removes blanks around a date.
                for (const std::string& text : Components(BytesOf(dates))) {
                    std::vector<std::string> words = Words(text);
                    PimDateFields date{};
                    if (!words.empty() && ParseDateTime(words[0], &date) &&
                        PimRepeatRule_addExceptDate(rule, &date) == PIM_NO_MEMORY) {
                        // The item does not hold the rule yet, so it has to be freed here.
                        PimRepeatRule_free(rule);
                        return PIM_NO_MEMORY;
                    }
                }
            }
            // Handed over only when the exception dates are complete; this code no longer frees
            // the rule afterwards.
            PimItem_adoptRepeatRule(item, rule);
        }
    }
    const SerialObject* alarm = SerialObject_findProperty(object, "DALARM");
    // AALARM is looked at only if there is no DALARM, so an event with both gets one alarm.
    if (!alarm)
        alarm = SerialObject_findProperty(object, "AALARM");
    PimDateFields runtime{};
    if (alarm && hasStart && ParseDateTime(AsciiOf(SerialObject_findProperty(alarm, "RUNTIME")), &runtime)) {
        // Both times are local by now, because ParseDateTime has shifted one with "Z". A start at
        // 09:00 and a run time of 08:45 give 900 seconds.
        const int64_t before = SecondsOf(start) - SecondsOf(runtime);
        // An alarm after the start, or one too far ahead for an int, is dropped.
        if (before >= 0 && before <= INT32_MAX) {
            if (!PimItem_findField(item, PIM_EVENT_ALARM) &&
                PimItem_addField(item, PIM_EVENT_ALARM, PIM_TYPE_INT, nullptr) != PIM_OK)
                return PIM_NO_MEMORY;
            if (PimItem_addIntValue(item, PIM_EVENT_ALARM, 0, static_cast<int32_t>(before)) == PIM_NO_MEMORY)
                return PIM_NO_MEMORY;
        }
    }
    return PIM_OK;
}

// A new item of the list type holding the object's properties that the
// rows name, or null when memory ran out.
PimItem* ItemFrom(const SerialObject* object, int32_t listType)
{
    PimItem* item = PimItem_create(listType);
    if (!item)
        return nullptr;
    Rows rows = RowsOf(listType);
    int32_t status = PIM_OK;
    for (size_t i = 0; i < rows.count && status == PIM_OK; ++i)
        status = ReadRows(item, object, rows.rows[i]);
    // The old name is tried only if COMPLETED created no field, so the current property takes
    // precedence when a text carries both.
    if (status == PIM_OK && listType == PIM_LIST_TODO && !PimItem_findField(item, kOldCompletionRow.field))
        status = ReadRows(item, object, kOldCompletionRow);
    if (status == PIM_OK)
        status = ReadCategories(item, object);
    // Must follow the rows, which put the event's start into the item.
    if (status == PIM_OK && listType == PIM_LIST_EVENT)
        status = ReadEventExtras(item, object);
    if (status != PIM_OK) {
        // A partly filled item is never returned; the failure discards everything read so far.
        PimItem_free(item);
        return nullptr;
    }
    return item;
}

}  // namespace

int32_t ZvPIMToSerialFormat(int32_t context, PimItem* item, const WCHAR* encoding, int32_t encodingLength,
                            const WCHAR* format, int32_t formatLength, uint8_t** buffer, int32_t* length)
{
    if (!SameText(encoding, encodingLength, u"UTF-8"))
        return ZV_PIM_SERIAL_BAD_ENCODING;
    if (!item || !buffer || !length)
        return ZV_PIM_INVALID_ARGUMENT;
    // Stays paired with the list type: a contact stands alone as a VCARD, so `object` remains
    // null, while events and to-dos are wrapped in a VCALENDAR. A format that does not fit the
    // item's type is refused.
    const char16_t* expected = nullptr;
    const char* object = nullptr;
    switch (item->listType) {
    case PIM_LIST_CONTACT: expected = u"VCARD/2.1"; break;
    case PIM_LIST_EVENT:
        expected = u"VCALENDAR/1.0";
        object = "VEVENT";
        break;
    case PIM_LIST_TODO:
        expected = u"VCALENDAR/1.0";
        object = "VTODO";
        break;
    default: return ZV_PIM_FAILED;
    }
    if (!SameText(format, formatLength, expected))
        return ZV_PIM_SERIAL_BAD_FORMAT;
    std::string text;
    if (object) {
        text = "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:";
        text += object;
        text += "\r\n";
    } else {
        text = "BEGIN:VCARD\r\nVERSION:2.1\r\n";
    }
    Rows rows = RowsOf(item->listType);
    // Rows without values add nothing, so no property line in the result is certain; only the
    // enclosing lines are.
    for (size_t i = 0; i < rows.count; ++i)
        WriteRow(text, item, rows.rows[i]);
    WriteCategories(text, item);
    if (item->listType == PIM_LIST_EVENT)
        WriteEventExtras(text, item);
    if (object) {
        text += "END:";
        text += object;
        text += "\r\nEND:VCALENDAR\r\n";
    } else {
        text += "END:VCARD\r\n";
    }
    // The result is a separate allocation handed to the caller. It has no terminator, so the
    // reader must go by `*length`. Both outputs are set only on success.
    auto* out = static_cast<uint8_t*>(KmMemAllocPointer(static_cast<int>(text.size())));
    if (!out)
        return ZV_PIM_NO_MEMORY;
    std::memcpy(out, text.data(), text.size());
    *buffer = out;
    *length = static_cast<int32_t>(text.size());
    return ZV_PIM_OK;
}

int32_t ZvPIMSerialOpen(const WCHAR* encoding, int32_t encodingLength)
{
    if (!SameText(encoding, encodingLength, u"UTF-8"))
        return ZV_PIM_SERIAL_BAD_ENCODING;
    auto* buffer = static_cast<char*>(std::malloc(kFirstCapacity));
    if (!buffer)
        return ZV_PIM_NO_MEMORY;
    // Ends a previous import, which also resets the length and the parsed object. It comes after
    // the allocation, so a failed open leaves the running import as it was.
    ZvPIMSerialClose();
    g_import.buffer = buffer;
    g_import.capacity = kFirstCapacity;
    return ZV_PIM_OK;
}

int32_t ZvPIMSerialPutByte(int32_t byte)
{
    // The two end marks are tested first and stored nowhere, so they change nothing in the state.
    if (byte == 255 || byte == -1)
        return ZV_PIM_SERIAL_END_OF_INPUT;
    if (!g_import.buffer)
        return ZV_PIM_FAILED;
    // The buffer doubles when it is full. At the greatest capacity the byte is refused and the
    // bytes collected so far remain.
    if (g_import.length == g_import.capacity) {
        if (g_import.capacity >= kMostCapacity)
            return ZV_PIM_NO_MEMORY;
        // The result goes into its own variable because realloc leaves the old block valid when it
        // fails; assigning it directly would lose that block.
        auto* grown = static_cast<char*>(std::realloc(g_import.buffer, g_import.capacity * 2));
        if (!grown)
            return ZV_PIM_NO_MEMORY;
        g_import.buffer = grown;
        g_import.capacity *= 2;
    }
    g_import.buffer[g_import.length++] = static_cast<char>(byte);
    // A complete text ends in one of these words, so the parser is not run for every byte.
    // "BEGIN:VCARD" ends the same way, which is why a null from the parser means more input and
    // not an error.
    if (!EndsWith("VCARD") && !EndsWith("VCALENDAR"))
        return ZV_PIM_SERIAL_MORE_INPUT;
    SerialObject* parsed = ParseSerialText(g_import.buffer, g_import.length);
    if (!parsed)
        return ZV_PIM_SERIAL_MORE_INPUT;
    // The newer object replaces the older one. The bytes are kept, so later ones are appended to
    // the same text and parsed along with it.
    FreeSerialObject(g_import.parsed);
    g_import.parsed = parsed;
    return ZV_PIM_SERIAL_OBJECT_PARSED;
}

int32_t ZvPIMSerialGetItems(int32_t context, PimList* items)
{
    const SerialObject* parsed = g_import.parsed;
    // Nothing can be fetched until ZvPIMSerialPutByte has reported a parsed object.
    if (!parsed)
        return ZV_PIM_FAILED;
    const SerialObject* source = nullptr;
    int32_t listType = 0;
    if (std::strcmp(parsed->name, "VCARD") == 0) {
        source = parsed;
        listType = PIM_LIST_CONTACT;
    } else if (std::strcmp(parsed->name, "VCALENDAR") == 0) {
        for (SerialObject* child = SerialObject_firstProperty(parsed); child;
             child = SerialObject_nextProperty(parsed, child)) {
            if (std::strcmp(child->name, "VTODO") == 0 || std::strcmp(child->name, "VEVENT") == 0) {
                source = child;
                // The second letter tells the two names apart: 'T' in VTODO, 'E' in VEVENT.
                listType = child->name[1] == 'T' ? PIM_LIST_TODO : PIM_LIST_EVENT;
            }
        }
    }
    // A calendar without an event or to-do is no error; the list is left unchanged.
    if (!source)
        return ZV_PIM_OK;
    PimItem* item = ItemFrom(source, listType);
    if (!item)
        return ZV_PIM_NO_MEMORY;
    int32_t status = PimList_add(items, item);
    // On success the list has the item; on failure it is still owned here. The parsed object is
    // not used up, so another call builds another item from it.
    if (status != PIM_OK)
        PimItem_free(item);
    return status;
}

int32_t ZvPIMSerialClose()
{
    std::free(g_import.buffer);
    FreeSerialObject(g_import.parsed);
    // Clears the pointers along with the counts, so after closing, PutByte and GetItems fail until
    // a new import has been opened and fed.
    g_import = ImportState{};
    return ZV_PIM_OK;
}
