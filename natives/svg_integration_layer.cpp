// The SVG engine's integration layer: the services the engine does not
// provide itself. Every object but the table is allocated from the engine
// core's allocator, so that the engine accounts for it; failures go to the
// core's error operation with codes 1 (memory), 6 (XML), 12 (compressed
// data) and 13 (integration), and creation functions then answer null.
#include "svg_integration_layer.h"

#include "utils/file_util.h"
#include "utils/reg_util.h"
#include "utils/trace_log.h"

#include <windows.h>
// The system's expat is built with DTD support; its header declares the
// amplification limits only when told so.
#define XML_DTD 1
#include <expat.h>
#include <imaging.h>
#include <zlib.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

// InflaterDestroy and the other inflater functions use the engine's stream field as zlib's
// z_stream. CreateInflater sizes the record by the larger of the two, so this build stops if
// zlib's state were ever smaller than the field the engine declares.
static_assert(sizeof(z_stream) >= SVGI_STREAM_BYTES);

namespace {

// ---- Fonts ---------------------------------------------------------------------------

struct FaceRow {
    const char* family;
    const char* fullName;
    const char* style;
    const char* weight;
};

// Row i describes the font data at kSvgBuiltinFontData[i], so the two tables must keep the same
// order and length. LayerInit walks both with one index.
const FaceRow kFaces[SVG_BUILTIN_FACES] = {
    {"Arial", "Arial Regular", "normal", "normal"},
    {"Arial", "Arial Bold", "normal", "bold"},
    {"Arial", "Arial Italic", "italic", "normal"},
    {"Arial", "Arial Bold Italic", "italic", "bold"},
    {"Courier New", "Courier New Regular", "normal", "normal"},
};

// Candidates of the generic families, each list ended by null.
const char* const kSerif[] = {"Times New Roman",
                              "Times",
                              "Book Antiqua",
                              "Bookman Old Style",
                              "Calisto MT",
                              "New Century Schoolbook",
                              "Century Schoolbook",
                              "Century Schoolbook L",
                              "Footlight MT Light",
                              "Garamond",
                              "Georgia",
                              "American Typewriter",
                              "Baskerville",
                              "Big Caslon",
                              "Bookman",
                              "Didot",
                              "Hoefler Text",
                              "New York",
                              "Palatino",
                              "Bitstream Vera Serif",
                              "Charter",
                              "Charter BT",
                              "ClearlyU",
                              "Lucidabright",
                              "Nimbus Roman No9 L",
                              "URW Antiqua T",
                              "URW Bookman L",
                              "URW Palladio L",
                              "Utopia",
                              nullptr};
// The order is the order of preference, since LayerInit takes the first name the core knows. Arial
// leads and is also a built-in face. The family matters beyond itself: its choice fills in for any
// other generic family that finds nothing.
const char* const kSansSerif[] = {"Arial",
                                  "Arial Black",
                                  "Arial Narrow",
                                  "Arial Rounded MT Bold",
                                  "Helvetica",
                                  "Helvetica Narrow",
                                  "Helvetica Neue",
                                  "Arial Unicode MS",
                                  "Lucida Sans Unicode",
                                  "Abadi MT Condensed Light",
                                  "Century Gothic",
                                  "News Gothic MT",
                                  "Tahoma",
                                  "Trebuchet MS",
                                  "Verdana",
                                  "Avant Garde",
                                  "Avantgarde",
                                  "Charcoal",
                                  "Chicago",
                                  "Futura",
                                  "Gadget",
                                  "Geneva",
                                  "Gill Sans",
                                  "Lucida Grande",
                                  "Optima",
                                  "Skia",
                                  "Techno",
                                  "Univers",
                                  "Bitstream Vera Sans",
                                  "Nimbus Roman Sans L",
                                  "URW Gothic L",
                                  "URW Grotesk T",
                                  nullptr};
// No name here or in kFantasy is a built-in face, so these two families get the sans-serif choice
// unless the core knows one of the names from elsewhere.
const char* const kCursive[] = {
    "Lucida Handwriting", "Brush Script MT", "Comic Sans MS",  "Apple Chancery", "Sand", "Textile",
    "Zapf Chancery",      "Zapfino",         "URW Chancery L", nullptr};
const char* const kFantasy[] = {"Matura MT Script Capitals",
                                "Colonna MT",
                                "Desdemona",
                                "Matura MT Script Capitals",
                                "Algerian",
                                "Braggadocio",
                                "Britannic Bold",
                                "Copperplate",
                                "Copperplate Gothic Bold",
                                "Haettenschweiler",
                                "Impact",
                                "Kino MT",
                                "Playbill",
                                "Wide Latin",
                                "Papyrus",
                                "Capitals",
                                "Herculanum",
                                "Marker Felt",
                                nullptr};
const char* const kMonospace[] = {
    "Courier New",    "Courier",          "Courier Regular", "Andale Mono", "Lucida Console",
    "OCR A Extended", "Terminal",         "Monaco",          "VT 100",      "Bitstream Vera Sans Mono",
    "Fixed",          "Lucidatypewriter", "Nimbus Mono L",   "Terminal",    nullptr};
// The position is the generic family number LayerInit passes on to the core: 0 serif, 1
// sans-serif, 2 cursive, 3 fantasy, 4 monospace. Index 1 is also used by number in LayerInit, so
// reordering the lists changes the substitute font too.
const char* const* const kGenericLists[5] = {kSerif, kSansSerif, kCursive, kFantasy, kMonospace};

// ---- Table ---------------------------------------------------------------------------------

void LayerInit(svgiIntegrationLayer* layer, SvgiCore* core)
{
    // The creation functions read the core from the layer, so none of them may be used before init
    // has run.
    layer->core = core;
    for (int i = 0; i < SVG_BUILTIN_FACES; ++i) {
        const FaceRow& f = kFaces[i];
        // Name and value pairs, ended by null. The array lives on the stack for one registration,
        // while the strings it points to are static.
        const char* const attributes[] = {"font-style", f.style, "font-weight", f.weight, nullptr};
        svgiCore_registerFont(core, f.family, f.fullName, kSvgBuiltinFontData[i], attributes);
        // A failed registration ends the setup at once with the core's error still pending. No
        // generic fonts are set then.
        if (svgiCore_hasError(core))
            return;
    }
    // If only the two built-in families are found, chosen becomes {null, Arial, null, null,
    // Courier New} and fallback is Arial. The last loop then turns this into Arial for the first
    // four families and Courier New for monospace.
    const char* chosen[5] = {};
    const char* fallback = nullptr;
    for (int family = 0; family < 5; ++family) {
        for (const char* const* name = kGenericLists[family]; *name; ++name) {
            if (svgiCore_findFont(core, *name)) {
                chosen[family] = *name;
                // The first hit over all families, in list order. It stands in only when
                // sans-serif itself has no match.
                if (!fallback)
                    fallback = *name;
                break;
            }
        }
    }
    if (!fallback) {
        svgiCore_error(core, 13, "HybridIntegrationLayer has no generic fonts to provide");
        return;
    }
    if (svgiCore_hasError(core))
        return;
    // A family with no match takes the sans-serif choice, or else the first font found at all. No
    // entry is null after this loop, because a missing fallback has already returned above.
    for (auto& c : chosen) {
        if (!c)
            c = chosen[1] ? chosen[1] : fallback;
    }
    svgiCore_setGenericFonts(core, chosen);
}

void LayerDeinit(svgiIntegrationLayer*, SvgiCore*) {}

// The table and its owned blocks come from the C heap and not from the core, so they are freed
// with std::free. This also works on a layer that was never initialised: calloc left the count at
// 0 and the list null.
void LayerDestroy(svgiIntegrationLayer* layer)
{
    for (int32_t i = 0; i < layer->ownedCount; ++i)
        std::free(layer->owned[i]);
    std::free(layer->owned);
    std::free(layer);
}

// The comparison is exact and case-sensitive: "en" and "eng" match, while "en-US" or "EN" do not.
// A null tag answers 0.
int32_t IsLanguageSupported(svgiIntegrationLayer*, const char* tag)
{
    return tag && (std::strcmp(tag, "en") == 0 || std::strcmp(tag, "eng") == 0);
}

int32_t IsImageFormatSupported(svgiIntegrationLayer*, const char* mime)
{
    if (!mime)
        return 0;
    for (const char* known : {"image/png", "image/x-png", "image/jpeg", "image/jpg"}) {
        if (std::strcmp(mime, known) == 0)
            return 1;
    }
    return 0;
}

// No embedded font format is accepted; text is drawn from the faces the core has registered.
int32_t IsFontFormatSupported(svgiIntegrationLayer*, const char*)
{
    return 0;
}

// No semaphore is created. The answer is a constant, just as CurrentThread gives 0 on every
// thread, so neither can be used to tell threads apart or to make them wait.
int32_t LayerCreateSemaphore(svgiIntegrationLayer*)
{
    return 1;
}

void* OptionalService(svgiIntegrationLayer*)
{
    return nullptr;
}

// These three go straight to the C heap and report no error themselves; a shortage shows only as a
// null result. Blocks from LayerAlloc and LayerRealloc must go back through LayerFree.
void* LayerAlloc(svgiIntegrationLayer*, uint32_t size)
{
    return std::malloc(size);
}

void* LayerRealloc(svgiIntegrationLayer*, void* pointer, uint32_t size)
{
    return std::realloc(pointer, size);
}

void LayerFree(svgiIntegrationLayer*, void* pointer)
{
    std::free(pointer);
}

int32_t CurrentThread(svgiIntegrationLayer*)
{
    return 0;
}

// ---- XML parser ------------------------------------------------------------------------------

svgiXmlParser* ParserOf(void* userData)
{
    return static_cast<svgiXmlParser*>(userData);
}

// The handlers recover the parser record from expat's user data, which CreateXmlParser sets. The
// engine's callbacks start out null, and an event without a callback is dropped.
void XMLCALL OnStart(void* userData, const XML_Char* name, const XML_Char** attributes)
{
    svgiXmlParser* p = ParserOf(userData);
    // Expat counts array entries and not attributes, so <rect x="1" y="2"/> passes 4. Attributes
    // defaulted from a DTD come after the specified ones and are not in the count.
    if (p->startElement)
        p->startElement(p, name, XML_GetSpecifiedAttributeCount(static_cast<XML_Parser>(p->expat)), attributes);
}

void XMLCALL OnEnd(void* userData, const XML_Char* name)
{
    svgiXmlParser* p = ParserOf(userData);
    if (p->endElement)
        p->endElement(p, name);
}

// The text is not null-terminated, so the length must be honoured. Expat may also deliver one run
// of text in several calls, for instance around line ends, entities or buffer borders, so a
// receiver has to join the pieces.
void XMLCALL OnText(void* userData, const XML_Char* text, int length)
{
    svgiXmlParser* p = ParserOf(userData);
    if (p->characterData)
        p->characterData(p, text, length);
}

// Also the clean-up for a half-built parser: CreateXmlParser calls it when expat could not be
// created, with expat still null.
void XmlDestroy(svgiXmlParser* p)
{
    if (p->expat)
        XML_ParserFree(static_cast<XML_Parser>(p->expat));
    svgiCore_free(p->core, p);
}

int32_t XmlLine(svgiXmlParser* p)
{
    return static_cast<int32_t>(XML_GetCurrentLineNumber(static_cast<XML_Parser>(p->expat)));
}

int32_t XmlColumn(svgiXmlParser* p)
{
    return static_cast<int32_t>(XML_GetCurrentColumnNumber(static_cast<XML_Parser>(p->expat)));
}

// The parser is handed the document 1,024 bytes at a time.
constexpr int32_t kXmlBuffer = 1024;

void* XmlGetInputBuffer(svgiXmlParser* p, int32_t* size)
{
    // The buffer belongs to expat and serves one XmlHandleData call. It must be requested again
    // for each chunk, because expat may move or reallocate it between parses.
    void* buffer = XML_GetBuffer(static_cast<XML_Parser>(p->expat), kXmlBuffer);
    if (!buffer) {
        svgiCore_error(p->core, 1, "xml - out of memory");
        return nullptr;
    }
    *size = kXmlBuffer;
    return buffer;
}

// Shared by the data and end calls; answers 1 to go on and 0 to stop. A 0 comes without a core
// error when XmlStop ended the parse, so the caller must look at the core's error state to tell
// the two apart.
int32_t XmlParse(svgiXmlParser* p, int32_t length, int final)
{
    auto parser = static_cast<XML_Parser>(p->expat);
    // A length beyond the buffer expat handed out is refused before expat
    // reads past it.
    if (length < 0 || length > kXmlBuffer) {
        svgiCore_error(p->core, 6, "xml - %s", "bad buffer length");
        return 0;
    }
    if (XML_ParseBuffer(parser, length, final) == XML_STATUS_ERROR) {
        // A parse stopped on purpose is no XML error.
        if (XML_GetErrorCode(parser) == XML_ERROR_ABORTED)
            return 0;
        svgiCore_error(p->core, 6, "xml - %s", XML_ErrorString(XML_GetErrorCode(parser)));
        return 0;
    }
    return 1;
}

int32_t XmlHandleData(svgiXmlParser* p, int32_t length)
{
    return XmlParse(p, length, 0);
}

// An empty final chunk tells expat that the document is complete. Only then can it report a
// document that ends too early, such as one with an element still open.
int32_t XmlHandleEnd(svgiXmlParser* p)
{
    return XmlParse(p, 0, 1);
}

// XML_FALSE makes the stop final and not a pause, which is why XmlParse sees XML_ERROR_ABORTED. It
// is meant to be called from inside a handler, and the parser cannot be resumed afterwards.
void XmlStop(svgiXmlParser* p)
{
    XML_StopParser(static_cast<XML_Parser>(p->expat), XML_FALSE);
}

// An SVG Tiny document declares no entities, and one that does gets a small
// budget: expat's own amplification guard waits for megabytes of expansion
// before it looks, so a billion-laughs document kept the parser busy for
// seconds. Past this much output, expansion beyond this factor of the
// document's own bytes is refused at once with expat's error.
constexpr unsigned long long kEntityBudgetBytes = 16 * 1024;
// The factor compares all bytes processed, expansions included, with the bytes read directly from
// the document. A 1,000-byte document may thus grow to about 16 KB before the factor counts, while
// a 10,000-byte one is held to about 40,000.
constexpr float kEntityAmplification = 4.0f;

// Must run before the first chunk is parsed, so that the limits cover the whole document.
void LimitEntityExpansion(XML_Parser parser)
{
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, kEntityBudgetBytes);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, kEntityAmplification);
}

