// vCard and vCalendar export and byte-by-byte import of PIM items: golden
// texts, the import's statuses and limits, values back from real cards with
// folded and QUOTED-PRINTABLE lines, and values that would break a line.
#include "core/device_root.h"
#include "device_root.h"
#include "services_kit_fixture.h"
#include "zv_pim.h"

#include "km_service.h"
#include "utils/string_util.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Keeps the items a test makes or imports in items_ and frees them in TearDown, so tests do not
// free items themselves and an early ASSERT loses none that got there. Rules made by a test are
// the test's own: they must be detached from their items before they are freed.
class PimSerial : public ServicesKit {
protected:
    void SetUp() override
    {
        ServicesKit::SetUp();
        // The bias is in minutes, and UTC is local time plus the bias: -60 writes 09:30 as 08:30Z.
        // With 0 the local and UTC times are the same, so tests that are not about zones can
        // compare times as written. It is set after the base class has set up.
        platform::device::ProfileSet("tz.bias", "0");
    }
    void TearDown() override
    {
        // Ends an import the test may have left open. It also runs after tests that only export
        // and after tests that closed the import themselves.
        ZvPIMSerialClose();
        for (PimItem* item : items_)
            PimItem_free(item);
        ServicesKit::TearDown();
    }

    PimItem* Item(int32_t listType)
    {
        PimItem* item = PimItem_create(listType);
        items_.push_back(item);
        return item;
    }

    // Appends a value with attributes 0 and adds the field only if the item lacks it, so it can be
    // called several times for one field. An ASSERT in this and the other Add helpers returns from
    // the helper alone: the test goes on with the item as far as it was filled.
    static void AddString(PimItem* item, int32_t field, const std::u16string& text)
    {
        if (!PimItem_findField(item, field)) {
            ASSERT_EQ(PimItem_addField(item, field, PIM_TYPE_STRING, nullptr), PIM_OK);
        }
        PimString value{const_cast<char16_t*>(text.data()), static_cast<int32_t>(text.size())};
        ASSERT_EQ(PimItem_addStringValue(item, field, 0, &value), PIM_OK);
    }
    static void AddArray(PimItem* item, int32_t field, std::vector<std::u16string> entries)
    {
        ASSERT_EQ(PimItem_addField(item, field, PIM_TYPE_STRING_ARRAY, nullptr), PIM_OK);
        PimStringArray array{};
        // An empty entry goes in as null with length -1, a hole, not as a text of length 0. Holes
        // keep the later entries at their index: in an address, entry 6 stays the seventh
        // component whatever comes before it.
        for (const auto& e : entries)
            ASSERT_EQ(
                PimStringArray_add(&array, e.empty() ? nullptr : e.data(), e.empty() ? -1 : int32_t(e.size())),
                PIM_OK);
        ASSERT_EQ(PimItem_addStringArrayValue(item, field, 0, &array), PIM_OK);
        PimStringArray_clear(&array);
    }
    static void AddDate(PimItem* item, int32_t field, int year, int month1, int day, int hour = 0, int minute = 0)
    {
        ASSERT_EQ(PimItem_addField(item, field, PIM_TYPE_DATE_FIELDS, nullptr), PIM_OK);
        PimDateFields date{};
        date.year = year;
        // Callers give the month from 1, the field counts from 0: March is passed as 3 and stored
        // as 2. The seconds stay 0 from the initialisation.
        date.month = static_cast<uint8_t>(month1 - 1);
        date.day = static_cast<uint8_t>(day);
        date.hour = static_cast<uint8_t>(hour);
        date.minute = static_cast<uint8_t>(minute);
        ASSERT_EQ(PimItem_addDateFieldsValue(item, field, 0, &date), PIM_OK);
    }
    static void AddInt(PimItem* item, int32_t field, int32_t type, int32_t value)
    {
        ASSERT_EQ(PimItem_addField(item, field, type, nullptr), PIM_OK);
        // A boolean has its own add function although its value is passed as an int too, so type
        // must match the kind the field was added with.
        ASSERT_EQ(type == PIM_TYPE_BOOLEAN ? PimItem_addBooleanValue(item, field, 0, value)
                                           : PimItem_addIntValue(item, field, 0, value),
                  PIM_OK);
    }

    // Without a format it takes the one that suits the item's list, so tests name a format only to
    // provoke an error or a mismatch. The status is returned unchecked, and *text is written on
    // ZV_PIM_OK alone: after a failure it still holds the text of an earlier export.
    static int32_t Export(PimItem* item, std::string* text, const std::u16string& format = u"",
                          const std::u16string& encoding = u"UTF-8")
    {
        std::u16string f = format;
        if (f.empty())
            f = item->listType == PIM_LIST_CONTACT ? u"VCARD/2.1" : u"VCALENDAR/1.0";
        uint8_t* buffer = nullptr;
        int32_t length = 0;
        int32_t status = ZvPIMToSerialFormat(0, item, encoding.data(), static_cast<int32_t>(encoding.size()),
                                             f.data(), static_cast<int32_t>(f.size()), &buffer, &length);
        if (status == ZV_PIM_OK) {
            // The buffer comes with a length, which bounds the copy, and belongs to the caller,
            // who returns it with KmMemFreePointer.
            text->assign(reinterpret_cast<char*>(buffer), length);
            KmMemFreePointer(buffer);
        }
        return status;
    }

    // Puts the text byte by byte; the statuses, one letter each: m more,
    // p parsed, other statuses as their number.
    static std::string Import(const std::string& text)
    {
        EXPECT_EQ(ZvPIMSerialOpen(u"UTF-8", 5), ZV_PIM_OK);
        std::string statuses;
        for (char c : text) {
            // The cast keeps bytes from 0x80 up positive. With a signed char, 0xC3 would arrive as
            // -61 and 0xFF as -1, and -1 is one of the values that mean the end of the input.
            int32_t status = ZvPIMSerialPutByte(static_cast<unsigned char>(c));
            statuses += status == ZV_PIM_SERIAL_MORE_INPUT      ? "m"
                        : status == ZV_PIM_SERIAL_OBJECT_PARSED ? "p"
                                                                : std::to_string(status);
        }
        return statuses;
    }

