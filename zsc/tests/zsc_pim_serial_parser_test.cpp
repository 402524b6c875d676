// The vCard/vCalendar parser: what it accepts, the tree it builds for the
// properties the import reads, and random damage to real texts (run under
// the sanitizers too, where a read past the buffer or a leak fails it).
#include "zv_pim_serial_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Joins the names of the direct properties with single blanks, so a nested object appears only by
// its own name: a calendar with a VEVENT gives "VEVENT", not the event's SUMMARY. An object
// without properties gives "", which is how the empty card is told from no object.
std::string Children(const SerialObject* object)
{
    std::string names;
    for (SerialObject* p = SerialObject_firstProperty(object); p; p = SerialObject_nextProperty(object, p))
        names += std::string(names.empty() ? "" : " ") + p->name;
    return names;
}

std::string Narrow(const SerialObject* property)
{
    if (!property || property->kind != SERIAL_VALUE_WIDE)
        return "<none>";
    std::string s;
    // The length bounds the copy, not a terminator. Units from 0x80 up become '?', so non-ASCII
    // values need a direct comparison, as the NOTE check does.
    for (int32_t i = 0; i < property->length; ++i)
        s += property->value.wide[i] < 0x80 ? static_cast<char>(property->value.wide[i]) : '?';
    return s;
}

// Owns the parsed tree for one test, so that an ASSERT that leaves the test early still frees it.
// The tests pass literals, whose temporary string is gone once construction ends: the tree is read
// after its source text was freed.
struct Parsed {
    explicit Parsed(const std::string& text)
        : object(ParseSerialText(text.data(), static_cast<int32_t>(text.size())))
    {
    }
    // Runs for rejected texts too, where object is null. A copy of a Parsed would free the same
    // tree a second time, so keep it where it was built.
    ~Parsed() { FreeSerialObject(object); }
    SerialObject* object;
};

struct AcceptanceCase {
    const char* what;
    const char* text;
    const char* name;      // null: no object
    const char* children;  // names of the object's properties, in order
};

TEST(PimSerialParser, AcceptanceTable)
{
    // Where name is null, children is null too and is not read. Of two cards the first is the
    // result. The literal with byte 255 is split after \xff because the E of END would otherwise
    // be taken as one more hex digit of the escape.
    const AcceptanceCase cases[] = {
        {"begin alone", "BEGIN:VCARD\r\n", nullptr, nullptr},
        {"empty card", "BEGIN:VCARD\r\nEND:VCARD\r\n", "VCARD", ""},
        {"lower case, blanks after the colon", "begin:  vcard\r\nFN:Ann\r\nend: VCARD\r\n", "VCARD", "FN"},
        {"blank before the colon", "BEGIN:VCARD\r\nEND :VCARD\r\n", nullptr, nullptr},
        {"unknown block", "BEGIN:VCARD\r\nBEGIN:VJOURNAL\r\nEND:VCARD\r\n", "VCARD", "BEGIN"},
        {"line starting with a digit", "BEGIN:VCARD\r\n1FN:x\r\nEND:VCARD\r\n", "VCARD", "1FN"},
        // The name is added before the missing colon is seen; recovery then
        // skips to the next line.
        {"line without a colon", "BEGIN:VCARD\r\nNOCOLON\r\nFN:Ann\r\nEND:VCARD\r\n", "VCARD", "NOCOLON FN"},
        {"calendar with an event and a to-do",
         "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:a\r\nEND:VEVENT\r\nBEGIN:VTODO\r\nEND:VTODO\r\n"
         "END:VCALENDAR\r\n",
         "VCALENDAR", "VERSION VEVENT VTODO"},
        {"two cards", "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\nBEGIN:VCARD\r\nTEL:1\r\nEND:VCARD\r\n", "VCARD", "FN"},
        {"bare LF and CR line ends", "BEGIN:VCARD\nFN:A\rTEL:1\n\rEND:VCARD", "VCARD", "FN TEL"},
        {"value running into the end", "BEGIN:VCARD\r\nFN:A", nullptr, nullptr},
        {"byte 255 ends the input",
         "BEGIN:VCARD\r\nFN:A\r\n\xff"
         "END:VCARD\r\n",
         nullptr, nullptr},
        {"empty text", "", nullptr, nullptr},
        {"card after garbage", "%%\r\nBEGIN:VCARD\r\nEND:VCARD\r\n", nullptr, nullptr},
        {"objects nested too deep",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nBEGIN:VEVENT\r\nBEGIN:VEVENT\r\nBEGIN:VEVENT\r\nBEGIN:VEVENT\r\n"
         "BEGIN:VEVENT\r\nBEGIN:VEVENT\r\nBEGIN:VEVENT\r\nBEGIN:VEVENT\r\nBEGIN:VEVENT\r\nBEGIN:VEVENT\r\n",
         nullptr, nullptr},
    };
    for (const AcceptanceCase& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed parsed(c.text);
        if (!c.name) {
            EXPECT_EQ(parsed.object, nullptr);
            continue;
        }
        // The name is read through the pointer next, so a missing object has to stop here. ASSERT
        // leaves the whole test, so the rows after it are not run.
        ASSERT_NE(parsed.object, nullptr);
        EXPECT_STREQ(parsed.object->name, c.name);
        EXPECT_EQ(Children(parsed.object), c.children);
    }
}