svgiXmlParser* CreateXmlParser(svgiIntegrationLayer* layer)
{
    SvgiCore* core = layer->core;
    auto* p = static_cast<svgiXmlParser*>(svgiCore_alloc(core, sizeof(svgiXmlParser)));
    if (!p)
        return nullptr;
    *p = svgiXmlParser{XmlDestroy, XmlLine, XmlColumn, XmlGetInputBuffer, XmlHandleData, XmlHandleEnd, XmlStop,
                       nullptr,    nullptr, nullptr,   nullptr,           core,          nullptr};
    // A null encoding lets expat take it from the document's own declaration or byte order mark,
    // with UTF-8 as the default.
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) {
        svgiCore_error(core, 1, "xml - out of memory");
        XmlDestroy(p);
        return nullptr;
    }
    // From here on the record owns the expat parser, and XmlDestroy frees both. The user data must
    // be the record itself, since the handlers cast it back.
    p->expat = parser;
    XML_SetUserData(parser, p);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    LimitEntityExpansion(parser);
    return p;
}

// ---- Inflater ------------------------------------------------------------------------------

z_stream* StreamOf(svgiInflater* inflater)
{
    return reinterpret_cast<z_stream*>(inflater->stream);
}

// zlib's allocation hook, with the core as its opaque pointer. The division catches a product that
// would not fit 32 bits: 65,536 items of 65,536 bytes would wrap to 0, but 65,536 exceeds
// UINT32_MAX / 65,536 = 65,535 and null is returned. The test on size avoids a division by zero.
voidpf ZAlloc(voidpf opaque, uInt items, uInt size)
{
    if (size && items > UINT32_MAX / size)
        return nullptr;
    return svgiCore_alloc(static_cast<SvgiCore*>(opaque), items * size);
}

