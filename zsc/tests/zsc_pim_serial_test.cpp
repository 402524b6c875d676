// vCard and vCalendar export and byte-by-byte import of PIM items: golden
// texts, the import's statuses and limits, values back from real cards with
// folded and QUOTED-PRINTABLE lines, and values that would break a line.
#include "core/device_root.h"
#include "device_root.h"
#include "services_kit_fixture.h"
#include "zv_pim.h"

#include "km_service.h"

#include <string>

namespace {

class PimSerial : public ServicesKit {
protected:
    void SetUp() override
    {
        ServicesKit::SetUp();
        platform::device::ProfileSet("tz.bias", "0");
    }
    void TearDown() override
    {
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
        date.month = static_cast<uint8_t>(month1 - 1);
        date.day = static_cast<uint8_t>(day);
        date.hour = static_cast<uint8_t>(hour);
        date.minute = static_cast<uint8_t>(minute);
        ASSERT_EQ(PimItem_addDateFieldsValue(item, field, 0, &date), PIM_OK);
    }
    static void AddInt(PimItem* item, int32_t field, int32_t type, int32_t value)
    {
        ASSERT_EQ(PimItem_addField(item, field, type, nullptr), PIM_OK);
        ASSERT_EQ(type == PIM_TYPE_BOOLEAN ? PimItem_addBooleanValue(item, field, 0, value)
                                           : PimItem_addIntValue(item, field, 0, value),
                  PIM_OK);
    }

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
            int32_t status = ZvPIMSerialPutByte(static_cast<unsigned char>(c));
            statuses += status == ZV_PIM_SERIAL_MORE_INPUT      ? "m"
                        : status == ZV_PIM_SERIAL_OBJECT_PARSED ? "p"
                                                                : std::to_string(status);
        }
        return statuses;
    }

    PimItem* Imported()
    {
        PimList list{};
        EXPECT_EQ(ZvPIMSerialGetItems(0, &list), ZV_PIM_OK);
        if (list.count != 1)
            return nullptr;
        auto* item = static_cast<PimItem*>(list.entries[0]);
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

    test_support::DeviceRoot root_;
    std::vector<PimItem*> items_;
};

TEST_F(PimSerial, GoldenExports)
{
    PimItem* family = Item(PIM_LIST_CONTACT);
    AddArray(family, 106, {u"Doe"});
    std::string text;
    ASSERT_EQ(Export(family, &text), ZV_PIM_OK);
    EXPECT_EQ(text, "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;;;;\r\nEND:VCARD\r\n");

    PimItem* contact = Item(PIM_LIST_CONTACT);
    AddArray(contact, 100, {u"", u"", u"Main St 1", u"", u"", u"", u"Utopia"});
    AddString(contact, 105, u"J\u00f6rg Doe");
    AddDate(contact, 101, 1970, 3, 5);
    AddString(contact, 117, u"0000002A");
    ASSERT_EQ(Export(contact, &text), ZV_PIM_OK);
    EXPECT_EQ(text,
              "BEGIN:VCARD\r\nVERSION:2.1\r\nADR:;;Main St 1;;;;Utopia\r\nFN:J\xc3\xb6rg Doe\r\nBDAY:1970-3-5\r\n"
              "UID:0000002A\r\nEND:VCARD\r\n");

    PimItem* todo = Item(PIM_LIST_TODO);
    AddInt(todo, 101, PIM_TYPE_BOOLEAN, 0);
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
    EXPECT_EQ(Export(contact, &text, u"VCALENDAR/1.0", u"utf-8"), ZV_PIM_SERIAL_BAD_ENCODING);
    EXPECT_EQ(Export(contact, &text, u"VCALENDAR/1.0"), ZV_PIM_SERIAL_BAD_FORMAT);
    EXPECT_EQ(Export(contact, &text, u"VCARD/2.1 "), ZV_PIM_SERIAL_BAD_FORMAT);
    EXPECT_EQ(Export(other, &text, u"VCARD/2.1"), ZV_PIM_FAILED);
    EXPECT_EQ(ZvPIMSerialOpen(u"utf-8", 5), ZV_PIM_SERIAL_BAD_ENCODING);
}

// A value with line breaks cannot add lines of its own: it is written
// QUOTED-PRINTABLE and comes back as it was.
TEST_F(PimSerial, LineBreaksInValuesAreEncodedAndComeBack)
{
    PimItem* event = Item(PIM_LIST_EVENT);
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
    std::string statuses = Import(card);
    // Only the final D of END:VCARD completes the object; the line end after
    // it needs no parse.
    EXPECT_EQ(statuses, std::string(card.size() - 3, 'm') + "pmm");
    EXPECT_EQ(ZvPIMSerialPutByte(255), ZV_PIM_SERIAL_END_OF_INPUT);
    EXPECT_EQ(ZvPIMSerialPutByte(-1), ZV_PIM_SERIAL_END_OF_INPUT);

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

// Cards as phones and desktop programs write them: folded lines, a
// QUOTED-PRINTABLE note with soft line breaks, parameters, group prefixes,
// a photo, and UTC dates shifted to a zone west of UTC.
TEST_F(PimSerial, RealTextsImportWithTheirValues)
{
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
    EXPECT_EQ(name->entries[3]->length, -1);
    EXPECT_EQ(std::u16string(name->entries[4]->chars, name->entries[4]->length), u"Jr.");
    const PimStringArray* address = nullptr;
    ASSERT_EQ(PimItem_getStringArrayValue(contact, 100, 0, &attributes, &address), PIM_OK);
    EXPECT_EQ(std::u16string(address->entries[2]->chars, address->entries[2]->length), u"Hauptstra\u00dfe 5");
    EXPECT_EQ(std::u16string(address->entries[6]->chars, address->entries[6]->length), u"Germany");
    PimDateFields birthday{};
    ASSERT_EQ(PimItem_getDateFieldsValue(contact, 101, 0, &attributes, &birthday), PIM_OK);
    EXPECT_EQ(birthday.year, 1970);
    EXPECT_EQ(birthday.month, 2);
    EXPECT_EQ(birthday.day, 5);
    EXPECT_EQ(PimItem_findField(contact, 108), nullptr);  // NOTE is no contact row the export writes

    platform::device::ProfileSet("tz.bias", "300");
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
        ASSERT_EQ(PimItem_getDateFieldsValue(back, 102, 0, &attributes, &date), PIM_OK);
        EXPECT_EQ(date.hour, 23);
        EXPECT_EQ(date.minute, 30);
        ZvPIMSerialClose();
    }
}

}  // namespace