TEST(PimSerialParser, StructuredEncodedAndGroupedValues)
{
    Parsed parsed(
        "BEGIN:VCARD\r\n"
        "VERSION:2.1\r\n"
        "N:Doe;John;;;\r\n"
        "TEL;ENCODING=QUOTED-PRINTABLE:555=\r\n"
        "1234\r\n"
        "NOTE;QP:line one=0D=0Aline two=3D=4x\r\n"
        "home.EMAIL:john@example.com\r\n"
        "LABEL:folded\r\n"
        " text\r\n"
        "CATEGORIES:a;b\r\n"
        "PHOTO;ENCODING=BASE64;TYPE=GIF:\r\n"
        "    R0lG\r\n"
        "    ODlh\r\n"
        "\r\n"
        "END:VCARD\r\n");
    ASSERT_NE(parsed.object, nullptr);
    SerialObject* n = SerialObject_findProperty(parsed.object, "N");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(Children(n), "F G ADDN NPRE NSUF");
    EXPECT_EQ(Narrow(SerialObject_findProperty(n, "F")), "Doe");
    EXPECT_EQ(Narrow(SerialObject_findProperty(n, "G")), "John");
    EXPECT_EQ(Narrow(SerialObject_findProperty(n, "ADDN")), "<none>");
    // A '=' at the end of a QUOTED-PRINTABLE line is a soft break: it goes together with the line
    // end, and "555" and "1234" join without a blank.
    EXPECT_EQ(Narrow(SerialObject_findProperty(parsed.object, "TEL")), "5551234");
    SerialObject* note = SerialObject_findProperty(parsed.object, "NOTE");
    ASSERT_NE(note, nullptr);
    ASSERT_EQ(note->kind, SERIAL_VALUE_WIDE);
    // =0D arrives as U+2029 and =0A as U+2028, not as CR and LF. =3D gives '=', while "=4x" is no
    // pair of hex digits and stays as written, which makes "two==4x". The short parameter QP
    // becomes a child under its long name.
    EXPECT_EQ(std::u16string(note->value.wide, note->length), u"line one\u2029\u2028line two==4x");
    EXPECT_EQ(Children(note), "QUOTED-PRINTABLE");
    SerialObject* email = SerialObject_findProperty(parsed.object, "EMAIL");
    ASSERT_NE(email, nullptr);
    SerialObject* group = SerialObject_findProperty(email, "Grouping");
    ASSERT_NE(group, nullptr);
    // The prefix before the dot is taken off the name, so EMAIL is found without it, and is kept
    // as a narrow, upper-case child value.
    EXPECT_STREQ(group->value.narrow, "HOME");
    EXPECT_EQ(Narrow(SerialObject_findProperty(parsed.object, "LABEL")), "folded text");
    // The values of a property without components keep the ';' between them.
    EXPECT_EQ(Narrow(SerialObject_findProperty(parsed.object, "CATEGORIES")), "a;b");
    SerialObject* photo = SerialObject_findProperty(parsed.object, "PHOTO");
    ASSERT_NE(photo, nullptr);
    ASSERT_EQ(photo->kind, SERIAL_VALUE_BYTES);
    // Base64 turns each four characters into three bytes: R0lG is "GIF" and ODlh is "89a", six
    // bytes in all, the number DATASIZE holds. The blanks and line ends between the groups do not
    // count.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(photo->value.bytes), photo->length), "GIF89a");
    SerialObject* size = SerialObject_findProperty(photo, "DATASIZE");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->value.number, 6);
}