void ZFree(voidpf opaque, voidpf pointer)
{
    svgiCore_free(static_cast<SvgiCore*>(opaque), pointer);
}

// The order matters: inflateEnd gives zlib's internal state back through ZFree, which needs the
// core pointer held in the stream, and the stream itself lies inside the record that is freed
// last.
void InflaterDestroy(svgiInflater* inflater)
{
    inflateEnd(StreamOf(inflater));
    svgiCore_free(inflater->core, inflater->input);
    svgiCore_free(inflater->core, inflater);
}

// Answers the free space behind the input that inflate has not consumed yet. With 100 bytes left
// over, they move to the start of the buffer, the result is input + 100 and the size is the buffer
// less 100. The size can be 0 when nothing was consumed from a full buffer.
void* InflaterGetInputBuffer(svgiInflater* inflater, int32_t* size)
{
    z_stream* z = StreamOf(inflater);
    if (!inflater->input) {
        inflater->input = static_cast<uint8_t*>(svgiCore_alloc(inflater->core, SVGI_INFLATER_BUFFER));
        if (!inflater->input) {
            svgiCore_error(inflater->core, 1, "zlib - out of memory");
            return nullptr;
        }
        z->next_in = inflater->input;
        z->avail_in = 0;
    } else if (z->avail_in > 0 && z->next_in != inflater->input) {
        // memmove and not memcpy, since the leftover bytes and their new place can overlap.
        std::memmove(inflater->input, z->next_in, z->avail_in);
    }
    if (z->avail_in == 0 || z->next_in != inflater->input)
        z->next_in = inflater->input;
    *size = SVGI_INFLATER_BUFFER - static_cast<int32_t>(z->avail_in);
    return inflater->input + z->avail_in;
}

