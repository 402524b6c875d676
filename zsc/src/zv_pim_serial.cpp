// vCard 2.1 and vCalendar 1.0 export and import of PIM items. The export
// writes value 0 of each field of the row tables as one property line; the
// import collects bytes, runs the parser whenever the text may have become
// complete, and fills a new item from the properties the export writes.
#include "zv_pim.h"
#include "zv_pim_serial_parser.h"

#include "km_service.h"
#include "utils/string_util.h"
#include "utils/time_util.h"
#include "zv_system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum class RowKind {
    Name,     // string array of 5 elements
    Address,  // string array of 7 elements
    String,
    Birthday,   // calendar date, "%d-%d-%d"
    Class,      // CONFIDENTIAL, PRIVATE, PUBLIC
    Status,     // COMPLETED or NEEDS-ACTION
    Priority,   // "%d"
    UtcDate,    // shifted from local time to UTC, with "Z"
    LocalDate,  // as stored
};

struct SerialRow {
    const char* property;
    int32_t field;
    RowKind kind;
};

const SerialRow kContactRows[] = {
    {"N", 106, RowKind::Name},       {"ADR", 100, RowKind::Address},   {"FN", 105, RowKind::String},
    {"EMAIL", 103, RowKind::String}, {"TEL", 115, RowKind::String},    {"TITLE", 116, RowKind::String},
    {"URL", 118, RowKind::String},   {"BDAY", 101, RowKind::Birthday}, {"UID", 117, RowKind::String},
};

const SerialRow kTodoRows[] = {
    {"CLASS", 100, RowKind::Class},
    {"STATUS", 101, RowKind::Status},
    {"COMPLETION_DATE", 102, RowKind::UtcDate},
    {"DUE", 103, RowKind::LocalDate},
    {"DESCRIPTION", 104, RowKind::String},
    {"PRIORITY", 105, RowKind::Priority},
    {"SUMMARY", 107, RowKind::String},
    {"UID", 108, RowKind::String},
};

const SerialRow kEventRows[] = {
    {"CLASS", 101, RowKind::Class},        {"DTEND", 102, RowKind::UtcDate},   {"LOCATION", 103, RowKind::String},
    {"DESCRIPTION", 104, RowKind::String}, {"DTSTART", 106, RowKind::UtcDate}, {"SUMMARY", 107, RowKind::String},
    {"UID", 108, RowKind::String},
};

struct Rows {
    const SerialRow* rows;
    size_t count;
};

Rows RowsOf(int32_t listType)
{
    switch (listType) {
    case PIM_LIST_CONTACT: return {kContactRows, std::size(kContactRows)};
    case PIM_LIST_EVENT: return {kEventRows, std::size(kEventRows)};
    case PIM_LIST_TODO: return {kTodoRows, std::size(kTodoRows)};
    default: return {nullptr, 0};
    }
}

const char* const kClassNames[] = {"CONFIDENTIAL", "PRIVATE", "PUBLIC"};

int32_t ElementsOf(RowKind kind)
{
    return kind == RowKind::Name ? 5 : 7;
}