    // Fetches the result of the last Import. Any number of items other than one gives null, so the
    // callers' ASSERT covers "nothing" and "too many" alike.
    PimItem* Imported()
    {
        PimList list{};
        EXPECT_EQ(ZvPIMSerialGetItems(0, &list), ZV_PIM_OK);
        if (list.count != 1)
            return nullptr;
        auto* item = static_cast<PimItem*>(list.entries[0]);
        // The fixture takes over the item, and just the array that held it is freed here. Freeing
        // the item too would make TearDown free it twice.
        items_.push_back(item);
        KmMemFreePointer(list.entries);
        return item;
    }

    static std::u16string String(PimItem* item, int32_t field)
    {
        uint32_t attributes;
        const PimString* value = nullptr;
        if (PimItem_getStringValue(item, field, 0, &attributes, &value) != PIM_OK)
            return u"<none>";
        return std::u16string(value->chars, value->length);
    }

    // Reads in binary mode so that CR LF and bytes of any code page reach the import unchanged. A
    // missing file gives an empty text, which is reported under its name while the test carries
    // on.
    static std::string Fixture(const char* name)
    {
        std::ifstream file(std::string(PIM_FIXTURE_DIR) + "/" + name, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        EXPECT_FALSE(text.str().empty()) << name;
        return text.str();
    }

    static std::u16string String(PimItem* item, int32_t field, int32_t index, uint32_t* attributes)
    {
        const PimString* value = nullptr;
        if (PimItem_getStringValue(item, field, index, attributes, &value) != PIM_OK)
            return u"<none>";
        return std::u16string(value->chars, value->length);
    }

    // The entries of a string-array value, holes and empty entries alike "".
    static std::vector<std::u16string> Array(PimItem* item, int32_t field, int32_t index, uint32_t* attributes)
    {
        const PimStringArray* value = nullptr;
        if (PimItem_getStringArrayValue(item, field, index, attributes, &value) != PIM_OK)
            return {u"<none>"};
        std::vector<std::u16string> out;
        // Holes have length -1, which would become a huge size in the string constructor, so the
        // length is tested before the characters are touched.
        for (int32_t i = 0; i < value->count; ++i)
            out.push_back(value->entries[i]->length > 0
                              ? std::u16string(value->entries[i]->chars, value->entries[i]->length)
                              : std::u16string());
        return out;
    }

    static std::string DateOf(PimItem* item, int32_t field)
    {
        uint32_t attributes;
        PimDateFields date{};
        if (PimItem_getDateFieldsValue(item, field, 0, &attributes, &date) != PIM_OK)
            return "<none>";
        char text[40];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(date.year),
                      date.month + 1, date.day, date.hour, date.minute, date.second);
        return text;
    }

    static int32_t IntOf(PimItem* item, int32_t field)
    {
        uint32_t attributes;
        // -12345 marks a field with neither an int nor a boolean value. Both are tried because one
        // field id can hold either kind: field 101 is an int in an event and a boolean in a to-do.
        int32_t value = -12345;
        if (PimItem_getIntValue(item, field, 0, &attributes, &value) != PIM_OK &&
            PimItem_getBooleanValue(item, field, 0, &attributes, &value) != PIM_OK)
            return -12345;
        return value;
    }

    static std::vector<std::u16string> Categories(const PimItem* item)
    {
        std::vector<std::u16string> out;
        for (int32_t i = 0; i < item->categories.count; ++i)
            out.emplace_back(item->categories.entries[i]->chars, item->categories.entries[i]->length);
        return out;
    }

    test_support::DeviceRoot root_;
    std::vector<PimItem*> items_;
};

// Every value of one item, field by field in id order, with attributes,
// categories and the repeat rule, as one text to compare.
std::string Dump(const PimItem* item)
{
    std::string out;
    std::vector<const PimField*> fields;
    // A field that was added but has no value is left out, so it makes no difference between two
    // items.
    for (int32_t i = 0; i < item->fieldCount; ++i)
        if (item->fields[i]->valueCount > 0)
            fields.push_back(item->fields[i]);
    // The import adds fields in the order of the text, the tests in any order they like. Sorting
    // by id keeps that from counting as a difference; the values within a field keep their order,
    // which does count.
    std::sort(fields.begin(), fields.end(), [](const PimField* a, const PimField* b) { return a->id < b->id; });
    auto text = [](const PimString* s) {
        std::string utf8;
        // Null, a hole and an empty text all print as "", so an array with holes equals one that
        // came back with empty entries. The quotes make blanks at either end visible.
        if (s && s->chars && s->length > 0)
            StringUtil::WStringToUtf8(std::u16string(s->chars, s->length), utf8);
        return "\"" + utf8 + "\"";
    };
    auto date = [](const PimDateFields& d) {
        char t[48];
        std::snprintf(t, sizeof t, "%04d-%02d-%02dT%02d:%02d:%02d", static_cast<int>(d.year), d.month + 1, d.day,
                      d.hour, d.minute, d.second);
        return std::string(t);
    };
    for (const PimField* field : fields) {
        for (int32_t v = 0; v < field->valueCount; ++v) {
            out += std::to_string(field->id) + "[" + std::to_string(v) + "]";
            const void* value = field->values[v];
            // Reads the attributes before the type is looked at, which relies on each value
            // structure beginning with its uint32_t attributes word.
            out += " a=" + std::to_string(*static_cast<const uint32_t*>(value)) + " ";
            switch (field->dataType) {
            case PIM_TYPE_BOOLEAN:
            case PIM_TYPE_INT: out += std::to_string(static_cast<const PimIntValue*>(value)->value); break;
            case PIM_TYPE_STRING: out += text(&static_cast<const PimStringValue*>(value)->string); break;
            case PIM_TYPE_STRING_ARRAY: {
                const PimStringArray& array = static_cast<const PimStringArrayValue*>(value)->array;
                for (int32_t i = 0; i < array.count; ++i)
                    out += text(array.entries[i]) + ",";
                break;
            }
            case PIM_TYPE_DATE_FIELDS: out += date(static_cast<const PimDateFieldsValue*>(value)->date); break;
            // A type without a case of its own prints as "?", so two different values of it would
            // look equal. Add a case here before comparing items that use a new type.
            default: out += "?";
            }
            out += "\n";
        }
    }
    for (int32_t i = 0; i < item->categories.count; ++i)
        out += "category " + text(item->categories.entries[i]) + "\n";
    if (const PimRepeatRule* rule = PimItem_getRepeatRule(item)) {
        out += "rule flags=" + std::to_string(rule->flags);
        // This list and kFlags below must keep the same order, since one index picks both the word
        // and the flag that says it is set. The index is also the number printed: "w0=10 w4=17" is
        // a count of 10 and frequency 17. Words whose flag is clear are not printed.
        const int32_t words[] = {rule->count,     rule->dayInMonth, rule->dayInWeek,   rule->dayInYear,
                                 rule->frequency, rule->interval,   rule->monthInYear, rule->weekInMonth};
        for (int bit = 0; bit < 8; ++bit) {
            static const uint32_t kFlags[] = {
                PIM_RR_HAS_COUNT,     PIM_RR_HAS_DAY_IN_MONTH, PIM_RR_HAS_DAY_IN_WEEK,   PIM_RR_HAS_DAY_IN_YEAR,
                PIM_RR_HAS_FREQUENCY, PIM_RR_HAS_INTERVAL,     PIM_RR_HAS_MONTH_IN_YEAR, PIM_RR_HAS_WEEK_IN_MONTH};
            if (rule->flags & kFlags[bit])
                out += " w" + std::to_string(bit) + "=" + std::to_string(words[bit]);
        }
        if (rule->flags & PIM_RR_HAS_END)
            out += " end=" + date(rule->end);
        // The dates are printed in the order the rule holds them, so two rules with the same
        // exceptions in another order differ.
        for (int32_t i = 0; i < rule->exceptDates.count; ++i)
            out += " except=" + date(*static_cast<const PimDateFields*>(rule->exceptDates.entries[i]));
        out += "\n";
    }
    return out;
}