// Has to be called before the first InflaterHandleData, because inflate rejects a stream with no
// output pointer, and again whenever the output is full or has been taken away.
void InflaterSetOutputBuffer(svgiInflater* inflater, void* buffer, int32_t size)
{
    z_stream* z = StreamOf(inflater);
    z->next_out = static_cast<Bytef*>(buffer);
    z->avail_out = static_cast<uInt>(size);
}

// Takes count new bytes, already written where InflaterGetInputBuffer pointed, and answers how
// many bytes were put into the output buffer. If the output fills up first, the rest of the input
// stays; the caller sets a new output buffer and calls again with a count of 0 to get more.
int32_t InflaterHandleData(svgiInflater* inflater, int32_t count)
{
    if (inflater->finished)
        return 0;
    z_stream* z = StreamOf(inflater);
    // Only what the input buffer can hold after the unconsumed bytes.
    if (count < 0 || z->avail_in + static_cast<uInt>(count) > SVGI_INFLATER_BUFFER) {
        svgiCore_error(inflater->core, 12, "zlib - %s", "bad input length");
        return 0;
    }
    z->avail_in += static_cast<uInt>(count);
    const uInt before = z->avail_out;
    const int result = inflate(z, Z_NO_FLUSH);
    // With 4,096 bytes of room before and 1,000 after, 3,096 were produced. This is also answered
    // after an error, so a positive result alone does not mean that the data was valid.
    const int32_t produced = static_cast<int32_t>(before - z->avail_out);
    switch (result) {
    case Z_OK:
    // No progress was possible for lack of input or output room. zlib can go on once it gets
    // either, so this is not a failure.
    case Z_BUF_ERROR: break;
    case Z_STREAM_END:
        // Bytes after the end of the compressed stream are discarded, and every later call answers
        // 0.
        inflater->finished = 1;
        z->avail_in = 0;
        break;
    case Z_MEM_ERROR: svgiCore_error(inflater->core, 1, "zlib - out of memory"); break;
    default: svgiCore_error(inflater->core, 12, "zlib - %s", z->msg ? z->msg : "invalid data"); break;
    }
    return produced;
}