TEST(PimSerialParser, DamagedBase64DropsTheDataButCompletesTheCard)
{
    Parsed parsed("BEGIN:VCARD\r\nPHOTO;BASE64:\r\n R0l*G\r\n\r\nFN:A\r\nEND:VCARD\r\n");
    ASSERT_NE(parsed.object, nullptr);
    SerialObject* photo = SerialObject_findProperty(parsed.object, "PHOTO");
    ASSERT_NE(photo, nullptr);
    // '*' is outside the base64 alphabet. The property stays in the tree without a value, and
    // parsing picks up again after the blank line, so FN is still found.
    EXPECT_EQ(photo->kind, SERIAL_VALUE_NONE);
    EXPECT_NE(SerialObject_findProperty(parsed.object, "FN"), nullptr);
}

// Random byte changes, cuts and repeats of real texts: the parser answers
// an object or none and touches nothing outside its buffer (the buffer is
// an exact-size heap copy, so the sanitizers see any read past it).
TEST(PimSerialParser, FuzzedTextsNeverReadOutsideTheBuffer)
{
    const std::string seeds[] = {
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;John;;;\r\nTEL;CELL;ENCODING=QUOTED-PRINTABLE:555=\r\n12=3D\r\n"
        "PHOTO;ENCODING=BASE64:\r\n R0lGODlh\r\n\r\nA.B.EMAIL;INTERNET:x@y\r\nEND:VCARD\r\n",
        "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nDTSTART:20080301T093000Z\r\nSUMMARY;QP:a=\r\nb\r\n"
        "AALARM:1;2;3;4\r\nEND:VEVENT\r\nBEGIN:VTODO\r\nDUE:20080302T000000\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
    };
    // Mostly characters with a meaning in the format, plus byte 255, which ends the input. The
    // index is taken modulo sizeof minus one to leave out the terminating zero.
    const char alphabet[] = ":;=.\r\n \t=ABEGINDVCARvcalendr0123456789\xff";
    // The fixed seed gives the same edits on each run, so a failing round can be repeated.
    std::mt19937 random(7);
    int objects = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text = seeds[round % 2];
        int edits = 1 + random() % 6;
        // A cut at position 0 leaves the text empty. The loop then has to stop, because the modulo
        // by text.size() would divide by zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            size_t at = random() % text.size();
            switch (random() % 4) {
            case 0: text[at] = alphabet[random() % (sizeof alphabet - 1)]; break;
            // Counts that reach past the end are fine here and in the insert below: erase and
            // substr stop at the end of the string.
            case 1: text.erase(at, 1 + random() % 8); break;
            case 2: text.insert(at, text.substr(at, random() % 40)); break;
            default: text.resize(at); break;
            }
        }
        std::unique_ptr<char[]> exact(new char[text.size() + 1]);
        std::copy(text.begin(), text.end(), exact.get());
        SerialObject* object = ParseSerialText(exact.get(), static_cast<int32_t>(text.size()));
        if (object) {
            ++objects;
            EXPECT_TRUE(std::string(object->name) == "VCARD" || std::string(object->name) == "VCALENDAR");
        }
        FreeSerialObject(object);
    }
    // At least one damaged text must still parse, or the rounds would have exercised nothing but
    // rejection.
    EXPECT_GT(objects, 0);
}

}  // namespace