TEST_F(PimSerial, GoldenExports)
{
    PimItem* family = Item(PIM_LIST_CONTACT);
    // One entry is enough for a name: the export fills it up to five components, hence the four
    // ';' after Doe.
    AddArray(family, 106, {u"Doe"});
    std::string text;
    ASSERT_EQ(Export(family, &text), ZV_PIM_OK);
    EXPECT_EQ(text, "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;;;;\r\nEND:VCARD\r\n");

    PimItem* contact = Item(PIM_LIST_CONTACT);
    AddArray(contact, 100, {u"", u"", u"Main St 1", u"", u"", u"", u"Utopia"});
    // The non-ASCII letter makes the export add CHARSET=UTF-8, and to this property alone; the
    // letter itself goes out as the two bytes C3 B6.
    AddString(contact, 105, u"J\u00f6rg Doe");
    AddDate(contact, 101, 1970, 3, 5);
    AddString(contact, 117, u"0000002A");
    ASSERT_EQ(Export(contact, &text), ZV_PIM_OK);
    EXPECT_EQ(text,
              "BEGIN:VCARD\r\nVERSION:2.1\r\nADR:;;Main St 1;;;;Utopia\r\nFN;CHARSET=UTF-8:J\xc3\xb6rg Doe\r\n"
              "BDAY:1970-03-05\r\n"
              "UID:0000002A\r\nEND:VCARD\r\n");

    PimItem* todo = Item(PIM_LIST_TODO);
    AddInt(todo, 101, PIM_TYPE_BOOLEAN, 0);
    // The due time is written without a zone letter, as local time, while an event's start below
    // is converted to UTC and gets a Z. The boolean 0 in field 101 becomes NEEDS-ACTION.
    AddDate(todo, 103, 2008, 3, 2, 17, 5);
    AddInt(todo, 105, PIM_TYPE_INT, 3);
    AddString(todo, 107, u"Buy milk");
    ASSERT_EQ(Export(todo, &text), ZV_PIM_OK);
    EXPECT_EQ(text,
              "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VTODO\r\nSTATUS:NEEDS-ACTION\r\nDUE:20080302T170500\r\n"
              "PRIORITY:3\r\nSUMMARY:Buy milk\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");

    // An hour east of UTC: the start is written as UTC with its zone letter.
    platform::device::ProfileSet("tz.bias", "-60");
    PimItem* event = Item(PIM_LIST_EVENT);
    AddInt(event, 101, PIM_TYPE_INT, 201);
    AddDate(event, 106, 2008, 3, 1, 9, 30);
    AddString(event, 107, u"Meeting");
    ASSERT_EQ(Export(event, &text), ZV_PIM_OK);
    EXPECT_EQ(text,
              "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nCLASS:PRIVATE\r\nDTSTART:20080301T083000Z\r\n"
              "SUMMARY:Meeting\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
}

TEST_F(PimSerial, ExportArgumentsAreCheckedEncodingFirst)
{
    PimItem* contact = Item(PIM_LIST_CONTACT);
    PimItem* other = Item(7);
    std::string text;
    // Encoding and format are both wrong here, and the encoding's status wins. "utf-8" fails
    // although "UTF-8" is accepted, so case matters.
    EXPECT_EQ(Export(contact, &text, u"VCALENDAR/1.0", u"utf-8"), ZV_PIM_SERIAL_BAD_ENCODING);
    EXPECT_EQ(Export(contact, &text, u"VCALENDAR/1.0"), ZV_PIM_SERIAL_BAD_FORMAT);
    // The format must match to its full length: one blank at the end is enough to refuse it. In
    // the next call the format is a known one and the list type 7 is what fails, with the general
    // status.
    EXPECT_EQ(Export(contact, &text, u"VCARD/2.1 "), ZV_PIM_SERIAL_BAD_FORMAT);
    EXPECT_EQ(Export(other, &text, u"VCARD/2.1"), ZV_PIM_FAILED);
    EXPECT_EQ(ZvPIMSerialOpen(u"utf-8", 5), ZV_PIM_SERIAL_BAD_ENCODING);
}

// A value with line breaks cannot add lines of its own: it is written
// QUOTED-PRINTABLE and comes back as it was.
TEST_F(PimSerial, LineBreaksInValuesAreEncodedAndComeBack)
{
    PimItem* event = Item(PIM_LIST_EVENT);
    // Written raw, this text would close the event and open a to-do. The '=' in "x=y" has to
    // become =3D as well, because a decoder takes a bare '=' as the start of an escape. The lone
    // LF stays a lone LF and does not turn into CR LF.
    AddString(event, 104, u"first\r\nEND:VEVENT\r\nBEGIN:VTODO\nx=y");
    AddString(event, 107, u"Plain");
    std::string text;
    ASSERT_EQ(Export(event, &text), ZV_PIM_OK);
    EXPECT_EQ(text,
              "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\n"
              "DESCRIPTION;ENCODING=QUOTED-PRINTABLE:first=0D=0AEND:VEVENT=0D=0ABEGIN:VTODO=0Ax=3Dy\r\n"
              "SUMMARY:Plain\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    Import(text);
    PimItem* back = Imported();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->listType, PIM_LIST_EVENT);
    EXPECT_EQ(String(back, 104), u"first\r\nEND:VEVENT\r\nBEGIN:VTODO\nx=y");
    EXPECT_EQ(String(back, 107), u"Plain");
}

TEST_F(PimSerial, ByteByByteImportStatusesAndLimits)
{
    const std::string card = "BEGIN:VCARD\r\nFN:Ann\r\nEND:VCARD\r\n";
    // The card has 32 bytes: 29 times m, p for the D that is byte 30, then m for CR and for LF.
    std::string statuses = Import(card);
    // Only the final D of END:VCARD completes the object; the line end after
    // it needs no parse.
    EXPECT_EQ(statuses, std::string(card.size() - 3, 'm') + "pmm");
    EXPECT_EQ(ZvPIMSerialPutByte(255), ZV_PIM_SERIAL_END_OF_INPUT);
    EXPECT_EQ(ZvPIMSerialPutByte(-1), ZV_PIM_SERIAL_END_OF_INPUT);

    // 16384 bytes are taken, and the byte after them is refused. The text holds no object, so
    // fetching the items fails, unlike the calendar below, which parses and yields an empty list
    // with ZV_PIM_OK.
    Import(std::string(16384, 'x'));
    EXPECT_EQ(ZvPIMSerialPutByte('x'), ZV_PIM_NO_MEMORY);
    PimList list{};
    EXPECT_EQ(ZvPIMSerialGetItems(0, &list), ZV_PIM_FAILED);  // nothing was parsed
    EXPECT_EQ(list.count, 0);

    // A calendar without an event or a to-do gives no item.
    Import("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nEND:VCALENDAR\r\n");
    EXPECT_EQ(ZvPIMSerialGetItems(0, &list), ZV_PIM_OK);
    EXPECT_EQ(list.count, 0);
}

// Repeat rules whose numbers have more digits than an int holds are read
// without overflow: such a count or interval is no count or no rule.
TEST_F(PimSerial, RepeatRulesWithTooManyDigits)
{
    platform::device::ProfileSet("tz.bias", "0");
    // 10101010101 is above 2147483647, so the count is dropped and the daily rule stays, with the
    // frequency flag 16 alone. 999999999 fits and adds flag 1 for the count. An interval that does
    // not fit costs the whole rule. An interval of 1 is not recorded, so no w5 appears.
    const struct {
        const char* rule;
        const char* read;  // the rule's dump, or "" for none
    } cases[] = {
        {"D1 #10101010101", "rule flags=16 w4=16\n"},
        {"D1 #999999999", "rule flags=17 w0=999999999 w4=16\n"},
        {"D99999999999 #2", ""},
    };
    for (const auto& c : cases) {
        Import(std::string("BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nDTSTART:20080317T080000Z\r\nRRULE:") +
               c.rule + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        PimItem* event = Imported();
        ASSERT_NE(event, nullptr) << c.rule;
        const std::string dump = Dump(event);
        const size_t rule = dump.find("rule");
        // Dump writes the rule after the fields and categories, so everything from "rule" to the
        // end is the rule's line. An event without a rule has no such line, which counts as "".
        EXPECT_EQ(rule == std::string::npos ? "" : dump.substr(rule), c.read) << c.rule;
        ZvPIMSerialClose();
    }
}

// Cards as phones and desktop programs write them: folded lines, a
// QUOTED-PRINTABLE note with soft line breaks, parameters, group prefixes,
// a photo, and UTC dates shifted to a zone west of UTC.
TEST_F(PimSerial, RealTextsImportWithTheirValues)
{
    // The street is split after \x9f because the next letter, e, is a hex digit and would be read
    // into the escape. In the folded TEL and after the soft break in the NOTE the blank that
    // starts the next line belongs to the value: "+49 170 1234567" and "Line two".
    Import(
        "BEGIN:VCARD\r\n"
        "VERSION:2.1\r\n"
        "N;CHARSET=UTF-8:M\xc3\xbcller;Hans;Peter;;Jr.\r\n"
        "FN:Hans M\xc3\xbcller\r\n"
        "item1.ADR;HOME:;;Hauptstra\xc3\x9f"
        "e 5;Berlin;;10115;Germany\r\n"
        "TEL;CELL;VOICE:+49 170\r\n"
        " 1234567\r\n"
        "TEL;WORK:+49 30 999\r\n"
        "NOTE;ENCODING=QUOTED-PRINTABLE:Line one=0D=0ALine=\r\n"
        " two\r\n"
        "PHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n"
        "    /9j/4AAQ\r\n"
        "\r\n"
        "BDAY:19700305\r\n"
        "END:VCARD\r\n");
    PimItem* contact = Imported();
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(String(contact, 105), u"Hans M\u00fcller");
    EXPECT_EQ(String(contact, 115), u"+49 170 1234567");
    uint32_t attributes;
    const PimStringArray* name = nullptr;
    ASSERT_EQ(PimItem_getStringArrayValue(contact, 106, 0, &attributes, &name), PIM_OK);
    ASSERT_EQ(name->count, 5);
    EXPECT_EQ(std::u16string(name->entries[0]->chars, name->entries[0]->length), u"M\u00fcller");
    // The name has no fourth component, so entry 3 is a hole: its length is -1 and its characters
    // must not be read. The count is still five, and "Jr." keeps index 4.
    EXPECT_EQ(name->entries[3]->length, -1);
    EXPECT_EQ(std::u16string(name->entries[4]->chars, name->entries[4]->length), u"Jr.");
    const PimStringArray* address = nullptr;
    ASSERT_EQ(PimItem_getStringArrayValue(contact, 100, 0, &attributes, &address), PIM_OK);
    EXPECT_EQ(std::u16string(address->entries[2]->chars, address->entries[2]->length), u"Hauptstra\u00dfe 5");
    EXPECT_EQ(std::u16string(address->entries[6]->chars, address->entries[6]->length), u"Germany");
    PimDateFields birthday{};
    ASSERT_EQ(PimItem_getDateFieldsValue(contact, 101, 0, &attributes, &birthday), PIM_OK);
    EXPECT_EQ(birthday.year, 1970);
    // Months count from 0, so 2 is March. BDAY is read here without dashes, while the export
    // writes it with them.
    EXPECT_EQ(birthday.month, 2);
    EXPECT_EQ(birthday.day, 5);
    EXPECT_EQ(String(contact, 108), u"Line one\r\nLine two");

    platform::device::ProfileSet("tz.bias", "300");
    // The calendar holds an event and a to-do, yet one item comes out, and it is the to-do. The
    // completion time is read from COMPLETION_DATE here, whereas the export writes COMPLETED.
    Import(
        "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:first\r\nEND:VEVENT\r\n"
        "BEGIN:VTODO\r\nDUE:20080302T000000\r\nCOMPLETION_DATE:20080302T030000Z\r\nPRIORITY:12\r\n"
        "CLASS:SECRET\r\nSTATUS:COMPLETED\r\nDESCRIPTION:note\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    PimItem* todo = Imported();
    ASSERT_NE(todo, nullptr);
    EXPECT_EQ(todo->listType, PIM_LIST_TODO);
    PimDateFields date{};
    ASSERT_EQ(PimItem_getDateFieldsValue(todo, 103, 0, &attributes, &date), PIM_OK);
    EXPECT_EQ(date.day, 2);  // no zone letter: as written
    EXPECT_EQ(date.hour, 0);
    ASSERT_EQ(PimItem_getDateFieldsValue(todo, 102, 0, &attributes, &date), PIM_OK);
    EXPECT_EQ(date.day, 1);  // 03:00 UTC is 22:00 the day before, five hours west
    EXPECT_EQ(date.hour, 22);
    int32_t value = 0;
    ASSERT_EQ(PimItem_getBooleanValue(todo, 101, 0, &attributes, &value), PIM_OK);
    EXPECT_EQ(value, 1);
    EXPECT_NE(PimItem_getIntValue(todo, 105, 0, &attributes, &value), PIM_OK);  // 12 is no priority
    // No line of this to-do gives field 100 a value, CLASS:SECRET included.
    EXPECT_NE(PimItem_getIntValue(todo, 100, 0, &attributes, &value), PIM_OK);
    EXPECT_EQ(String(todo, 104), u"note");
}

// Export, then import byte by byte: every value the export writes comes
// back unchanged, in zones east and west of UTC.
TEST_F(PimSerial, ExportedItemsImportBackUnchanged)
{
    for (const char* bias : {"-540", "300"}) {
        SCOPED_TRACE(bias);
        platform::device::ProfileSet("tz.bias", bias);
        PimItem* event = Item(PIM_LIST_EVENT);
        AddInt(event, 101, PIM_TYPE_INT, 200);
        AddDate(event, 102, 2008, 12, 31, 23, 30);
        AddString(event, 103, u"Room; 4");
        // The late hour makes the conversion cross a day and a year: at bias 300 the start, 22:00
        // on 31 December 2008, is written as 03:00Z on 1 January 2009. At -540 it is 13:00Z on the
        // same day.
        AddDate(event, 106, 2008, 12, 31, 22, 0);
        AddString(event, 108, u"00000007");
        std::string text;
        ASSERT_EQ(Export(event, &text), ZV_PIM_OK);
        Import(text);
        PimItem* back = Imported();
        ASSERT_NE(back, nullptr);
        std::string again;
        ASSERT_EQ(Export(back, &again), ZV_PIM_OK);
        EXPECT_EQ(again, text);
        PimDateFields date{};
        uint32_t attributes;
        // Equal texts alone would also result if the export left this field out both times, so the
        // time is checked in the imported item itself.
        ASSERT_EQ(PimItem_getDateFieldsValue(back, 102, 0, &attributes, &date), PIM_OK);
        EXPECT_EQ(date.hour, 23);
        EXPECT_EQ(date.minute, 30);
        ZvPIMSerialClose();
    }
}

// Export, then import: the item comes back value for value, attributes,
// categories and repeat rule included, whatever its texts hold (';', ',',
// '\', line breaks, non-ASCII, blanks at either end), in zones east and
// west of UTC; exporting the import again gives the same text.
TEST_F(PimSerial, RoundTripTable)
{
    // Unlike the fixture's AddArray this takes attributes and can be called again for the same
    // field, which gives a contact two addresses with different attributes.
    auto addArray = [](PimItem* item, int32_t field, uint32_t attributes, std::vector<std::u16string> entries) {
        if (!PimItem_findField(item, field)) {
            ASSERT_EQ(PimItem_addField(item, field, PIM_TYPE_STRING_ARRAY, nullptr), PIM_OK);
        }
        PimStringArray array{};
        for (const auto& e : entries) {
            ASSERT_EQ(
                PimStringArray_add(&array, e.empty() ? nullptr : e.data(), e.empty() ? -1 : int32_t(e.size())),
                PIM_OK);
        }
        ASSERT_EQ(PimItem_addStringArrayValue(item, field, attributes, &array), PIM_OK);
        PimStringArray_clear(&array);
    };
    auto addString = [](PimItem* item, int32_t field, uint32_t attributes, const std::u16string& text) {
        if (!PimItem_findField(item, field)) {
            ASSERT_EQ(PimItem_addField(item, field, PIM_TYPE_STRING, nullptr), PIM_OK);
        }
        PimString value{const_cast<char16_t*>(text.data()), static_cast<int32_t>(text.size())};
        ASSERT_EQ(PimItem_addStringValue(item, field, attributes, &value), PIM_OK);
    };
    auto date = [](int year, int month1, int day, int hour, int minute) {
        PimDateFields d{};
        d.year = year;
        d.month = static_cast<uint8_t>(month1 - 1);
        d.day = static_cast<uint8_t>(day);
        d.hour = static_cast<uint8_t>(hour);
        d.minute = static_cast<uint8_t>(minute);
        return d;
    };
    // Collects the rules the cases create, because the rule lambda hands out plain pointers. They
    // are freed at the end of the test, once no item refers to them.
    std::vector<PimRepeatRule*> rules;
    // Builds a rule from pairs of code and value, so a case sets only the parts it is about and
    // the others keep their flags clear. A null end means none is set; exceptions are added in the
    // given order.
    auto rule = [&](std::vector<std::pair<int32_t, int32_t>> ints, const PimDateFields* end,
                    std::vector<PimDateFields> except) {
        PimRepeatRule* r = PimRepeatRule_create();
        rules.push_back(r);
        for (auto [code, value] : ints) {
            EXPECT_EQ(PimRepeatRule_setInt(r, code, value), PIM_OK);
        }
        if (end) {
            EXPECT_EQ(PimRepeatRule_setEnd(r, PIM_RR_END, end), PIM_OK);
        }
        for (const PimDateFields& d : except) {
            EXPECT_EQ(PimRepeatRule_addExceptDate(r, &d), PIM_OK);
        }
        return r;
    };
    // The cases capture this by reference and pass its address on, so it has to outlive the list
    // of cases.
    const PimDateFields ruleEnd = date(2009, 6, 30, 9, 30);
    struct Case {
        const char* what;
        // Builds a new item on each call. A case runs once per zone, and an item shared between
        // the runs could carry something over from the first.
        std::function<PimItem*()> make;
    };
    const std::vector<Case> cases = {
        {"contact names and addresses",
         [&] {
             PimItem* c = Item(PIM_LIST_CONTACT);
             // ';' separates the components, so one inside a component has to be escaped:
             // "Smith;Jones" goes out as Smith\;Jones. The backslash then needs escaping too,
             // above all the one at the end of the last entry. The third entry is a hole between
             // filled ones.
             addArray(c, 106, 0, {u"Smith;Jones", u"Ann, Marie", u"", u"Dr.", u"back\\slash\\"});
             addArray(c, 100, 8, {u"", u"", u"Line 1\r\nLine 2", u"K\u00f6ln", u"", u"50667", u"DE"});
             addArray(c, 100, 512, {u"PO 7", u"", u"Sales; Marketing, 3rd", u" Berlin ", u"", u"", u""});
             addString(c, 105, 0, u"Ann Smith");
             AddDate(c, 101, 1970, 3, 5);
             addString(c, 117, 0, u"0000002A");
             return c;
         }},
        {"contact with multi-valued fields",
         [&] {
             PimItem* c = Item(PIM_LIST_CONTACT);
             // Four values of one field, with one attribute bit, two different pairs of bits, and
             // none. The values must come back in this order, each with its own bits.
             addString(c, 115, 8, u"+1 555 0100");
             addString(c, 115, 16 | 128, u"+1 555 0101");
             addString(c, 115, 4 | 512, u"+1 555 0102");
             addString(c, 115, 0, u"+1 555 0103");
             addString(c, 103, 0, u"ann@example.com");
             addString(c, 103, 512, u"ann@work.example");
             addString(c, 108, 0, u"  two blanks; a semicolon \\ a backslash\nand a line ");
             addString(c, 116, 0, u"Sales; Marketing");
             addString(c, 118, 0, u"http://example.com/?a=b;c");
             return c;
         }},
        {"event with rule, exceptions, alarm and categories",
         [&] {
             PimItem* e = Item(PIM_LIST_EVENT);
             // Field 100 counts the seconds from the alarm to the start: 900 with the 09:30 start
             // below means 09:15.
             AddInt(e, 100, PIM_TYPE_INT, 900);
             AddInt(e, 101, PIM_TYPE_INT, 202);
             AddDate(e, 102, 2008, 3, 18, 10, 0);
             addString(e, 103, 0, u"Raum; 4");
             addString(e, 104, 0, u"Agenda:\r\n1. \u20ac");
             AddDate(e, 106, 2008, 3, 18, 9, 30);
             addString(e, 107, 0, u"Team \u2013 weekly");
             // The length is given by hand and must match the text: 4 for "Work", 7 for "Team; A".
             // The ';' in the second must not split it into two categories.
             PimItem_addCategory(e, u"Work", 4);
             PimItem_addCategory(e, u"Team; A", 7);
             // The exceptions are carried as they stand, not checked against the rule: 1 April
             // 2008 is a Tuesday, while the rule names Monday and Thursday.
             PimItem_setRepeatRule(e, rule({{PIM_RR_FREQUENCY, PIM_RR_WEEKLY},
                                            {PIM_RR_INTERVAL, 2},
                                            {PIM_RR_DAY_IN_WEEK, 0x8000 | 0x1000},
                                            {PIM_RR_COUNT, 10}},
                                           nullptr, {date(2008, 4, 1, 9, 30), date(2008, 4, 14, 9, 30)}));
             return e;
         }},
        {"monthly by position until an end",
         [&] {
             PimItem* e = Item(PIM_LIST_EVENT);
             AddDate(e, 106, 2008, 1, 7, 18, 0);
             // Two week positions in one rule, both of which must survive. 0x20 is the last week
             // of the month, which the vCalendar form writes as 1-.
             PimItem_setRepeatRule(e, rule({{PIM_RR_FREQUENCY, PIM_RR_MONTHLY},
                                            {PIM_RR_WEEK_IN_MONTH, 0x1 | 0x20},
                                            {PIM_RR_DAY_IN_WEEK, 0x8000}},
                                           &ruleEnd, {}));
             return e;
         }},
        {"monthly by day",
         [&] {
             PimItem* e = Item(PIM_LIST_EVENT);
             AddDate(e, 106, 2008, 3, 15, 8, 0);
             PimItem_setRepeatRule(
                 e, rule({{PIM_RR_FREQUENCY, PIM_RR_MONTHLY}, {PIM_RR_DAY_IN_MONTH, 15}, {PIM_RR_COUNT, 4}},
                         nullptr, {}));
             return e;
         }},
        {"yearly by month",
         [&] {
             PimItem* e = Item(PIM_LIST_EVENT);
             AddDate(e, 106, 2008, 3, 15, 8, 0);
             // The month bit is 0x20000 shifted by the month counted from 0, so a shift of 2 is
             // March, the month of the start.
             PimItem_setRepeatRule(e, rule({{PIM_RR_FREQUENCY, PIM_RR_YEARLY},
                                            {PIM_RR_MONTH_IN_YEAR, 0x20000 << 2},
                                            {PIM_RR_DAY_IN_MONTH, 15}},
                                           nullptr, {}));
             return e;
         }},
        {"yearly by day",
         [&] {
             PimItem* e = Item(PIM_LIST_EVENT);
             AddDate(e, 106, 2008, 2, 29, 8, 0);
             // Day 60 is 29 February in a leap year (31 + 29) and 1 March in others. The interval
             // of 4 keeps the rule on leap years here, in step with the start.
             PimItem_setRepeatRule(
                 e, rule({{PIM_RR_FREQUENCY, PIM_RR_YEARLY}, {PIM_RR_DAY_IN_YEAR, 60}, {PIM_RR_INTERVAL, 4}},
                         nullptr, {}));
             return e;
         }},
        {"daily every third day until an end",
         [&] {
             PimItem* d = Item(PIM_LIST_EVENT);
             AddDate(d, 106, 2008, 2, 29, 8, 0);
             PimItem_setRepeatRule(d, rule({{PIM_RR_FREQUENCY, PIM_RR_DAILY}, {PIM_RR_INTERVAL, 3}}, &ruleEnd, {}));
             return d;
         }},
        {"to-do",
         [&] {
             PimItem* t = Item(PIM_LIST_TODO);
             AddInt(t, 100, PIM_TYPE_INT, 200);
             AddInt(t, 101, PIM_TYPE_BOOLEAN, 1);
             AddDate(t, 102, 2008, 3, 19, 12, 0);
             AddDate(t, 103, 2008, 3, 20, 17, 0);
             // The text already looks like an escape. Its '=' has to be encoded, or "=3B" would
             // come back as ';'.
             addString(t, 104, 0, u"=3B stays text; so does =");
             AddInt(t, 105, PIM_TYPE_INT, 2);
             addString(t, 107, 0, u"\u00c4rger melden");
             PimItem_addCategory(t, u"Personal", 8);
             return t;
         }},
    };
    for (const char* bias : {"-540", "300"}) {
        // Set before the item is made, so that building, export and import of a case all run in
        // the same zone.
        platform::device::ProfileSet("tz.bias", bias);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at bias " + bias);
            PimItem* item = c.make();
            std::string text;
            ASSERT_EQ(Export(item, &text), ZV_PIM_OK);
            Import(text);
            PimItem* back = Imported();
            ASSERT_NE(back, nullptr) << text;
            // Compares the items themselves. The second export below adds the check that the
            // imported item also produces the same text.
            EXPECT_EQ(Dump(back), Dump(item)) << text;
            std::string again;
            ASSERT_EQ(Export(back, &again), ZV_PIM_OK);
            EXPECT_EQ(again, text);
            ZvPIMSerialClose();
        }
    }
    // An item made by a case may still point to a rule in the list, so it is detached before the
    // rules are freed; otherwise TearDown would free items that refer to freed rules. Imported
    // events hold rules that are not in the list and keep them.
    for (PimItem* item : items_)
        if (item->listType == PIM_LIST_EVENT && PimItem_getRepeatRule(item) &&
            std::find(rules.begin(), rules.end(), PimItem_getRepeatRule(item)) != rules.end())
            PimItem_setRepeatRule(item, nullptr);
    for (PimRepeatRule* r : rules)
        PimRepeatRule_free(r);
}

// The forms other readers expect: escapes in compound values, encoded
// ';' and line breaks, types, ISO dates, vCalendar 1.0 rules and alarms.
TEST_F(PimSerial, ExportWritesTheFormsOtherPhonesRead)
{
    platform::device::ProfileSet("tz.bias", "0");
    PimItem* contact = Item(PIM_LIST_CONTACT);
    // In a compound value the ';' is escaped with a backslash, because there it also separates
    // components. In the single NOTE value it is encoded as =3B instead. TEL is added before NOTE
    // but written after it: the order of lines is the export's, not that of adding.
    AddArray(contact, 106, {u"Smith;Jones", u"Ann"});
    AddString(contact, 115, u"+1 555");
    AddString(contact, 108, u"a;b");
    AddDate(contact, 101, 1970, 3, 5);
    std::string text;
    ASSERT_EQ(Export(contact, &text), ZV_PIM_OK);
    EXPECT_EQ(text,
              "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Smith\\;Jones;Ann;;;\r\nNOTE;ENCODING=QUOTED-PRINTABLE:a=3Bb\r\n"
              "TEL:+1 555\r\nBDAY:1970-03-05\r\nEND:VCARD\r\n");

    PimItem* event = Item(PIM_LIST_EVENT);
    // The alarm is written as a moment, not as a distance: 600 seconds before 08:00 is 07:50, in
    // UTC like the start.
    AddInt(event, 100, PIM_TYPE_INT, 600);
    AddDate(event, 106, 2008, 3, 17, 8, 0);
    PimRepeatRule* rule = PimRepeatRule_create();
    // No interval is set, and the export writes it as 1: W1. 0x8000 and 0x1000 are the MO and TH
    // of that line.
    PimRepeatRule_setInt(rule, PIM_RR_FREQUENCY, PIM_RR_WEEKLY);
    PimRepeatRule_setInt(rule, PIM_RR_DAY_IN_WEEK, 0x8000 | 0x1000);
    PimRepeatRule_setInt(rule, PIM_RR_COUNT, 10);
    PimItem_setRepeatRule(event, rule);
    ASSERT_EQ(Export(event, &text), ZV_PIM_OK);
    // The rule belongs to the test, so the event has to let go of it before it is freed.
    PimItem_setRepeatRule(event, nullptr);
    PimRepeatRule_free(rule);
    EXPECT_EQ(text,
              "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nDTSTART:20080317T080000Z\r\n"
              "RRULE:W1 MO TH #10\r\nDALARM:20080317T075000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");

    PimItem* todo = Item(PIM_LIST_TODO);
    AddDate(todo, 102, 2008, 3, 19, 12, 0);
    ASSERT_EQ(Export(todo, &text), ZV_PIM_OK);
    EXPECT_NE(text.find("\r\nCOMPLETED:20080319T120000Z\r\n"), std::string::npos) << text;

    // A yearly rule by week of the start's month has no vCalendar form of
    // its own: it goes as every twelfth month and comes back with the same
    // dates.
    PimItem* yearly = Item(PIM_LIST_EVENT);
    AddDate(yearly, 106, 2008, 10, 26, 2, 0);
    rule = PimRepeatRule_create();
    PimRepeatRule_setInt(rule, PIM_RR_FREQUENCY, PIM_RR_YEARLY);
    // A shift of 9 is October, 0x20 the last week and 0x10000 Sunday. The start, 26 October 2008,
    // is the last Sunday of that month, so it is itself a date of the rule.
    PimRepeatRule_setInt(rule, PIM_RR_MONTH_IN_YEAR, 0x20000 << 9);
    PimRepeatRule_setInt(rule, PIM_RR_WEEK_IN_MONTH, 0x20);
    PimRepeatRule_setInt(rule, PIM_RR_DAY_IN_WEEK, 0x10000);
    PimRepeatRule_setInt(rule, PIM_RR_COUNT, 3);
    PimItem_setRepeatRule(yearly, rule);
    ASSERT_EQ(Export(yearly, &text), ZV_PIM_OK);
    EXPECT_NE(text.find("\r\nRRULE:MP12 1- SU #3\r\n"), std::string::npos) << text;
    Import(text);
    PimItem* back = Imported();
    ASSERT_NE(back, nullptr);
    PimDateFields start{}, from{}, to{};
    uint32_t attributes = 0;
    ASSERT_EQ(PimItem_getDateFieldsValue(yearly, 106, 0, &attributes, &start), PIM_OK);
    from.year = 2008;
    // The range reaches well beyond three yearly dates, so the count ends both lists, not the
    // range.
    to.year = 2020;
    PimList expected{}, got{};
    ASSERT_EQ(PimRepeatRule_dates(rule, &start, &from, &to, &expected), PIM_OK);
    // The imported rule is monthly with an interval of 12, so its fields differ from the yearly
    // one. That is why the dates the two rules produce are compared, both from the same start,
    // instead of the rules' dumps.
    ASSERT_EQ(PimRepeatRule_dates(PimItem_getRepeatRule(back), &start, &from, &to, &got), PIM_OK);
    ASSERT_EQ(got.count, 3);
    ASSERT_EQ(expected.count, got.count);
    for (int32_t i = 0; i < got.count; ++i)
        EXPECT_EQ(std::memcmp(expected.entries[i], got.entries[i], sizeof(PimDateFields)), 0) << i;
    PimDateList_clear(&expected);
    PimDateList_clear(&got);
    PimItem_setRepeatRule(yearly, nullptr);
    PimRepeatRule_free(rule);
}

// Cards and calendars as other phones write them, read field by field.
TEST_F(PimSerial, CardsAndCalendarsOfOtherPhones)
{
    platform::device::ProfileSet("tz.bias", "0");
    // Each call given &a overwrites it, so a check of a has to follow directly after the call it
    // belongs to.
    uint32_t a = 0;
    Import(Fixture("qp_contact.vcf"));
    PimItem* c = Imported();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Array(c, 106, 0, &a), (std::vector<std::u16string>{u"M\u00fcller", u"J\u00f6rg", u"", u"Dr.", u""}));
    EXPECT_EQ(String(c, 105), u"Dr. J\u00f6rg M\u00fcller");
    EXPECT_EQ(String(c, 115, 0, &a), u"+49 170 1234567");
    EXPECT_EQ(a, 16u | 128u);
    EXPECT_EQ(String(c, 115, 1, &a), u"+49 30 999");
    EXPECT_EQ(a, 512u);
    EXPECT_EQ(String(c, 115, 2, &a), u"+49 30 998");
    EXPECT_EQ(a, 8u | 4u);
    EXPECT_EQ(String(c, 103, 0, &a), u"joerg@example.com");
    // The line break was decoded inside the street component and did not end the address; the
    // empty components keep their places as "".
    EXPECT_EQ(Array(c, 100, 0, &a), (std::vector<std::u16string>{u"", u"", u"Hauptstra\u00dfe 5\r\nHinterhaus",
                                                                 u"Berlin", u"", u"10115", u"Germany"}));
    EXPECT_EQ(a, 512u);
    EXPECT_EQ(String(c, 116), u"Sales; Marketing");
    EXPECT_EQ(String(c, 108), u"Rabatt = 10%; bitte anrufen");
    EXPECT_EQ(DateOf(c, 101), "1970-03-05 00:00:00");
    ZvPIMSerialClose();

    Import(Fixture("latin1_contact.vcf"));
    c = Imported();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Array(c, 106, 0, &a), (std::vector<std::u16string>{u"Fran\u00e7ois", u"Ren\u00e9", u"", u"", u""}));
    EXPECT_EQ(String(c, 115, 0, &a), u"0612345678");
    EXPECT_EQ(a, 8u | 16u);
    // No CHARSET and no UTF-8: the bytes are the platform's code page.
    EXPECT_EQ(Array(c, 100, 0, &a)[2], u"12 rue de la Paix; B\u00e2t. C");
    EXPECT_EQ(a, 8u);
    // The two leading blanks are part of the note and must not be trimmed.
    EXPECT_EQ(String(c, 108), u"  deux blancs devant");
    ZvPIMSerialClose();

    Import(Fixture("event.vcs"));
    PimItem* e = Imported();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->listType, PIM_LIST_EVENT);
    EXPECT_EQ(String(e, 107), u"Team-Besprechung \u2013 Raum 4");
    EXPECT_EQ(DateOf(e, 106), "2008-03-17 08:00:00");
    EXPECT_EQ(DateOf(e, 102), "2008-03-17 09:00:00");
    EXPECT_EQ(IntOf(e, 100), 900);
    EXPECT_EQ(IntOf(e, 101), 201);
    EXPECT_EQ(Categories(e), (std::vector<std::u16string>{u"Business", u"Team"}));
    // Flags 21 is 1 + 4 + 16: count, days of the week and frequency. 36864 is 0x8000 | 0x1000,
    // Monday and Thursday, and 17 is weekly, where the daily rules above have 16. The exception,
    // 20 March 2008, is one of the Thursdays.
    EXPECT_EQ(Dump(e).substr(Dump(e).find("rule")),
              "rule flags=21 w0=10 w2=36864 w4=17 except=2008-03-20T08:00:00\n");
    ZvPIMSerialClose();

    Import(Fixture("todo.vcs"));
    PimItem* t = Imported();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->listType, PIM_LIST_TODO);
    EXPECT_EQ(DateOf(t, 102), "2008-03-19 12:00:00");
    EXPECT_EQ(DateOf(t, 103), "2008-03-20 17:00:00");
    // Field 101 of a to-do is a boolean, so IntOf gets it on its second try. The import is left
    // open here and closed by TearDown.
    EXPECT_EQ(IntOf(t, 101), 1);
    EXPECT_EQ(IntOf(t, 105), 2);
}

}  // namespace