// Adds no input; it only draws out what zlib can still produce from the bytes it holds, so it may
// be repeated with fresh output buffers until it answers 0.
int32_t InflaterHandleEnd(svgiInflater* inflater)
{
    return InflaterHandleData(inflater, 0);
}

svgiInflater* CreateInflater(svgiIntegrationLayer* layer)
{
    SvgiCore* core = layer->core;
    // The record holds the installed zlib's stream state, which may be
    // larger than the engine's 56 bytes.
    const size_t size = offsetof(svgiInflater, stream) + sizeof(z_stream);
    auto* inflater = static_cast<svgiInflater*>(svgiCore_alloc(core, static_cast<uint32_t>(size)));
    if (!inflater)
        return nullptr;
    // Clears the whole zlib state as well, past the end of the engine's declared field. The input
    // buffer stays null until it is first asked for.
    std::memset(inflater, 0, size);
    inflater->destroy = InflaterDestroy;
    inflater->getInputBuffer = InflaterGetInputBuffer;
    inflater->setOutputBuffer = InflaterSetOutputBuffer;
    inflater->handleData = InflaterHandleData;
    inflater->handleEnd = InflaterHandleEnd;
    inflater->core = core;
    z_stream* z = StreamOf(inflater);
    // The hooks must be in place before inflateInit2_, which already allocates through them.
    z->zalloc = ZAlloc;
    z->zfree = ZFree;
    z->opaque = core;
    // Negative window bits select raw deflate data with a 32 KB window: zlib expects no zlib or
    // gzip header and checks no trailing checksum, so any such wrapping must be removed before the
    // data gets here.
    if (inflateInit2_(z, -15, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
        svgiCore_error(core, 1, "zlib - out of memory");
        svgiCore_free(core, inflater);
        return nullptr;
    }
    return inflater;
}

// ---- Image loader ------------------------------------------------------------------------------

std::u16string* PathOf(svgiImageLoader* loader)
{
    return static_cast<std::u16string*>(loader->path[0]);
}

// Clears the handle after closing it, so that LoaderHandleEnd, DropSpool and LoaderDestroy can
// each call this without closing it twice.
void CloseSpool(svgiImageLoader* loader)
{
    if (loader->file) {
        CloseHandle(static_cast<HANDLE>(loader->file));
        loader->file = nullptr;
    }
}

// The spool file holds the picture only while it is decoded: it goes when
// the loader is done with it, so image data does not pile up on the device.
void DropSpool(svgiImageLoader* loader)
{
    // The file was opened without sharing, so it cannot be deleted while this handle is open.
    CloseSpool(loader);
    if (std::u16string* path = PathOf(loader)) {
        PathUtil::CheckedDeleteFile(*path);
        // The string was built by placement new in the core's memory, so its destructor is called
        // by hand before the memory goes back to the core. The null left in path[0] marks the
        // spool as gone.
        path->~basic_string();
        svgiCore_free(loader->core, path);
        loader->path[0] = nullptr;
    }
}

void LoaderDestroy(svgiImageLoader* loader)
{
    DropSpool(loader);
    svgiCore_free(loader->core, loader->buffer);
    svgiCore_free(loader->core, loader);
}

// The first call sets up the buffer, the path string and the spool file; later calls hand out the
// same buffer. The caller fills it and passes the count to LoaderHandleData, which must write it
// out before the buffer is filled again.
void* LoaderGetInputBuffer(svgiImageLoader* loader, int32_t* size)
{
    if (!loader->buffer) {
        loader->buffer = static_cast<uint8_t*>(svgiCore_alloc(loader->core, SVGI_LOADER_BUFFER));
        void* room = svgiCore_alloc(loader->core, sizeof(std::u16string));
        // If just one of the two allocations failed, the room is freed here while the buffer stays
        // with the loader until LoaderDestroy. With no file open, LoaderHandleData refuses data
        // from then on.
        if (!loader->buffer || !room) {
            svgiCore_free(loader->core, room);
            svgiCore_error(loader->core, 1, "out of memory");
            return nullptr;
        }
        auto* path = new (room) std::u16string;
        loader->path[0] = path;
        std::u16string directory;
        GetMoltraRegString(directory, SettingName::kMoltraDir);
        directory += u"\\java\\temp";
        // The extension goes in with its dot, giving ".png" or ".jpg".
        std::u16string extension = u".";
        extension.append(loader->extension, loader->extension + std::strlen(loader->extension));
        PathUtil::GenerateTempFileName(*path, directory, extension);
        HANDLE file = path->empty()
                          ? INVALID_HANDLE_VALUE
                          : CreateFileW(path->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            svgiCore_error(loader->core, 13, "cannot create the image spool file");
            return nullptr;
        }
        loader->file = file;
    }
    *size = SVGI_LOADER_BUFFER;
    return loader->buffer;
}

// Answers 1 on success and otherwise a Windows error code, so the result must be compared with 1
// and not tested for nonzero.
int32_t LoaderHandleData(svgiImageLoader* loader, int32_t count)
{
    if (!loader->file || count < 0 || count > SVGI_LOADER_BUFFER)
        return static_cast<int32_t>(ERROR_INVALID_PARAMETER);
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(loader->file), loader->buffer, static_cast<DWORD>(count), &written, nullptr))
        return static_cast<int32_t>(GetLastError());
    // A short write counts as a failure, since the spool file would then lack part of the picture.
    return written == static_cast<DWORD>(count) ? 1 : static_cast<int32_t>(ERROR_WRITE_FAULT);
}

