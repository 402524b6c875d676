// The vCard/vCalendar parser, export and import of PIM items against the
// vCard and vCalendar 1.0 reader and writer of libical (libicalvcal:
// Parse_MIME, writeMemVObject) on the same texts and items. The counter
// "ratio" is our time over libical's (the goal is no more than 1.5 for the
// parser and the export). The byte-by-byte import, which runs the parser
// again at the end of the object, is printed against the same reader.
#include "bench_compare.h"
#include "bench_native_memory.h"
#include "km_service.h"
#include "pim_model.h"
#include "zv_pim.h"
#include "zv_pim_serial_parser.h"

#include <libical/vcc.h>
#include <libical/vobject.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

// The NOTE covers quoted-printable: =0D=0A encodes a line break inside the value, while the = that
// ends the line is a soft break, so the value runs on into the next line.
const std::string kCard =
    "BEGIN:VCARD\r\n"
    "VERSION:2.1\r\n"
    "N:Doe;John;Quincy;Dr.;Jr.\r\n"
    "FN:John Q. Doe\r\n"
    "ADR;HOME:;;1 Main Street;Springfield;IL;62701;USA\r\n"
    "TEL;CELL:+1 555 0100\r\n"
    "TEL;WORK;VOICE:+1 555 0101\r\n"
    "EMAIL;INTERNET:john.doe@example.com\r\n"
    "TITLE:Engineer\r\n"
    "URL:http://example.com/~john\r\n"
    "NOTE;ENCODING=QUOTED-PRINTABLE:Met at the conference=0D=0Aprefers=\r\n"
    " e-mail\r\n"
    "BDAY:19700305\r\n"
    "UID:0000002A\r\n"
    "END:VCARD\r\n";

// The event sits inside a VCALENDAR object, so this text nests one level deeper than the card.
const std::string kEvent =
    "BEGIN:VCALENDAR\r\n"
    "VERSION:1.0\r\n"
    "BEGIN:VEVENT\r\n"
    "CLASS:PRIVATE\r\n"
    "DTSTART:20080301T093000Z\r\n"
    "DTEND:20080301T103000Z\r\n"
    "LOCATION:Room 4\r\n"
    "DESCRIPTION:Quarterly review\r\n"
    "SUMMARY:Review\r\n"
    "UID:00000007\r\n"
    "END:VEVENT\r\n"
    "END:VCALENDAR\r\n";

void IgnoreErrors(char*) {}

const std::string& Text(int which)
{
    return which == 0 ? kCard : kEvent;
}

// Both sides build their object tree and free it within the timed call, so the ratio covers
// allocation and release as well as parsing.
void Parse(benchmark::State& state)
{
    const std::string& text = Text(static_cast<int>(state.range(0)));
    registerMimeErrorHandler(IgnoreErrors);
    bench::Compare(
        state,
        [&] {
            SerialObject* object = ParseSerialText(text.data(), static_cast<int32_t>(text.size()));
            benchmark::DoNotOptimize(object);
            FreeSerialObject(object);
        },
        [&] {
            VObject* object = Parse_MIME(text.data(), text.size());
            benchmark::DoNotOptimize(object);
            cleanVObject(object);
        });
}

// The item imported from the text, so both writers write the same values.
PimItem* ItemOf(const std::string& text)
{
    // The length is passed apart from the text: "UTF-8" is 5 UTF-16 units, without the terminator.
    ZvPIMSerialOpen(u"UTF-8", 5);
    for (char c : text)
        ZvPIMSerialPutByte(static_cast<unsigned char>(c));
    PimList items{};
    ZvPIMSerialGetItems(0, &items);
    ZvPIMSerialClose();
    // Any count but one yields null. The array is freed below but the item is not: it passes to
    // the caller, who releases it with PimItem_free.
    PimItem* item = items.count == 1 ? static_cast<PimItem*>(items.entries[0]) : nullptr;
    KmMemFreePointer(items.entries);
    return item;
}

// The text becomes an item, the item is exported once untimed, and libical parses that export into
// the tree it will write. Building the tree from our own output, not from the original text, gives
// both writers the same properties.
void Export(benchmark::State& state)
{
    BenchUseNativeMemory();
    int which = static_cast<int>(state.range(0));
    PimItem* item = ItemOf(Text(which));
    std::string exported;
    {
        uint8_t* buffer = nullptr;
        int32_t length = 0;
        const std::u16string format = which == 0 ? u"VCARD/2.1" : u"VCALENDAR/1.0";
        ZvPIMToSerialFormat(0, item, u"UTF-8", 5, format.data(), static_cast<int32_t>(format.size()), &buffer,
                            &length);
        // The export returns a buffer the caller owns, so its bytes are copied by length before it
        // goes back to the native memory.
        exported.assign(reinterpret_cast<char*>(buffer), length);
        KmMemFreePointer(buffer);
    }
    registerMimeErrorHandler(IgnoreErrors);
    VObject* object = Parse_MIME(exported.data(), exported.size());
    const std::u16string format = which == 0 ? u"VCARD/2.1" : u"VCALENDAR/1.0";
    bench::Compare(
        state,
        [&] {
            uint8_t* buffer = nullptr;
            int32_t length = 0;
            ZvPIMToSerialFormat(0, item, u"UTF-8", 5, format.data(), static_cast<int32_t>(format.size()), &buffer,
                                &length);
            benchmark::DoNotOptimize(buffer);
            KmMemFreePointer(buffer);
        },
        [&] {
            // With a null buffer and a zero length libical allocates the text itself, so each call
            // pays for an allocation and a free, as our side does.
            int length = 0;
            char* text = writeMemVObject(nullptr, &length, object);
            benchmark::DoNotOptimize(text);
            free(text);
        });
    // The tree and the item serve every timed call, so they are released only after the comparison
    // ends.
    cleanVObject(object);
    PimItem_free(item);
}

// Each timed call on our side is a whole session, from open through the items to close, while
// libical gets the complete text at once and stops at its tree.
void ImportByteByByte(benchmark::State& state)
{
    BenchUseNativeMemory();
    const std::string& text = Text(static_cast<int>(state.range(0)));
    registerMimeErrorHandler(IgnoreErrors);
    bench::Compare(
        state,
        [&] {
            ZvPIMSerialOpen(u"UTF-8", 5);
            for (char c : text)
                ZvPIMSerialPutByte(static_cast<unsigned char>(c));
            PimList items{};
            ZvPIMSerialGetItems(0, &items);
            // The items go before the array that holds their pointers.
            for (int32_t i = 0; i < items.count; ++i)
                PimItem_free(static_cast<PimItem*>(items.entries[i]));
            KmMemFreePointer(items.entries);
            ZvPIMSerialClose();
        },
        [&] {
            VObject* object = Parse_MIME(text.data(), text.size());
            benchmark::DoNotOptimize(object);
            cleanVObject(object);
        });
}

}  // namespace

// Argument 0: the vCard; 1: the vCalendar event.
BENCHMARK(Parse)->Arg(0)->Arg(1);
// The argument also picks the output format: 0 writes VCARD/2.1, 1 writes VCALENDAR/1.0.
BENCHMARK(Export)->Arg(0)->Arg(1);
BENCHMARK(ImportByteByByte)->Arg(0)->Arg(1);
BENCHMARK_MAIN();