int32_t DataTypeOf(RowKind kind)
{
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

bool SameText(const WCHAR* chars, int32_t length, const char16_t* expected)
{
    size_t size = std::char_traits<char16_t>::length(expected);
    return chars && length >= 0 && static_cast<size_t>(length) == size &&
           std::char_traits<char16_t>::compare(chars, expected, size) == 0;
}

// ---- Export --------------------------------------------------------------------

std::string Utf8(const PimString* text)
{
    std::string out;
    if (text && text->chars && text->length > 0)
        StringUtil::WStringToUtf8(std::u16string(text->chars, text->length), out);
    return out;
}

bool HasLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

// A plain value ends at a line break and splits at ';'; a QUOTED-PRINTABLE
// one does neither.
bool NeedsEncoding(const std::string& text)
{
    return text.find_first_of("\r\n;") != std::string::npos;
}

// QUOTED-PRINTABLE as the parser reads it: line-break and '=' bytes as
// "=XX", everything else as it is, so a value cannot end its line early.
std::string QuotedPrintable(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '=') {
            char code[4];
            std::snprintf(code, sizeof code, "=%02X", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

void Line(std::string& out, const char* property, const std::string& value, bool encoded = false)
{
    out += property;
    if (encoded)
        out += ";ENCODING=QUOTED-PRINTABLE";
    out += ':';
    out += value;
    out += "\r\n";
}

std::string DateText(const SYSTEMTIME& time, bool utc)
{
    char text[48];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d%s", time.wYear, time.wMonth, time.wDay, time.wHour,
                  time.wMinute, time.wSecond, utc ? "Z" : "");
    return text;
}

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

void WriteRow(std::string& out, PimItem* item, const SerialRow& row)
{
    uint32_t attributes = 0;
    switch (row.kind) {
    case RowKind::Name:
    case RowKind::Address: {
        const PimStringArray* array = nullptr;
        if (PimItem_getStringArrayValue(item, row.field, 0, &attributes, &array) != PIM_OK)
            return;
        std::string value;
        bool any = false;
        bool encoded = false;
        for (int32_t i = 0; i < ElementsOf(row.kind); ++i) {
            std::string element = i < array->count ? Utf8(array->entries[i]) : std::string();
            any = any || !element.empty();
            encoded = encoded || HasLineBreak(element);
            value += element;
            value += ';';
        }
        if (!any)
            return;
        value.pop_back();
        Line(out, row.property, encoded ? QuotedPrintable(value) : value, encoded);
        return;
    }
    case RowKind::String: {
        const PimString* text = nullptr;
        if (PimItem_getStringValue(item, row.field, 0, &attributes, &text) != PIM_OK)
            return;
        std::string value = Utf8(text);
        if (value.empty())
            return;
        bool encoded = NeedsEncoding(value);
        Line(out, row.property, encoded ? QuotedPrintable(value) : value, encoded);
        return;
    }
    case RowKind::Birthday: {
        PimDateFields date{};
        if (PimItem_getDateFieldsValue(item, row.field, 0, &attributes, &date) != PIM_OK)
            return;
        char text[40];
        std::snprintf(text, sizeof text, "%d-%d-%d", static_cast<int>(date.year), date.month + 1, date.day);
        Line(out, row.property, text);
        return;
    }
    case RowKind::Class: {
        int32_t value = 0;
        if (PimItem_getIntValue(item, row.field, 0, &attributes, &value) != PIM_OK || value < 200 || value > 202)
            return;
        Line(out, row.property, kClassNames[value - 200]);
        return;
    }
    case RowKind::Status: {
        int32_t value = 0;
        if (PimItem_getBooleanValue(item, row.field, 0, &attributes, &value) != PIM_OK)
            return;
        Line(out, row.property, value ? "COMPLETED" : "NEEDS-ACTION");
        return;
    }
    case RowKind::Priority: {
        int32_t value = 0;
        if (PimItem_getIntValue(item, row.field, 0, &attributes, &value) != PIM_OK)
            return;
        Line(out, row.property, std::to_string(value));
        return;
    }
    case RowKind::UtcDate:
    case RowKind::LocalDate: {
        PimDateFields date{};
        if (PimItem_getDateFieldsValue(item, row.field, 0, &attributes, &date) != PIM_OK)
            return;
        SYSTEMTIME local = ToSystemTime(date);
        SYSTEMTIME utc{};
        if (row.kind == RowKind::UtcDate && TimeUtil::LocalToUtcSystemTime(&local, &utc))
            Line(out, row.property, DateText(utc, true));
        else
            Line(out, row.property, DateText(local, false));
        return;
    }
    }
}

// ---- Import --------------------------------------------------------------------

constexpr int32_t kFirstCapacity = 2048;
constexpr int32_t kMostCapacity = 16384;

struct ImportState {
    char* buffer;
    int32_t capacity;
    int32_t length;
    SerialObject* parsed;
};

}  // namespace

ZV_VMBSS(ImportState, g_import);

namespace {

bool EndsWith(const char* suffix)
{
    int32_t size = static_cast<int32_t>(std::strlen(suffix));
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
// separators); narrowing undoes that and the UTF-8 is decoded.
std::u16string TextOf(const SerialObject* property)
{
    if (!property || property->kind != SERIAL_VALUE_WIDE || property->length <= 0)
        return std::u16string();
    std::string bytes;
    for (int32_t i = 0; i < property->length; ++i) {
        char16_t unit = property->value.wide[i];
        bytes += unit == u'\u2028' ? '\n' : unit == u'\u2029' ? '\r' : static_cast<char>(unit & 0xFF);
    }
    return StringUtil::Utf8ToWString(bytes.data(), static_cast<int>(bytes.size()));
}

std::string AsciiOf(const SerialObject* property)
{
    std::u16string text = TextOf(property);
    std::string ascii;
    for (char16_t c : text)
        ascii += c < 0x80 ? static_cast<char>(c) : '?';
    return ascii;
}

bool Digits(const std::string& text, size_t at, size_t count, int* value)
{
    if (at + count > text.size())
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
    return month >= 1 && month <= 12 && day >= 1 && day <= PimDate_monthLength(year, month);
}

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

// "YYYYMMDDTHHMMSS", with "Z" a UTC time that is shifted to local time.
bool ParseDateTime(const std::string& text, PimDateFields* date)
{
    SYSTEMTIME time{};
    int year, month, day, hour, minute, second;
    bool utc = text.size() == 16 && text[15] == 'Z';
    if ((text.size() != 15 && !utc) || text[8] != 'T' || !Digits(text, 0, 4, &year) ||
        !Digits(text, 4, 2, &month) || !Digits(text, 6, 2, &day) || !Digits(text, 9, 2, &hour) ||
        !Digits(text, 11, 2, &minute) || !Digits(text, 13, 2, &second) || !ValidDay(year, month, day) ||
        hour > 23 || minute > 59 || second > 59)
        return false;
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    time.wHour = static_cast<WORD>(hour);
    time.wMinute = static_cast<WORD>(minute);
    time.wSecond = static_cast<WORD>(second);
    if (utc) {
        SYSTEMTIME local{};
        if (!TimeUtil::UtcToLocalSystemTime(&time, &local))
            return false;
        time = local;
    }
    *date = FromSystemTime(time);
    return true;
}

// "Y-M-D" as the export writes it, or "YYYYMMDD".
bool ParseBirthday(const std::string& text, PimDateFields* date)
{
    int year = 0, month = 0, day = 0;
    size_t first = text.find('-');
    size_t second = first == std::string::npos ? std::string::npos : text.find('-', first + 1);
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
    date->year = year;
    date->month = static_cast<uint8_t>(month - 1);
    date->day = static_cast<uint8_t>(day);
    return true;
}

const char* const kNameElements[] = {"F", "G", "ADDN", "NPRE", "NSUF"};
const char* const kAddressElements[] = {"BOX", "EXT ADD", "STREET", "L", "R", "PC", "C"};

// Adds the row's field with the property's value. Values the model refuses
// and texts that are no value of the row are dropped; only exhausted memory
// fails the import.
int32_t ReadRow(PimItem* item, const SerialRow& row, const SerialObject* property)
{
    int32_t status = PIM_OK;
    auto field = [&] {
        if (!PimItem_findField(item, row.field))
            status = PimItem_addField(item, row.field, DataTypeOf(row.kind), nullptr);
        return status == PIM_OK;
    };
    auto keep = [&](int32_t added) { return added == PIM_NO_MEMORY ? PIM_NO_MEMORY : PIM_OK; };
    switch (row.kind) {
    case RowKind::Name:
    case RowKind::Address: {
        const char* const* names = row.kind == RowKind::Name ? kNameElements : kAddressElements;
        PimStringArray array{};
        std::u16string texts[7];
        PimString entries[7];
        PimString* pointers[7];
        bool any = false;
        for (int32_t i = 0; i < ElementsOf(row.kind); ++i) {
            texts[i] = TextOf(SerialObject_findProperty(property, names[i]));
            any = any || !texts[i].empty();
            entries[i] = texts[i].empty() ? PimString{nullptr, -1}
                                          : PimString{texts[i].data(), static_cast<int32_t>(texts[i].size())};
            pointers[i] = &entries[i];
        }
        if (!any)
            return PIM_OK;
        array.count = ElementsOf(row.kind);
        array.entries = pointers;
        return field() ? keep(PimItem_addStringArrayValue(item, row.field, 0, &array)) : status;
    }
    case RowKind::String: {
        std::u16string text = TextOf(property);
        if (text.empty())
            return PIM_OK;
        PimString value{text.data(), static_cast<int32_t>(text.size())};
        return field() ? keep(PimItem_addStringValue(item, row.field, 0, &value)) : status;
    }
    case RowKind::Birthday:
    case RowKind::UtcDate:
    case RowKind::LocalDate: {
        PimDateFields date{};
        std::string text = AsciiOf(property);
        if (!(row.kind == RowKind::Birthday ? ParseBirthday(text, &date) : ParseDateTime(text, &date)))
            return PIM_OK;
        return field() ? keep(PimItem_addDateFieldsValue(item, row.field, 0, &date)) : status;
    }
    case RowKind::Class: {
        std::string text = AsciiOf(property);
        for (int32_t i = 0; i < 3; ++i)
            if (text == kClassNames[i])
                return field() ? keep(PimItem_addIntValue(item, row.field, 0, 200 + i)) : status;
        return PIM_OK;
    }
    case RowKind::Status: {
        std::string text = AsciiOf(property);
        if (text != "COMPLETED" && text != "NEEDS-ACTION")
            return PIM_OK;
        return field() ? keep(PimItem_addBooleanValue(item, row.field, 0, text == "COMPLETED")) : status;
    }
    case RowKind::Priority: {
        std::string text = AsciiOf(property);
        int value = 0;
        if (text.empty() || text.size() > 2 || !Digits(text, 0, text.size(), &value))
            return PIM_OK;
        return field() ? keep(PimItem_addIntValue(item, row.field, 0, value)) : status;
    }
    }
    return PIM_OK;
}

// A new item of the list type holding the object's properties that the
// rows name (the first of each), or null when memory ran out.
PimItem* ItemFrom(const SerialObject* object, int32_t listType)
{
    PimItem* item = PimItem_create(listType);
    if (!item)
        return nullptr;
    Rows rows = RowsOf(listType);
    for (size_t i = 0; i < rows.count; ++i) {
        const SerialObject* property = SerialObject_findProperty(object, rows.rows[i].property);
        if (property && ReadRow(item, rows.rows[i], property) != PIM_OK) {
            PimItem_free(item);
            return nullptr;
        }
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
    for (size_t i = 0; i < rows.count; ++i)
        WriteRow(text, item, rows.rows[i]);
    if (object) {
        text += "END:";
        text += object;
        text += "\r\nEND:VCALENDAR\r\n";
    } else {
        text += "END:VCARD\r\n";
    }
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
    ZvPIMSerialClose();
    g_import.buffer = buffer;
    g_import.capacity = kFirstCapacity;
    return ZV_PIM_OK;
}

int32_t ZvPIMSerialPutByte(int32_t byte)
{
    if (byte == 255 || byte == -1)
        return ZV_PIM_SERIAL_END_OF_INPUT;
    if (!g_import.buffer)
        return ZV_PIM_FAILED;
    if (g_import.length == g_import.capacity) {
        if (g_import.capacity >= kMostCapacity)
            return ZV_PIM_NO_MEMORY;
        auto* grown = static_cast<char*>(std::realloc(g_import.buffer, g_import.capacity * 2));
        if (!grown)
            return ZV_PIM_NO_MEMORY;
        g_import.buffer = grown;
        g_import.capacity *= 2;
    }
    g_import.buffer[g_import.length++] = static_cast<char>(byte);
    if (!EndsWith("VCARD") && !EndsWith("VCALENDAR"))
        return ZV_PIM_SERIAL_MORE_INPUT;
    SerialObject* parsed = ParseSerialText(g_import.buffer, g_import.length);
    if (!parsed)
        return ZV_PIM_SERIAL_MORE_INPUT;
    FreeSerialObject(g_import.parsed);
    g_import.parsed = parsed;
    return ZV_PIM_SERIAL_OBJECT_PARSED;
}

int32_t ZvPIMSerialGetItems(int32_t context, PimList* items)
{
    const SerialObject* parsed = g_import.parsed;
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
                listType = child->name[1] == 'T' ? PIM_LIST_TODO : PIM_LIST_EVENT;
            }
        }
    }
    if (!source)
        return ZV_PIM_OK;
    PimItem* item = ItemFrom(source, listType);
    if (!item)
        return ZV_PIM_NO_MEMORY;
    int32_t status = PimList_add(items, item);
    if (status != PIM_OK)
        PimItem_free(item);
    return status;
}

int32_t ZvPIMSerialClose()
{
    std::free(g_import.buffer);
    FreeSerialObject(g_import.parsed);
    g_import = ImportState{};
    return ZV_PIM_OK;
}