// Decodes the spool file through the imaging factory into 0xRRGGBBAA
// words; null with hr set when the factory cannot open or convert it.
uint32_t* Decode(svgiImageLoader* loader, UINT* width, UINT* height, HRESULT* hr)
{
    // Each later step runs only while hr still signals success, and every interface obtained is
    // released on the way out whichever step failed. The result belongs to the caller and is freed
    // through the core.
    IImagingFactory* factory = nullptr;
    *hr = CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                           reinterpret_cast<void**>(&factory));
    if (FAILED(*hr))
        return nullptr;
    IImage* image = nullptr;
    IBitmapImage* bitmap = nullptr;
    uint32_t* pixels = nullptr;
    ImageInfo info{};
    *hr = factory->CreateImageFromFile(PathOf(loader)->c_str(), &image);
    if (SUCCEEDED(*hr))
        *hr = image->GetImageInfo(&info);
    if (SUCCEEDED(*hr))
        *hr = factory->CreateBitmapFromImage(image, info.Width, info.Height, PixelFormat32bppARGB,
                                             InterpolationHintDefault, &bitmap);
    if (image)
        image->Release();
    BitmapData data{};
    const RECT whole{0, 0, LONG(info.Width), LONG(info.Height)};
    // The bits are locked as RGB although the bitmap was made as ARGB, which keeps the lock in a
    // 32-bit layout that the loop below can read word by word.
    if (SUCCEEDED(*hr))
        *hr = bitmap->LockBits(&whole, ImageLockModeRead, PixelFormat32bppRGB, &data);
    if (SUCCEEDED(*hr)) {
        pixels = static_cast<uint32_t*>(
            svgiCore_alloc(loader->core, static_cast<uint32_t>(info.Width) * info.Height * 4));
        if (!pixels) {
            *hr = E_OUTOFMEMORY;
        } else {
            // 0xAARRGGBB becomes 0xRRGGBBAA: the 32-bit RGB lock lends the
            // decoded words with their alpha byte, which the engine keeps.
            for (UINT y = 0; y < info.Height; ++y) {
                // Rows are found by the stride in bytes, which need not equal width times 4, while
                // the output is packed without gaps.
                const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(data.Scan0) +
                                                                    static_cast<ptrdiff_t>(y) * data.Stride);
                // For example 0x80112233, alpha 0x80, becomes 0x11223300 | 0x80 = 0x11223380.
                for (UINT x = 0; x < info.Width; ++x)
                    pixels[y * info.Width + x] = row[x] << 8 | row[x] >> 24;
            }
        }
        bitmap->UnlockBits(&data);
    }
    if (bitmap)
        bitmap->Release();
    factory->Release();
    *width = info.Width;
    *height = info.Height;
    return pixels;
}

int32_t LoaderHandleEnd(svgiImageLoader* loader)
{
    // No path means that no input buffer was ever obtained, or that an earlier call here has
    // already used up the spool file. One loader therefore decodes at most once.
    if (!PathOf(loader)) {
        svgiCore_error(loader->core, 13, "no image data");
        return 0;
    }
    // The write handle shares nothing, so the imaging factory could not open the file while it is
    // still held.
    CloseSpool(loader);
    const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    UINT width = 0, height = 0;
    HRESULT hr = S_OK;
    uint32_t* pixels = Decode(loader, &width, &height, &hr);
    // Only a successful CoInitializeEx is balanced, and that includes S_FALSE for a thread already
    // initialised. If the thread already has another apartment model, the call fails, but COM is
    // usable and must not be uninitialised here.
    if (SUCCEEDED(joined))
        CoUninitialize();
    // Done before the result is looked at, so that the temporary file goes on failure as well as
    // on success.
    DropSpool(loader);
    if (!pixels) {
        // No sink is called for a picture the factory cannot read: the
        // engine keeps no half-loaded image.
        svgiCore_error(loader->core, hr == E_OUTOFMEMORY ? 1 : 13, "image decoding failed, hr=0x%08X",
                       static_cast<unsigned>(hr));
        return 0;
    }
    // The sinks run in a fixed order: size, pixels, done. Each one is optional.
    if (loader->sizeSink)
        loader->sizeSink(loader, static_cast<int32_t>(width), static_cast<int32_t>(height), 1);
    if (loader->pixelSink)
        loader->pixelSink(loader, 0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height), pixels);
    if (loader->doneSink)
        loader->doneSink(loader);
    // The pixels live only until this point, so the pixel sink has to copy or use them during its
    // call.
    svgiCore_free(loader->core, pixels);
    return 1;
}

// A stop request is only traced. The loader's state does not change, and a later LoaderHandleEnd
// still decodes.
void LoaderStop(svgiImageLoader*)
{
    TraceLog_PrintfA(TRACE_WARN, "SVGILibJPEGImageLoader_stop", __LINE__, false, true,
                     "[SVGILibJPEGImageLoader_stop] not support");
}

svgiImageLoader* NewLoader(svgiIntegrationLayer* layer, const char* extension)
{
    SvgiCore* core = layer->core;
    auto* loader = static_cast<svgiImageLoader*>(svgiCore_alloc(core, sizeof(svgiImageLoader)));
    if (!loader) {
        svgiCore_error(core, 1, "out of memory");
        return nullptr;
    }
    std::memset(loader, 0, sizeof *loader);
    loader->destroy = LoaderDestroy;
    loader->getInputBuffer = LoaderGetInputBuffer;
    loader->handleData = LoaderHandleData;
    loader->handleEnd = LoaderHandleEnd;
    loader->stop = LoaderStop;
    loader->core = core;
    loader->layer = layer;
    loader->trapSet = svgiCore_trapSet;
    loader->trapRaise = svgiCore_trapRaise;
    // Copies three letters and the ending null, so the extension must be exactly three characters
    // long.
    std::memcpy(loader->extension, extension, 4);
    return loader;
}

// Answers 0 when more bytes are needed to decide and 1 when the decision is made. A 1 does not
// promise a loader: for an unknown format, or when none could be allocated, the callback is simply
// not called. A loader passed to the callback is not kept here, so the receiver has to destroy it.
int32_t CreateImageLoader(svgiIntegrationLayer* layer, const uint8_t* bytes, int32_t count, int32_t more,
                          void* context, SvgiImageLoaderCallback callback)
{
    // Eight bytes are the length of the PNG signature. With no more data to come, a shorter start
    // is still judged, and 4 to 7 bytes can match only the JPEG test.
    if (more && count < 8)
        return 0;
    if (!callback || !bytes)
        return 1;
    static const uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    static const uint8_t kJfif[4] = {0xFF, 0xD8, 0xFF, 0xE0};
    const char* extension = nullptr;
    if (count >= 8 && std::memcmp(bytes, kPng, 8) == 0)
        extension = "png";
    else if (count >= 4 && std::memcmp(bytes, kJfif, 4) == 0)
        extension = "jpg";
    if (extension) {
        if (svgiImageLoader* loader = NewLoader(layer, extension))
            callback(context, loader);
    }
    return 1;
}

// ---- Font faces ------------------------------------------------------------------------------

float Scaled(int16_t value)
{
    return static_cast<float>(value) / 4096.0f;
}

void FaceDestroy(svgiFontFace* face)
{
    svgiCore_free(face->core, face);
}

int32_t FaceMemoryUse(svgiFontFace*)
{
    return 88;
}

void FaceGetMetrics(svgiFontFace* face, float* ascent, float* descent)
{
    *ascent = Scaled(face->data[1]);
    *descent = Scaled(face->data[2]);
}

// The font data starts with the map size n, the ascent and the descent, followed by n map entries
// and then the glyph records. The answer is a record's offset in 16-bit words from the start of
// those records, not a running number. Codes outside the map get 0, the first record.
int32_t FaceMapCharToGlyph(svgiFontFace* face, int32_t code)
{
    const int32_t n = face->data[0];
    return code >= 0 && code < n ? face->data[3 + code] : 0;
}

int32_t FacePairKerning(svgiFontFace*, int32_t, int32_t)
{
    return 0;
}

// Selects the glyph that the outline and metrics calls then read, so it has to come before them.
// The glyph must be a value from FaceMapCharToGlyph, as it is added to the data pointer without a
// check.
void FaceActivateGlyph(svgiFontFace* face, int32_t glyph, const float* transform)
{
    const int32_t n = face->data[0];
    face->glyph = face->data + 3 + n + glyph;
    // Transforms are two rows of three: x' = t0*x + t1*y + t2 and y' = t3*x + t4*y + t5.
    static const float kIdentity[6] = {1, 0, 0, 0, 1, 0};
    std::memcpy(face->transform, transform ? transform : kIdentity, sizeof face->transform);
}

// A glyph record holds five metrics, the command count, the coordinate count, the packed commands
// and then the points. The outline is one block of header, floats and command bytes, so a single
// free releases it. Null means that no glyph is active, the counts are negative or memory ran out.
SvgiGlyphOutline* FaceGetGlyphOutline(svgiFontFace* face)
{
    const int16_t* g = face->glyph;
    if (!g)
        return nullptr;
    const int32_t commands = g[5], coordinates = g[6];
    if (commands < 0 || coordinates < 0)
        return nullptr;
    // Five commands share a word, rounded up: 5 commands take 1 word and 6 take 2. The points
    // begin right after these words.
    const int32_t commandWords = (commands + 4) / 5;
    const size_t size = sizeof(SvgiGlyphOutline) + static_cast<size_t>(coordinates) * sizeof(float) +
                        static_cast<size_t>(commands);
    auto* outline = static_cast<SvgiGlyphOutline*>(svgiCore_alloc(face->core, static_cast<uint32_t>(size)));
    if (!outline)
        return nullptr;
    outline->commandCount = commands;
    outline->coordinateCount = coordinates;
    // The floats come directly after the header and the bytes last, which keeps the floats aligned
    // whatever the number of commands.
    outline->coordinates = reinterpret_cast<float*>(outline + 1);
    outline->commands = reinterpret_cast<uint8_t*>(outline->coordinates + coordinates);
    const int16_t* words = g + 7;
    for (int32_t i = 0; i < commands; ++i) {
        const auto word = static_cast<uint16_t>(words[i / 5]);
        // Each command takes 3 bits, lowest first, and is doubled. The word 0x0011 gives 1 and
        // then 2, stored as 2 and 4; command 7 sits in word 1 at bit 6.
        outline->commands[i] = static_cast<uint8_t>(2 * ((word >> (3 * (i % 5))) & 7));
    }
    const int16_t* points = words + commandWords;
    const float* t = face->transform;
    for (int32_t i = 0; i + 1 < coordinates; i += 2) {
        const float x = Scaled(points[i]), y = Scaled(points[i + 1]);
        outline->coordinates[i] = t[0] * x + t[1] * y + t[2];
        outline->coordinates[i + 1] = t[3] * x + t[4] * y + t[5];
    }
    return outline;
}

void FaceDestroyGlyphOutline(svgiFontFace* face, SvgiGlyphOutline* outline)
{
    svgiCore_free(face->core, outline);
}

// Fills five floats, which the caller must have room for. They are scaled but not put through the
// active transform, and all are 0 before a glyph is activated.
void FaceGetGlyphMetrics(svgiFontFace* face, float* metrics)
{
    for (int i = 0; i < 5; ++i)
        metrics[i] = face->glyph ? Scaled(face->glyph[i]) : 0.0f;
}

// Glyphs are offered as outlines only, which is why the matching destroy function has nothing to
// free.
void* FaceGlyphBitmap(svgiFontFace*)
{
    return nullptr;
}

void FaceDestroyGlyphBitmap(svgiFontFace*, void*) {}

// The face keeps the pointer to the font data and copies nothing, so the data must outlive it. It
// starts with no active glyph and an identity transform.
svgiFontFace* CreateSystemFontFace(svgiIntegrationLayer* layer, const void* data)
{
    SvgiCore* core = layer->core;
    auto* face = static_cast<svgiFontFace*>(svgiCore_alloc(core, sizeof(svgiFontFace)));
    if (!face) {
        svgiCore_error(core, 1, "out of memory");
        return nullptr;
    }
    *face = svgiFontFace{FaceDestroy,
                         FaceMemoryUse,
                         FaceGetMetrics,
                         FaceMapCharToGlyph,
                         FacePairKerning,
                         FaceActivateGlyph,
                         FaceGetGlyphOutline,
                         FaceDestroyGlyphOutline,
                         FaceGetGlyphMetrics,
                         FaceGlyphBitmap,
                         FaceDestroyGlyphBitmap,
                         core,
                         static_cast<const int16_t*>(data),
                         nullptr,
                         {1, 0, 0, 0, 1, 0}};
    return face;
}

}  // namespace

extern "C" svgiIntegrationLayer* SVGIHybridIntegrationLayer_create(void)
{
    std::fputs("++++++++++++++ SVGIHybridIntegrationLayer_create \n", stdout);
    std::fflush(stdout);
    // Zeroed memory leaves the core null and the owned list empty until init runs. The table comes
    // from the C heap because no core exists yet at this point; LayerDestroy frees it.
    auto* layer = static_cast<svgiIntegrationLayer*>(std::calloc(1, sizeof(svgiIntegrationLayer)));
    if (!layer)
        return nullptr;
    layer->init = LayerInit;
    layer->deinit = LayerDeinit;
    layer->destroy = LayerDestroy;
    layer->isLanguageSupported = IsLanguageSupported;
    layer->isImageFormatSupported = IsImageFormatSupported;
    layer->isFontFormatSupported = IsFontFormatSupported;
    layer->createInflater = CreateInflater;
    layer->createXmlParser = CreateXmlParser;
    layer->createSystemFontFace = CreateSystemFontFace;
    layer->createImageLoader = CreateImageLoader;
    layer->createSemaphore = LayerCreateSemaphore;
    layer->optionalService = OptionalService;
    layer->alloc = LayerAlloc;
    layer->realloc = LayerRealloc;
    layer->free = LayerFree;
    layer->currentThread = CurrentThread;
    return layer;
}
