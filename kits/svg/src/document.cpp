// Documents: loading through the stream rows (gzip header, the runtime's
// inflater and XML parser, embedded images through its image loaders, text
// through its font faces), the DOM, traits, conditions, time and events.
// No animation is evaluated: animation elements only record their times.
#include "kit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace svgkit;

namespace {

// Elements in this namespace point at this very array instead of owning a copy. FreeElementParts
// compares the address, not the text, so an element's ns must be either this array or memory that
// can go to Free.
constexpr char kSvgNamespace[] = "http://www.w3.org/2000/svg";

// A stream goes from kClosed to kDeciding in openStream, then to kData directly or by way of
// kGzipHeader once two bytes are in, and ends in kEnded. Nothing here goes back to kClosed, so an
// image whose stream was opened cannot open another.
enum Stream : int32_t { kClosed = 0, kDeciding, kGzipHeader, kData, kEnded };

// A document is refused when it nests deeper, or when its text (after
// inflating) or its elements would take more than these: a handset's VM
// has a few megabytes of memory in all, so a larger document could never
// be shown there, and a small compressed file must not be able to make the
// load run for minutes or take the process's memory.
constexpr int32_t kMaxDepth = 1024;
constexpr int64_t kMaxText = 8 << 20;
// StartElement adds up the struct, name and attribute room of each element against this limit.
// Decoded pixels and elements made through createElementNS are not counted in it.
constexpr int64_t kMaxElementBytes = 8 << 20;

constexpr size_t AlignedForAttr(size_t size)
{
    // Works because an alignment is a power of two: with an alignment of 8, a size of 13 becomes
    // (13 + 7) & ~7 = 16, and 16 stays 16.
    return (size + alignof(Attr) - 1) & ~(alignof(Attr) - 1);
}

// The element, its name and `attrRoom` bytes for the document's attributes
// come in one allocation: a document of many elements loads with one
// allocation per element.
Element* NewElement(Context* c, Image* image, const char* ns, const char* name, size_t attrRoom = 0)
{
    const size_t nameLength = std::strlen(name) + 1;
    // The attribute block follows the name, so the name's room is rounded up for the first Attr to
    // be aligned. With an alignment of 8, "rect" needs 5 bytes and takes 8.
    const size_t nameRoom = AlignedForAttr(nameLength);
    auto* e = New<Element>(c, kElement, nameRoom + attrRoom);
    if (!e)
        return nullptr;
    e->image = image;
    e->name = reinterpret_cast<char*>(e + 1);
    std::memcpy(e->name, name, nameLength);
    if (attrRoom > 0) {
        e->attrBlock = e->name + nameRoom;
        e->attrBlockSize = attrRoom;
    }
    // Nearly every element is in the SVG namespace: its text is shared, not copied.
    e->ns = !ns || std::strcmp(ns, kSvgNamespace) == 0 ? const_cast<char*>(kSvgNamespace) : Dup(c, ns);
    // -1 stands for no recorded time. Document time starts at 0 or later and the setters refuse
    // negative values, so Animations never takes a -1 for a coming change.
    e->begin = -1;
    e->end = -1;
    // Only the Dup branch can leave ns null. By then the element is a live object, so it goes out
    // through the same path as any other element.
    if (!e->ns) {
        DestroyElementTree(e);
        return nullptr;
    }
    return e;
}

// The address tells who owns an attribute. One laid out by StartElement lies inside the element's
// own allocation and must not be freed by itself; one made by SetAttr lies outside and must be.
bool InAttrBlock(const Element* e, const Attr* a)
{
    const char* at = reinterpret_cast<const char*>(a);
    return e->attrBlock && at >= e->attrBlock && at < e->attrBlock + e->attrBlockSize;
}

Attr* NewAttr(Context* c, const char* name, const char* value)
{
    const size_t nameLength = std::strlen(name) + 1, valueLength = std::strlen(value) + 1;
    // The struct and both strings share one allocation, so a single Free of the Attr releases
    // everything. A name "id" with the value "a" takes sizeof(Attr) + 3 + 2 bytes.
    auto* a = static_cast<Attr*>(Alloc(c, sizeof(Attr) + nameLength + valueLength));
    if (!a)
        return nullptr;
    a->name = reinterpret_cast<char*>(a + 1);
    a->value = a->name + nameLength;
    std::memcpy(a->name, name, nameLength);
    std::memcpy(a->value, value, valueLength);
    a->next = nullptr;
    return a;
}

bool SetAttr(Element* e, const char* name, const char* value)
{
    // The new attribute is complete before the list is touched. A failed allocation therefore
    // leaves the old value in place, and `value` may even point into the attribute being replaced,
    // since it is copied before that one is freed.
    Attr* made = NewAttr(e->context, name, value);
    if (!made)
        return false;
    // ShapeOf caches what it read from the attributes; without this reset it would go on returning
    // the old box, fill and visibility.
    e->shape.valid = 0;
    // The flag lets ConditionsHold return at once for elements without conditional attributes. It
    // is never lowered here, and need not be, as no call removes an attribute.
    if (std::strcmp(name, "systemLanguage") == 0 || std::strcmp(name, "requiredFormats") == 0)
        e->conditional = 1;
    // Appended, or in the place of the old value, so that attributes keep
    // their document order.
    Attr** at = &e->attrs;
    while (*at && std::strcmp((*at)->name, name) != 0)
        at = &(*at)->next;
    if (*at) {
        made->next = (*at)->next;
        // A replaced attribute that came with the document stays in the element's block, out of
        // the list, until the whole element is freed.
        if (!InAttrBlock(e, *at))
            Free(e->context, *at);
    }
    *at = made;
    return true;
}

void Modified(Element* e)
{
    // An element outside any document has a null image and queues nothing. The callback kinds used
    // in this code are 1 for a pointer hit, 2 for activation, 3 for focus and 4 for a change.
    if (e->image && e->image->modifyCallbacks)
        QueueCallback(e->image, 4, e);
}

void AppendChild(Element* parent, Element* child)
{
    // Both links are overwritten without a look at their old values, so a child that already has a
    // parent must go through Unlink first. Otherwise the old parent's list would run on into this
    // one.
    child->parent = parent;
    child->next = nullptr;
    if (parent->last)
        parent->last->next = child;
    else
        parent->first = child;
    parent->last = child;
}

void Unlink(Element* child)
{
    if (!child->parent)
        return;
    Element* previous = nullptr;
    // Siblings are linked forward only, so the list is walked from the start with `previous` one
    // step behind. It is needed when the tail is removed: taking C out of A, B, C makes B the
    // last, and taking out an only child leaves both first and last null.
    for (Element** at = &child->parent->first; *at; previous = *at, at = &(*at)->next) {
        if (*at == child) {
            *at = child->next;
            if (child->parent->last == child)
                child->parent->last = previous;
            break;
        }
    }
    child->parent = nullptr;
    child->next = nullptr;
}

void SetImageOfTree(Element* e, Image* image)
{
    // Every element carries its own pointer to the image, so a moved subtree must be updated as a
    // whole. DestroyImage finds an image's remaining elements by this pointer.
    WalkTree(e, [image](Element* below) {
        below->image = image;
        return true;
    });
}

// Seconds of a clock value such as "2s", "500ms" or "1.5".
float ClockValue(const char* text, float otherwise)
{
    if (!text)
        return otherwise;
    // "500ms" gives 500 / 1000 = 0.5 and "2s" gives 2. Text that does not start with a number,
    // such as "indefinite", leaves `end` at the start and gives `otherwise`.
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    if (end == text)
        return otherwise;
    return std::strncmp(end, "ms", 2) == 0 ? v / 1000.0f : v;
}

bool IsAnimation(const char* name)
{
    // This runs for every element loaded, so the first letter rules out names such as "rect" or
    // "path" before any string comparison.
    if (name[0] != 'a' && name[0] != 's')
        return false;
    for (const char* kind : {"animate", "animateTransform", "animateColor", "animateMotion", "set"}) {
        if (std::strcmp(name, kind) == 0)
            return true;
    }
    return false;
}

// ---- Loading ----------------------------------------------------------------------------

void ImageSize(svgiImageLoader* loader, int32_t width, int32_t height, int32_t)
{
    auto* c = reinterpret_cast<Context*>(loader->core);
    // The sinks are given no element, so the target is the one LoadImageData put in loadingImage
    // for the time it feeds the loader. A report outside that time finds null and is ignored.
    if (Element* e = c->loadingImage) {
        e->pixelWidth = width;
        e->pixelHeight = height;
    }
}

void ImagePixels(svgiImageLoader* loader, int32_t x, int32_t y, int32_t width, int32_t height,
                 const uint32_t* pixels)
{
    auto* c = reinterpret_cast<Context*>(loader->core);
    Element* e = c->loadingImage;
    // Only a whole frame is taken: it must start at 0,0 and have exactly the size ImageSize
    // recorded. The copy's length is worked out from that size, so a partial rectangle would not
    // fit the stored width and height.
    if (!e || x != 0 || y != 0 || width != e->pixelWidth || height != e->pixelHeight)
        return;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    auto* copy = static_cast<uint32_t*>(Alloc(c, bytes));
    if (!copy) {
        svgiCore_error(loader->core, 1, "out of memory");
        return;
    }
    std::memcpy(copy, pixels, bytes);
    // The old pixels go only after the new copy exists, so a second frame replaces the first and a
    // failed allocation keeps it.
    Free(c, e->pixels);
    e->pixels = copy;
}

void ImageDone(svgiImageLoader*) {}

void TakeLoader(void* context, svgiImageLoader* loader)
{
    // The layer hands over the loader through this callback instead of returning it. LoadImageData
    // reads c->loader afterwards, and the sinks must be in place before it feeds the first byte.
    auto* c = static_cast<Context*>(context);
    loader->sizeSink = ImageSize;
    loader->pixelSink = ImagePixels;
    loader->doneSink = ImageDone;
    c->loader = loader;
}

int32_t Base64Value(char ch)
{
    if (ch >= 'A' && ch <= 'Z')
        return ch - 'A';
    if (ch >= 'a' && ch <= 'z')
        return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9')
        return ch - '0' + 52;
    if (ch == '+')
        return 62;
    if (ch == '/')
        return 63;
    // Padding, line breaks and any other character outside the alphabet give -1, which
    // LoadImageData skips rather than treating as an error.
    return -1;
}

// An <image> with a data: URI whose format the layer supports: its bytes go
// through the layer's image loader, whose sinks fill the element.
void LoadImageData(Context* c, Element* e)
{
    const char* href = AttrValue(e, "xlink:href");
    if (!href)
        href = AttrValue(e, "href");
    if (!href || std::strncmp(href, "data:", 5) != 0)
        return;
    const char* comma = std::strchr(href, ',');
    if (!comma)
        return;
    char mime[64] = {};
    const char* semicolon = std::strchr(href, ';');
    // The type ends at the first ';' if that comes before the comma, else at the comma. In
    // "data:image/png;base64,AAAA" the text between offset 5 and the ';' is "image/png". A type
    // longer than 63 characters is cut.
    const char* mimeEnd = semicolon && semicolon < comma ? semicolon : comma;
    std::snprintf(mime, sizeof mime, "%.*s", static_cast<int>(mimeEnd - href - 5), href + 5);
    svgiIntegrationLayer* layer = c->layer;
    if (!layer->isImageFormatSupported(layer, mime))
        return;
    const char* text = comma + 1;
    const size_t length = std::strlen(text);
    // Four characters decode to at most three bytes, so a buffer as long as the text is large
    // enough without counting padding first.
    auto* bytes = static_cast<uint8_t*>(Alloc(c, length));
    if (!bytes) {
        svgiCore_error(reinterpret_cast<SvgiCore*>(c), 1, "out of memory");
        return;
    }
    int32_t count = 0;
    uint32_t bits = 0;
    int32_t held = 0;
    for (size_t i = 0; i < length; ++i) {
        const int32_t v = Base64Value(text[i]);
        if (v < 0)
            continue;
        // Six bits are added per character and a byte is taken as soon as eight are held. For
        // "TWFu" the first two values are 19 and 22: 19 * 64 + 22 = 1238 with 12 bits held, and
        // 1238 >> 4 = 77 is the byte 'M'. Bits left over at the end are dropped.
        bits = (bits << 6) | static_cast<uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes[count++] = static_cast<uint8_t>(bits >> held);
        }
    }
    // Cleared first, so that a loader found after the call was surely delivered by TakeLoader for
    // this image and is not an earlier one.
    c->loader = nullptr;
    layer->createImageLoader(layer, bytes, count, 0, c, TakeLoader);
    svgiImageLoader* loader = c->loader;
    if (loader) {
        c->loadingImage = e;
        int32_t done = 0;
        // The loader's buffer is asked for again before each piece, as its size sets how much can
        // be copied: 10 bytes through a 4-byte buffer go as 4, 4 and 2. An error recorded by a
        // sink, such as ImagePixels running out of memory, ends the loop.
        while (done < count && !svgiCore_hasError(reinterpret_cast<SvgiCore*>(c))) {
            int32_t size = 0;
            auto* buffer = static_cast<uint8_t*>(loader->getInputBuffer(loader, &size));
            if (!buffer || size <= 0)
                break;
            const int32_t n = count - done < size ? count - done : size;
            std::memcpy(buffer, bytes + done, static_cast<size_t>(n));
            if (!loader->handleData(loader, n))
                break;
            done += n;
        }
        // The end is announced only when no error has been recorded, but the loader is destroyed
        // either way.
        if (!svgiCore_hasError(reinterpret_cast<SvgiCore*>(c)))
            loader->handleEnd(loader);
        loader->destroy(loader);
        c->loadingImage = nullptr;
        c->loader = nullptr;
    }
    Free(c, bytes);
}

// Text is not drawn, but its glyphs are taken through the layer's font
// faces so that the font path runs as the real engine runs it.
void TakeGlyphs(Context* c, Element* e, const char* text, int32_t length)
{
    const char* family = AttrValue(e, "font-family");
    const Font* font = nullptr;
    for (int32_t i = 0; i < c->fontCount && family; ++i) {
        if (std::strcmp(c->fonts[i].family, family) == 0) {
            font = &c->fonts[i];
            break;
        }
    }
    // Taken only when no font matches the element's own family, or it has none: the font of the
    // family in c->generic[1] stands in. If that is missing too, the text is passed over without
    // an error.
    for (int32_t i = 0; !font && i < c->fontCount && c->generic[1]; ++i) {
        if (std::strcmp(c->fonts[i].family, c->generic[1]) == 0)
            font = &c->fonts[i];
    }
    if (!font)
        return;
    svgiFontFace* face = c->layer->createSystemFontFace(c->layer, font->data);
    if (!face)
        return;
    for (int32_t i = 0; i < length; ++i) {
        // The cast keeps bytes above 0x7F from turning into negative character codes where char is
        // signed.
        const int32_t glyph = face->mapCharToGlyph(face, static_cast<uint8_t>(text[i]));
        face->activateGlyph(face, glyph, nullptr);
        SvgiGlyphOutline* outline = face->getGlyphOutline(face);
        if (!outline) {
            svgiCore_error(reinterpret_cast<SvgiCore*>(c), 13, "integration layer returned no path");
            break;
        }
        ++c->glyphOutlines;
        face->destroyGlyphOutline(face, outline);
    }
    face->destroy(face);
}

void StartElement(svgiXmlParser* parser, const char* name, int32_t count, const char** attributes)
{
    auto* c = reinterpret_cast<Context*>(parser->core);
    Image* image = c->loading;
    if (!image || svgiCore_hasError(parser->core))
        return;
    // depth is the number of elements now open, so 1024 nested elements load and the next one
    // inside them is refused.
    if (image->depth >= kMaxDepth) {
        svgiCore_error(parser->core, 6, "xml - %s", "elements nested too deep");
        parser->stop(parser);
        return;
    }
    // The parser gives each attribute once: they are laid out in document
    // order in the element's allocation, without looking for an earlier value.
    // The lengths of the first attributes are measured once.
    constexpr int32_t kMeasured = 16;
    size_t lengths[kMeasured * 2];
    size_t room = 0;
    // The array alternates names and values. Either the count or a null name ends it, and the loop
    // that fills the block must stop under the same condition.
    for (int32_t i = 0; i + 1 < count && attributes[i]; i += 2) {
        const size_t nameLength = std::strlen(attributes[i]) + 1, valueLength = std::strlen(attributes[i + 1]) + 1;
        if (i < kMeasured * 2) {
            lengths[i] = nameLength;
            lengths[i + 1] = valueLength;
        }
        // Each attribute is rounded up by itself, so the one after it starts aligned. The filling
        // loop moves `place` by the same amounts; if the two calculations differed, it would write
        // past the block.
        room += AlignedForAttr(sizeof(Attr) + nameLength + valueLength);
    }
    image->elementBytes += static_cast<int64_t>(sizeof(Element) + std::strlen(name) + room);
    // Checked before the allocation, so an element that would pass the limit is never made.
    if (image->elementBytes > kMaxElementBytes) {
        svgiCore_error(parser->core, 1, "document too large");
        parser->stop(parser);
        return;
    }
    Element* e = NewElement(c, image, kSvgNamespace, name, room);
    if (!e) {
        svgiCore_error(parser->core, 1, "out of memory");
        return;
    }
    char* place = e->attrBlock;
    // `tail` points at the link to fill next, which keeps document order without walking the list
    // for each attribute. The loop writes no null after the last one: the end of the list rests on
    // the room coming zeroed from New.
    Attr** tail = &e->attrs;
    for (int32_t i = 0; i + 1 < count && attributes[i]; i += 2) {
        const size_t nameLength = i < kMeasured * 2 ? lengths[i] : std::strlen(attributes[i]) + 1;
        const size_t valueLength = i < kMeasured * 2 ? lengths[i + 1] : std::strlen(attributes[i + 1]) + 1;
        auto* made = reinterpret_cast<Attr*>(place);
        made->name = reinterpret_cast<char*>(made + 1);
        made->value = made->name + nameLength;
        std::memcpy(made->name, attributes[i], nameLength);
        std::memcpy(made->value, attributes[i + 1], valueLength);
        place += AlignedForAttr(sizeof(Attr) + nameLength + valueLength);
        if ((made->name[0] == 's' && std::strcmp(made->name, "systemLanguage") == 0) ||
            (made->name[0] == 'r' && std::strcmp(made->name, "requiredFormats") == 0))
            e->conditional = 1;
        *tail = made;
        tail = &made->next;
    }
    // With nothing open, the first element becomes the root. If a root is already there the
    // element is dropped and `open` stays null, so its end tag changes neither `open` nor the
    // depth.
    if (image->open)
        AppendChild(image->open, e);
    else if (!image->root)
        image->root = e;
    else {
        DestroyElementTree(e);
        return;
    }
    image->open = e;
    ++image->depth;
    // Without a usable length the viewBox gives the starting size: width="100%" with viewBox="0 0
    // 240 320" makes the viewport 240 wide. The attributes are already in the list here, which
    // both ViewBox and RootViewport need.
    if (std::strcmp(name, "svg") == 0 && e == image->root) {
        float vb[4] = {0, 0, 0, 0};
        const bool boxed = ViewBox(e, vb);
        image->viewportWidth = RootViewport(e, "width", boxed ? vb[2] : 0);
        image->viewportHeight = RootViewport(e, "height", boxed ? vb[3] : 0);
    } else if (std::strcmp(name, "image") == 0) {
        LoadImageData(c, e);
    } else if (IsAnimation(name)) {
        // A missing begin counts as 0. begin="1s" with dur="500ms" records 1 and 1.5; with no
        // duration that can be read, end is -1 and the animation has no recorded end.
        e->begin = ClockValue(AttrValue(e, "begin"), 0);
        const float duration = ClockValue(AttrValue(e, "dur"), -1);
        e->end = duration < 0 ? -1 : e->begin + duration;
    }
}

void EndElement(svgiXmlParser* parser, const char*)
{
    auto* c = reinterpret_cast<Context*>(parser->core);
    if (c->loading && c->loading->open) {
        // The parent link takes the place of a stack of open elements, so it must not change while
        // a document is loading.
        c->loading->open = c->loading->open->parent;
        --c->loading->depth;
    }
}

void CharacterData(svgiXmlParser* parser, const char* text, int32_t length)
{
    auto* c = reinterpret_cast<Context*>(parser->core);
    Image* image = c->loading;
    // Only the innermost open element counts, so characters inside a child of a text element are
    // not taken. The test of the first letter spares most elements the string comparison.
    if (image && image->open && image->open->name[0] == 't' && std::strcmp(image->open->name, "text") == 0)
        TakeGlyphs(c, image->open, text, length);
}

bool XmlFeed(Image* image, const uint8_t* bytes, int32_t count)
{
    svgiXmlParser* parser = image->parser;
    // Plain and inflated text both pass through here, and the count runs on over all calls for the
    // image. For a compressed document the limit thus applies to its inflated size.
    image->textBytes += count;
    if (image->textBytes > kMaxText) {
        svgiCore_error(reinterpret_cast<SvgiCore*>(image->context), 1, "document too large");
        return false;
    }
    while (count > 0) {
        int32_t size = 0;
        void* buffer = parser->getInputBuffer(parser, &size);
        if (!buffer || size <= 0)
            return false;
        const int32_t n = count < size ? count : size;
        std::memcpy(buffer, bytes, static_cast<size_t>(n));
        if (!parser->handleData(parser, n))
            return false;
        bytes += n;
        count -= n;
    }
    return true;
}

void NoteXmlPosition(Image* image)
{
    Context* c = image->context;
    if (c->exceptionDetails == 6 && image->parser) {
        // The position is written after the message already there, within what is left of the
        // buffer. The line and column come from the parser, so this has to run before DropParsers.
        const size_t used = std::strlen(c->exceptionMessage);
        std::snprintf(c->exceptionMessage + used, sizeof c->exceptionMessage - used, " at line %d, column %d",
                      image->parser->currentLine(image->parser), image->parser->currentColumn(image->parser));
    }
}

// Inflated output goes on to the parser as it comes.
bool InflateFeed(Image* image, const uint8_t* bytes, int32_t count, bool end)
{
    svgiInflater* inflater = image->inflater;
    uint8_t out[1024];
    for (;;) {
        int32_t taken = 0;
        if (count > 0) {
            int32_t size = 0;
            auto* buffer = static_cast<uint8_t*>(inflater->getInputBuffer(inflater, &size));
            if (!buffer)
                return false;
            taken = count < size ? count : size;
            std::memcpy(buffer, bytes, static_cast<size_t>(taken));
            bytes += taken;
            count -= taken;
        }
        // Drain: the same input may give more than one window of output.
        int32_t produced;
        int32_t more = taken;
        do {
            inflater->setOutputBuffer(inflater, out, sizeof out);
            // The end is signalled only once all input has been handed over. On a feed that is not
            // the last, calls with a length of 0 just draw out more output.
            produced = end && count == 0 && more == 0 ? inflater->handleEnd(inflater)
                                                      : inflater->handleData(inflater, more);
            // The input belongs to the first call alone; passing its length again would have the
            // same bytes counted twice.
            more = 0;
            // Asked before `produced` is used, so output of a failed call does not reach the
            // parser.
            if (svgiCore_hasError(reinterpret_cast<SvgiCore*>(image->context)))
                return false;
            // A window filled to the last byte may mean that more is waiting, so the loop goes
            // round again. For 2500 bytes of output it passes on 1024, 1024 and 452, and the short
            // window ends it.
            if (produced > 0 && !XmlFeed(image, out, produced))
                return false;
        } while (produced == static_cast<int32_t>(sizeof out));
        if (count == 0)
            return true;
    }
}

// The gzip member header (RFC 1952) in front of the deflate data; 0 while
// more bytes are needed, its length when complete, -1 when it is no gzip
// header the engine reads.
int32_t GzipHeaderLength(const uint8_t* h, int32_t n)
{
    // Ten bytes are the fixed part of the header; with no flags set the result is 10. The first
    // two are not looked at here, as Feed has compared them before it calls.
    if (n < 10)
        return 0;
    if (h[2] != 8)
        return -1;
    const uint8_t flags = h[3];
    int32_t at = 10;
    if (flags & 4) {
        if (n < at + 2)
            return 0;
        // The optional parts must be taken in this order, as each starts where the one before it
        // ends. The extra field begins with its own length, low byte first: the bytes 5, 0 move
        // `at` from 10 to 10 + 2 + 5 = 17.
        at += 2 + (h[at] | h[at + 1] << 8);
        if (n < at)
            return 0;
    }
    for (uint8_t bit : {uint8_t(8), uint8_t(16)}) {
        if (flags & bit) {
            // The name and the comment are each closed by a zero byte: "a.svg" takes 6 bytes and
            // moves `at` from 10 to 16. If the zero has not arrived yet the answer is 0, and the
            // next call starts again from the front.
            while (at < n && h[at] != 0)
                ++at;
            if (at >= n)
                return 0;
            ++at;
        }
    }
    if (flags & 2)
        at += 2;
    return n < at ? 0 : at;
}

void DropParsers(Image* image)
{
    if (image->parser)
        image->parser->destroy(image->parser);
    if (image->inflater)
        image->inflater->destroy(image->inflater);
    // The pointers are cleared because failing, closing and freeing an image all come through
    // here, and an image may see more than one of them.
    image->parser = nullptr;
    image->inflater = nullptr;
}

// A failed load loses the partial document and records the error.
void FailLoad(Image* image)
{
    // The order matters: the position needs the living parser. `open` points into the tree, so it
    // is cleared along with the root.
    NoteXmlPosition(image);
    DropParsers(image);
    if (image->root)
        DestroyElementTree(image->root);
    image->root = nullptr;
    image->open = nullptr;
    image->streamState = kEnded;
    image->context->loading = nullptr;
}

bool Feed(Image* image, const uint8_t* bytes, int32_t count)
{
    Context* c = image->context;
    c->loading = image;
    if (image->streamState == kDeciding || image->streamState == kGzipHeader) {
        // The bytes are taken one at a time so that none beyond the header is consumed: when the
        // loop breaks, `bytes` stands on the first byte of the content. The state lives in the
        // image, so a header may be spread over several calls.
        while (count > 0 && image->headerLength < static_cast<int32_t>(sizeof image->header)) {
            image->header[image->headerLength++] = *bytes++;
            --count;
            // Text that begins with "<s" gives 0x3C and 0x73, which is not 0x1F, 0x8B, so it is
            // plain and the loop stops after two bytes. For gzip the loop goes on, and
            // GzipHeaderLength returns 0 until the header is complete.
            if (image->headerLength == 2) {
                image->compressed = image->header[0] == 0x1F && image->header[1] == 0x8B;
                image->streamState = image->compressed ? kGzipHeader : kData;
                if (!image->compressed)
                    break;
            }
            if (image->streamState == kGzipHeader) {
                const int32_t length = GzipHeaderLength(image->header, image->headerLength);
                if (length < 0) {
                    svgiCore_error(reinterpret_cast<SvgiCore*>(c), 12, "zlib - %s", "invalid gzip header");
                    return false;
                }
                if (length > 0) {
                    image->streamState = kData;
                    image->inflater = c->layer->createInflater(c->layer);
                    if (!image->inflater)
                        return false;
                    break;
                }
            }
        }
        // Input is left but the header is still incomplete, so the header buffer must be full.
        if (image->streamState == kGzipHeader && count > 0) {
            svgiCore_error(reinterpret_cast<SvgiCore*>(c), 12, "zlib - %s", "gzip header too long");
            return false;
        }
        if (image->streamState == kData && !image->compressed) {
            // The two bytes that decided go to the parser first.
            if (!XmlFeed(image, image->header, image->headerLength))
                return false;
        }
    }
    // The stored header bytes may have used up this call's input, or the decision may still be
    // waiting for more. Both are success, and the next call goes on from the state kept in the
    // image.
    if (image->streamState != kData || count == 0)
        return true;
    return image->compressed ? InflateFeed(image, bytes, count, false) : XmlFeed(image, bytes, count);
}

}  // namespace

namespace svgkit {

const char* AttrValue(const Element* element, const char* name)
{
    // Names are compared as written, prefix included, so "xlink:href" and "href" are two different
    // attributes. The text returned belongs to the element, and a later SetAttr of the same name
    // may free it.
    for (const Attr* a = element->attrs; a; a = a->next) {
        if (std::strcmp(a->name, name) == 0)
            return a->value;
    }
    return nullptr;
}

float AttrFloat(const Element* element, const char* name, float otherwise)
{
    const char* text = AttrValue(element, name);
    if (!text)
        return otherwise;
    // Text after the number is ignored, so "12px" gives 12. Empty text, or text that does not
    // start with a number, gives `otherwise`.
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    return end == text ? otherwise : v;
}

void FreeElementParts(Element* element)
{
    Context* c = element->context;
    for (Attr* a = element->attrs; a;) {
        // The next link is read first because it lies in the memory that may be freed.
        Attr* next = a->next;
        if (!InAttrBlock(element, a))
            Free(c, a);
        a = next;
    }
    if (element->ns != kSvgNamespace)
        Free(c, element->ns);
    Free(c, element->pixels);
}

void FreeImageParts(Image* image)
{
    DropParsers(image);
    // The parser callbacks find their document through `loading`, so it must not go on pointing at
    // an image that is being freed.
    if (image->context->loading == image)
        image->context->loading = nullptr;
}

void DestroyElementTree(Element* element)
{
    // Leaves first: each freed element is unlinked from its parent, which
    // becomes a leaf once its last child went.
    Element* e = element;
    while (e) {
        if (e->first) {
            e = e->first;
            continue;
        }
        // Going by links instead of recursion keeps a deep tree off the stack. For A with children
        // B and C: B goes and A's first becomes C, C goes and A's first becomes null, then A goes.
        // The top element's own parent is left untouched, so the caller must have unlinked it
        // before.
        Element* parent = e == element ? nullptr : e->parent;
        if (parent)
            parent->first = e->next;
        e->parent = nullptr;
        FreeObject(e);
        e = parent && parent->first ? parent->first : parent;
    }
}

void DestroyImage(Image* image)
{
    if (image->root)
        DestroyElementTree(image->root);
    image->root = nullptr;
    // Elements made for the document but never inserted outlive it.
    for (Object* o = image->context->live; o; o = o->nextLive) {
        // Their image becomes null, which Modified, ViewTransform and the animation calls test
        // for. Otherwise they would follow a pointer to the freed image.
        if (o->kind == kElement && static_cast<Element*>(o)->image == image)
            static_cast<Element*>(o)->image = nullptr;
    }
    FreeObject(image);
}

// The conditional attributes: a systemLanguage list is true when one of its
// tags (or a prefix of one ending before a hyphen) is a language the layer
// supports; requiredFormats when every image format it lists is supported
// (font formats never are).
bool ConditionsHold(const Element* element)
{
    if (!element->conditional)
        return true;
    svgiIntegrationLayer* layer = element->context->layer;
    if (const char* languages = AttrValue(element, "systemLanguage")) {
        bool any = false;
        char tag[64];
        const char* at = languages;
        while (*at && !any) {
            while (*at == ',' || *at == ' ' || *at == '\t')
                ++at;
            size_t n = std::strcspn(at, ", \t");
            if (n == 0)
                break;
            // A tag too long for the buffer is cut to 63 characters. The step to the next tag
            // measures the list again, so it still passes the whole tag.
            if (n >= sizeof tag)
                n = sizeof tag - 1;
            std::memcpy(tag, at, n);
            tag[n] = 0;
            at += std::strcspn(at, ", \t");
            // Each hyphen is turned into the end of the string for one question and then put back.
            // "en-US-x" is asked as "en", then "en-US", and last as a whole below the loop, until
            // one is supported.
            for (char* hyphen = std::strchr(tag, '-'); hyphen && !any; hyphen = std::strchr(hyphen + 1, '-')) {
                *hyphen = 0;
                any = layer->isLanguageSupported(layer, tag) != 0;
                *hyphen = '-';
            }
            if (!any)
                any = layer->isLanguageSupported(layer, tag) != 0;
        }
        // An attribute that is present but lists nothing leaves `any` false, so the element is not
        // rendered.
        if (!any)
            return false;
    }
    // Here an empty list holds, as there is no entry to fail. Entries that start with neither
    // "image" nor "font" are passed over.
    if (const char* formats = AttrValue(element, "requiredFormats")) {
        char entry[96];
        const char* at = formats;
        while (*at) {
            while (*at == ',' || *at == ' ')
                ++at;
            size_t n = std::strcspn(at, ", ");
            if (n == 0)
                break;
            std::snprintf(entry, sizeof entry, "%.*s", static_cast<int>(n), at);
            at += n;
            if (std::strncmp(entry, "image", 5) == 0 && !layer->isImageFormatSupported(layer, entry))
                return false;
            if (std::strncmp(entry, "font", 4) == 0 && !layer->isFontFormatSupported(layer, entry))
                return false;
        }
    }
    return true;
}

bool Cascade(Element* element)
{
    const Shape& own = ShapeOf(element);
    if (own.displayNone || !ConditionsHold(element))
        return false;
    // The used values are read straight from the parent's shape and are not worked out here, so
    // parents must be cascaded before their children. With a red group around a rect that has no
    // fill, the rect's usedFill becomes red; at the top the fill is black and visible.
    const Shape* parent = element->parent ? &element->parent->shape : nullptr;
    Shape& s = element->shape;
    if (own.fillOf != kPaintInherited) {
        s.usedFillOf = own.fillOf;
        s.usedFill = own.fill;
    } else {
        s.usedFillOf = parent ? parent->usedFillOf : kPaintColour;
        s.usedFill = parent ? parent->usedFill : 0x000000;
    }
    s.usedVisibility = own.visibility != kVisibilityInherited ? own.visibility
                       : parent                               ? parent->usedVisibility
                                                              : kVisible;
    return true;
}

namespace {

const char* SkipSpace(const char* at)
{
    while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r')
        ++at;
    return at;
}

// One component of rgb(): an integer, or a number with '%' (all three
// components of one colour take the same form); clipped to 0-255.
bool RgbComponent(const char** at, int32_t* percent, uint32_t* value)
{
    const char* p = SkipSpace(*at);
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p)
        return false;
    const bool isPercent = *end == '%';
    // `percent` is shared by the three calls: -1 until the first component settles the form, then
    // 0 or 1. "rgb(100%, 0, 0)" therefore fails at its second component.
    if (*percent < 0)
        *percent = isPercent ? 1 : 0;
    else if (*percent != (isPercent ? 1 : 0))
        return false;
    if (isPercent) {
        ++end;
        // Clipped before the conversion, then rounded to nearest: 50% gives 127.5 + 0.5 = 128, and
        // 150% counts as 100%, which gives 255.
        const double clipped = v < 0 ? 0 : v > 100 ? 100 : v;
        *value = static_cast<uint32_t>(clipped * 255.0 / 100.0 + 0.5);
    } else {
        // strtod also accepts fractions and exponents, such as "1.5" or "1e2". The characters it
        // took are looked at again so that only an optional sign and digits pass.
        for (const char* digit = *p == '+' || *p == '-' ? p + 1 : p; digit < end; ++digit)
            if (*digit < '0' || *digit > '9')
                return false;
        *value = v < 0 ? 0 : v > 255 ? 255 : static_cast<uint32_t>(v);
    }
    *at = SkipSpace(end);
    return true;
}

}  // namespace

bool ParseColor(const char* text, uint32_t* rgb)
{
    // On every failure `rgb` is left as it was. ShapeOf depends on this when it sets the fill to 0
    // before it calls.
    if (!text)
        return false;
    // The sixteen colour keywords of SVG Tiny.
    static const struct {
        const char* name;
        uint32_t rgb;
    } kNames[] = {
        {"black", 0x000000},  {"silver", 0xC0C0C0}, {"gray", 0x808080},   {"white", 0xFFFFFF},
        {"maroon", 0x800000}, {"red", 0xFF0000},    {"purple", 0x800080}, {"fuchsia", 0xFF00FF},
        {"green", 0x008000},  {"lime", 0x00FF00},   {"olive", 0x808000},  {"yellow", 0xFFFF00},
        {"navy", 0x000080},   {"blue", 0x0000FF},   {"teal", 0x008080},   {"aqua", 0x00FFFF},
    };
    text = SkipSpace(text);
    size_t length = std::strlen(text);
    // SkipSpace moves on only if it stands on a space, so a changed pointer shows that the last
    // character is one. The text itself is not cut, which is why the comparisons below go by
    // `length` and not by a terminating zero.
    while (length > 0 && SkipSpace(text + length - 1) != text + length - 1)
        --length;
    for (const auto& n : kNames) {
        if (std::strlen(n.name) == length && std::strncmp(text, n.name, length) == 0) {
            *rgb = n.rgb;
            return true;
        }
    }
    if (text[0] == '#') {
        size_t digits = 0;
        uint32_t v = 0;
        for (const char* at = text + 1; at < text + length; ++at, ++digits) {
            const char d = *at;
            const int value = d >= '0' && d <= '9'   ? d - '0'
                              : d >= 'a' && d <= 'f' ? d - 'a' + 10
                              : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                     : -1;
            // The seventh digit fails here, before it could push the first one out of the value.
            if (value < 0 || digits >= 6)
                return false;
            v = v << 4 | static_cast<uint32_t>(value);
        }
        if (digits == 6) {
            *rgb = v;
            return true;
        }
        if (digits == 3) {
            // Each short digit is doubled, and d * 17 is the same as d << 4 | d. "#f80" gives 255,
            // 136 and 0, that is 0xFF8800.
            const uint32_t r = (v >> 8) & 15, g = (v >> 4) & 15, b = v & 15;
            *rgb = (r * 17) << 16 | (g * 17) << 8 | b * 17;
            return true;
        }
        return false;
    }
    if (std::strncmp(text, "rgb(", 4) != 0)
        return false;
    const char* at = text + 4;
    int32_t percent = -1;
    uint32_t c[3];
    for (int i = 0; i < 3; ++i) {
        if (!RgbComponent(&at, &percent, &c[i]))
            return false;
        // RgbComponent has already skipped the spaces behind the number, so the separator must be
        // right here: a comma after the first two components, a closing bracket after the third.
        if (*at != (i < 2 ? ',' : ')'))
            return false;
        ++at;
    }
    if (at != text + length)
        return false;
    *rgb = c[0] << 16 | c[1] << 8 | c[2];
    return true;
}

const Shape& ShapeOf(Element* element)
{
    Shape& s = element->shape;
    // The attributes are parsed once and then served from the element until SetAttr clears
    // `valid`. The percentages in the box stay unresolved, so a change of viewport does not make
    // this cache stale.
    if (!s.valid) {
        ReadBox(element, s.box, &s.percent);
        // A value not understood counts as none given: the parent's.
        const char* fill = AttrValue(element, "fill");
        s.fill = 0;
        if (fill && std::strcmp(fill, "none") == 0)
            s.fillOf = kPaintNone;
        else
            s.fillOf = fill && ParseColor(fill, &s.fill) ? kPaintColour : kPaintInherited;
        const char* visibility = AttrValue(element, "visibility");
        s.visibility = !visibility                               ? kVisibilityInherited
                       : std::strcmp(visibility, "visible") == 0 ? kVisible
                       : std::strcmp(visibility, "hidden") == 0 || std::strcmp(visibility, "collapse") == 0
                           ? kHidden
                           : kVisibilityInherited;
        const char* display = AttrValue(element, "display");
        s.displayNone = display && std::strcmp(display, "none") == 0;
        s.screenValid = 0;
        s.valid = 1;
    }
    return s;
}

void ScreenBox(Element* rect, const float* view, float* box)
{
    const Shape& shape = ShapeOf(rect);
    float b[4];
    UserBox(shape.box, shape.percent, view + 4, b);
    // `view` holds the scales at 0 and 1, the offsets at 2 and 3 and the viewport in user units at
    // 4 and 5. With a scale of 2 and an offset of 10, x = 5 lands on 20, while a width of 30
    // becomes 60, because sizes take no offset.
    box[0] = b[0] * view[0] + view[2];
    box[1] = b[1] * view[1] + view[3];
    box[2] = b[2] * view[0];
    box[3] = b[3] * view[1];
}

bool ViewBox(const Element* root, float* vb)
{
    const char* viewBox = AttrValue(root, "viewBox");
    // The numbers may be separated by spaces, commas or both, but by at least one of them. `vb`
    // may be partly written even when the result is false, so callers use it only on true.
    return viewBox && std::sscanf(viewBox, "%f%*[ ,]%f%*[ ,]%f%*[ ,]%f", &vb[0], &vb[1], &vb[2], &vb[3]) == 4 &&
           vb[2] > 0 && vb[3] > 0;
}

namespace {

// A length attribute as a number and whether it is a percentage; false
// when absent or not a number.
bool Length(const Element* element, const char* name, float* value, bool* percent)
{
    const char* text = AttrValue(element, name);
    if (!text)
        return false;
    char* end = nullptr;
    *value = std::strtof(text, &end);
    *percent = *end == '%';
    return end != text;
}

// The root's part of the viewport in pixels: a percentage root takes that
// share of it, any other the whole, which the caller sizes.
void RootArea(const Image* image, float* area)
{
    area[0] = static_cast<float>(image->viewportWidth);
    area[1] = static_cast<float>(image->viewportHeight);
    const char* names[2] = {"width", "height"};
    for (int axis = 0; image->root && axis < 2; ++axis) {
        float value = 0;
        bool percent = false;
        // A viewport 240 wide with width="50%" on the root gives an area of 120. A root with a
        // plain number leaves the area at the whole viewport.
        if (Length(image->root, names[axis], &value, &percent) && percent)
            area[axis] *= value / 100;
    }
}

}  // namespace

void ReadBox(const Element* element, float* box, int32_t* percent)
{
    const char* names[4] = {"x", "y", "width", "height"};
    *percent = 0;
    for (int i = 0; i < 4; ++i) {
        bool isPercent = false;
        if (!Length(element, names[i], &box[i], &isPercent))
            box[i] = 0;
        else if (isPercent)
            *percent |= 1 << i;
    }
}

void UserBox(const float* box, int32_t percent, const float* viewport, float* out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = percent & 1 << i ? box[i] * viewport[i % 2] / 100 : box[i];
}

int32_t RootViewport(const Element* root, const char* name, float viewBoxSize)
{
    float value = 0;
    bool percent = false;
    // A plain length is cut to whole pixels, so 240.5 gives 240.
    if (Length(root, name, &value, &percent) && !percent)
        return static_cast<int32_t>(value);
    // A percentage, or no length (which reads as 100%), is of the viewport
    // the caller gives; until it gives one, the viewBox stands for it.
    return static_cast<int32_t>(viewBoxSize > 0 ? viewBoxSize : 100);
}

// The viewBox fitted (uniformly, centred) into the root's part of the
// viewport, then the user's zoom and pan of the root. The viewport in user
// units is the viewBox's size, else the root's part of the viewport (one
// user unit a pixel). With no document, the view of a new one's viewport.
void ViewTransform(const Image* image, float* m)
{
    if (!image) {
        const float none[kViewSize] = {1, 1, 0, 0, 100, 100};
        std::memcpy(m, none, sizeof none);
        return;
    }
    float sx = 1, sy = 1, tx = 0, ty = 0;
    float area[2];
    RootArea(image, area);
    float vb[4];
    if (image->root && ViewBox(image->root, vb)) {
        // The smaller ratio wins, so the whole viewBox stays in view. An area of 240 by 320 and a
        // viewBox of 0 0 120 120 give min(2, 2.67) = 2, then tx = 0 and ty = (320 - 240) / 2 = 40.
        const float s = std::fmin(area[0] / vb[2], area[1] / vb[3]);
        sx = sy = s;
        tx = (area[0] - vb[2] * s) / 2 - vb[0] * s;
        ty = (area[1] - vb[3] * s) / 2 - vb[1] * s;
        // Replaced only now, because the lines before still need the area in pixels. From here on
        // it is the viewport in user units, against which UserBox resolves percentages.
        area[0] = vb[2];
        area[1] = vb[3];
    }
    m[4] = area[0];
    m[5] = area[1];
    m[0] = sx * image->scale;
    m[1] = sy * image->scale;
    // The zoom scales the offset of the fit but not the user's own translation, which therefore
    // counts in pixels of the viewport whatever the scale.
    m[2] = tx * image->scale + image->translate.x;
    m[3] = ty * image->scale + image->translate.y;
}

}  // namespace svgkit

namespace {

Element* ElementOf(HgjI handle)
{
    return As<Element>(handle);
}

Image* ImageOf(HgjI handle)
{
    auto* object = As<Object>(handle);
    // Takes a document or an element, so the calls on the document and on its svg element share
    // one lookup. Any object that is not an image is treated as an element, so handles of other
    // kinds must not come here.
    return object->kind == kImage ? static_cast<Image*>(object) : static_cast<Element*>(object)->image;
}

const char* Text(HgjL record)
{
    // The text is borrowed from the platform until Release is called with the same record, so
    // whatever must last has to be copied before that. A null record gives null text, which the
    // callers test.
    return record ? hgjPlatformGetStringUTF8(&record->string) : nullptr;
}

void Release(HgjL record)
{
    if (record)
        hgjPlatformReleaseStringUTF8(&record->string);
}

Element* FindById(Element* root, const char* id)
{
    Element* found = nullptr;
    WalkTree(root, [&](Element* e) {
        const char* own = AttrValue(e, "id");
        if (own && std::strcmp(own, id) == 0)
            found = e;
        return !found;
    });
    return found;
}

bool Contains(const Element* ancestor, const Element* e)
{
    // An element counts as containing itself, which is what lets insertBefore refuse to put a node
    // into itself.
    for (; e; e = e->parent) {
        if (e == ancestor)
            return true;
    }
    return false;
}

// The element's own box in user space: a rect's, else the union of its
// children's. Percentages are of the view's viewport.
bool Box(const Element* root, const float* view, float* box)
{
    bool any = false;
    WalkTree(root, [&](const Element* e) {
        // Rects and images both count. Display and visibility are not consulted, so an element
        // that is not rendered still adds to the box.
        if (std::strcmp(e->name, "rect") != 0 && std::strcmp(e->name, "image") != 0)
            return true;
        float read[4], b[4];
        int32_t percent = 0;
        ReadBox(e, read, &percent);
        UserBox(read, percent, view + 4, b);
        if (!any) {
            std::memcpy(box, b, sizeof b);
            any = true;
            return false;
        }
        // The far edges are taken before box[0] and box[1] move, since they depend on the old
        // origin. {0, 0, 10, 10} joined with {5, 5, 10, 10} gives {0, 0, 15, 15}.
        const float x1 = std::fmax(box[0] + box[2], b[0] + b[2]), y1 = std::fmax(box[1] + box[3], b[1] + b[3]);
        box[0] = std::fmin(box[0], b[0]);
        box[1] = std::fmin(box[1], b[1]);
        box[2] = x1 - box[0];
        box[3] = y1 - box[1];
        return false;
    });
    return any;
}

int32_t NewRect(Context* c, const float* box)
{
    auto* r = New<Rect>(c, kRect);
    if (!r) {
        Raise(c, kOutOfMemory, "out of memory");
        return 0;
    }
    r->x = box[0];
    r->y = box[1];
    r->width = box[2];
    r->height = box[3];
    return HandleOf(r);
}

int32_t NewMatrix(Context* c, const float* m)
{
    auto* made = New<Matrix>(c, kMatrix);
    if (!made) {
        Raise(c, kOutOfMemory, "out of memory");
        return 0;
    }
    std::memcpy(made->m, m, sizeof made->m);
    return HandleOf(made);
}

// The rect the point falls on among those rendered and visible.
Element* Hit(Element* root, float x, float y, const float* view)
{
    Element* found = nullptr;
    WalkTree(root, [&](Element* e) {
        // This fills in usedVisibility for the test below, and it needs the parent's used values,
        // so the walk has to reach a parent before its children. A hidden element does not stop
        // the search under it, as a child may set itself visible again.
        if (!Cascade(e))
            return false;
        if (e->shape.usedVisibility == kVisible && std::strcmp(e->name, "rect") == 0) {
            float box[4];
            ScreenBox(e, view, box);
            // Later elements are painted over earlier ones: the last hit wins.
            if (x >= box[0] && x < box[0] + box[2] && y >= box[1] && y < box[1] + box[3])
                found = e;
        }
        return true;
    });
    return found;
}

void Animations(const Element* root, float time, float* next)
{
    WalkTree(root, [&](const Element* e) {
        if (IsAnimation(e->name)) {
            for (float t : {e->begin, e->end}) {
                // `next` starts at -1 and ends as the shortest wait. At time 2, a begin of 1 is
                // past and an end of 5 gives 3. A time that equals the present gives 0.
                if (t >= time && (*next < 0 || t - time < *next))
                    *next = t - time;
            }
        }
        return true;
    });
}

}  // namespace

extern "C" {

int32_t HG_SVGImageImpl_create(HgjI context)
{
    Count();
    auto* c = As<Context>(context);
    auto* image = New<Image>(c, kImage);
    if (!image) {
        Raise(c, kOutOfMemory, "out of memory");
        return 0;
    }
    image->scale = 1;
    // The point and the callback list are parts of the image and not allocations of their own, so
    // their object fields are set by hand and `embedded` marks them. Their handles point into the
    // image.
    image->translate.context = c;
    image->translate.kind = kPoint;
    image->translate.embedded = 1;
    image->callbacks.context = c;
    image->callbacks.kind = kCallbackList;
    image->callbacks.embedded = 1;
    image->callbacks.image = HandleOf(image);
    return HandleOf(image);
}

void HG_SVGImageImpl_initSkeleton(HgjI handle)
{
    Count();
    Image* image = ImageOf(handle);
    // A document that already has a root keeps it, along with its viewport.
    if (image->root)
        return;
    image->root = NewElement(image->context, image, kSvgNamespace, "svg");
    if (!image->root) {
        Raise(image->context, kOutOfMemory, "out of memory");
        return;
    }
    image->viewportWidth = 100;
    image->viewportHeight = 100;
}

int32_t HG_SVGImageImpl_getDocument(HgjI handle)
{
    Count();
    // The image and its document are one object, so both go by the same handle.
    return HandleOf(ImageOf(handle));
}

int32_t HG_SVGImageImpl_openStream(HgjI handle, HgjL)
{
    Count();
    Image* image = ImageOf(handle);
    Context* c = image->context;
    if (image->streamState != kClosed) {
        Raise(c, kInvalidState, "stream already opened");
        return 0;
    }
    image->parser = c->layer->createXmlParser(c->layer);
    // The state has not changed yet, so after a failure here the stream can still be opened by
    // another call.
    if (!image->parser)
        return 0;
    image->parser->startElement = StartElement;
    image->parser->endElement = EndElement;
    image->parser->characterData = CharacterData;
    image->streamState = kDeciding;
    image->headerLength = 0;
    return 1;
}

int32_t HG_SVGImageImpl_feedStreamData(HgjI handle, HgjI, HgjL data, HgjI offset, HgjI length)
{
    Count();
    Image* image = ImageOf(handle);
    Context* c = image->context;
    if (image->streamState == kClosed || image->streamState == kEnded) {
        Raise(c, kInvalidState, "no stream open");
        return 0;
    }
    if (!data || length <= 0)
        return 0;
    auto* bytes = static_cast<uint8_t*>(hgjPlatformGetByteArrayRegion(&data->array, offset, length));
    if (!bytes) {
        Raise(c, kIllegalArgument, "stream data out of range");
        return 0;
    }
    const bool fed = Feed(image, bytes, length);
    // The region is given back before the outcome is looked at, so the failing path releases it
    // too.
    hgjPlatformReleaseArrayRegion(&data->array);
    if (!fed) {
        FailLoad(image);
        return 0;
    }
    // `loading` is set only while a call is feeding data; Feed sets it again on the next one.
    c->loading = nullptr;
    return length;
}

void HG_SVGImageImpl_feedStreamEnd(HgjI handle, HgjI)
{
    Count();
    Image* image = ImageOf(handle);
    Context* c = image->context;
    if (image->streamState == kClosed || image->streamState == kEnded)
        return;
    c->loading = image;
    bool ok = true;
    if (image->streamState != kData) {
        // Fewer than two bytes, or a gzip header cut short.
        ok = image->streamState == kDeciding && XmlFeed(image, image->header, image->headerLength);
        // `ok` is already false in this state, as only kDeciding reaches the parser above; what is
        // missing is the recorded error.
        if (image->streamState == kGzipHeader)
            svgiCore_error(reinterpret_cast<SvgiCore*>(c), 12, "zlib - %s", "invalid data");
    } else if (image->compressed) {
        ok = InflateFeed(image, nullptr, 0, true);
    }
    // The parser may report success although a callback such as StartElement recorded an error, so
    // both are asked.
    if (ok)
        ok = image->parser->handleEnd(image->parser) != 0 && !svgiCore_hasError(reinterpret_cast<SvgiCore*>(c));
    if (ok && !image->root)
        Raise(c, kIllegalArgument, "the document has no root element");
    if (!ok || !image->root) {
        FailLoad(image);
        return;
    }
    DropParsers(image);
    image->streamState = kEnded;
    c->loading = nullptr;
}

void HG_SVGImageImpl_closeStream(HgjI handle, HgjI)
{
    Count();
    Image* image = ImageOf(handle);
    DropParsers(image);
    // Unlike a failed load, closing keeps the elements read so far. A stream that was never opened
    // stays kClosed and can still be opened.
    if (image->streamState != kClosed)
        image->streamState = kEnded;
}

void HG_SVGImageImpl_setStreamError(HgjI handle, HgjI, HgjL message)
{
    Count();
    Image* image = ImageOf(handle);
    const char* text = Text(message);
    Raise(image->context, kIllegalArgument, "stream error: %s", text ? text : "");
    Release(message);
    // The stream's state is not asked: the document is dropped and the stream ends whatever had
    // been read.
    FailLoad(image);
}

int32_t HG_SVGImageImpl_getViewportWidth(HgjI handle)
{
    Count();
    return ImageOf(handle)->viewportWidth;
}

int32_t HG_SVGImageImpl_getViewportHeight(HgjI handle)
{
    Count();
    return ImageOf(handle)->viewportHeight;
}

int32_t HG_SVGImageImpl_setViewportWidth(HgjI handle, HgjI width)
{
    Count();
    if (width < 0) {
        Raise(ImageOf(handle)->context, kIllegalArgument, "negative width");
        return 0;
    }
    ImageOf(handle)->viewportWidth = width;
    return 1;
}

int32_t HG_SVGImageImpl_setViewportHeight(HgjI handle, HgjI height)
{
    Count();
    if (height < 0) {
        Raise(ImageOf(handle)->context, kIllegalArgument, "negative height");
        return 0;
    }
    ImageOf(handle)->viewportHeight = height;
    return 1;
}

int32_t HG_SVGImageImpl_dispatchMouseEvent(HgjI handle, HgjI x, HgjI y)
{
    Count();
    Image* image = ImageOf(handle);
    if (!image->root)
        return 0;
    float view[kViewSize];
    ViewTransform(image, view);
    // The half moves the point to the centre of the pixel: pixel 3,4 is tested as 3.5, 4.5. A rect
    // that starts at 3.6 therefore does not take that pixel.
    Element* hit = Hit(image->root, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, view);
    if (!hit)
        return 0;
    QueueCallback(image, 1, hit);
    return HandleOf(hit);
}

int32_t HG_SVGImageImpl_activate(HgjI handle)
{
    Count();
    Image* image = ImageOf(handle);
    // Activation goes to the element last given to focusOn; without one nothing is queued and the
    // result is 0.
    if (!image->focus)
        return 0;
    QueueCallback(image, 2, image->focus);
    return 1;
}

int32_t HG_SVGImageImpl_focusOn(HgjI handle, HgjI element)
{
    Count();
    Image* image = ImageOf(handle);
    // A handle of 0 clears the focus, which succeeds without a callback.
    Element* e = element ? ElementOf(element) : nullptr;
    if (e && e->image != image) {
        Raise(image->context, kIllegalArgument, "element of another document");
        return 0;
    }
    image->focus = e;
    if (e)
        QueueCallback(image, 3, e);
    return 1;
}

int32_t HG_SVGImageImpl_incrementTime(HgjI handle, HgjI seconds)
{
    Count();
    const float s = BitsFloat(seconds);
    // Written this way round so that NaN is refused too: `s < 0` would be false for it and let it
    // into the document's time. The seconds arrive as the bits of a float.
    if (!(s >= 0)) {
        Raise(ImageOf(handle)->context, kIllegalArgument, "negative time");
        return 0;
    }
    ImageOf(handle)->time += s;
    return 1;
}

int32_t HG_SVGImageImpl_getCallbacks(HgjI handle)
{
    Count();
    return HandleOf(&ImageOf(handle)->callbacks);
}

void HG_SVGImageImpl_setModifyCallbacks(HgjI handle, HgjI flag)
{
    Count();
    ImageOf(handle)->modifyCallbacks = flag != 0;
}

int32_t HG_SVGImageImpl_getCurrentTime(HgjI handle)
{
    Count();
    return FloatBits(ImageOf(handle)->time);
}

int32_t HG_SVGImageImpl_getTimeUntilNextChange(HgjI handle)
{
    Count();
    Image* image = ImageOf(handle);
    float next = -1;
    if (image->root)
        Animations(image->root, image->time, &next);
    return FloatBits(next);
}

int32_t HG_SVGAnimationElementImpl_beginElementAt(HgjI element, HgjI offset)
{
    Count();
    Element* e = ElementOf(element);
    // The duration has to be taken before `begin` changes. With begin 1 and end 3 it is 2; started
    // at time 10 with an offset of 0.5, the element gets 10.5 and 12.5. An element without an end
    // stays without one.
    const float duration = e->end >= 0 && e->begin >= 0 ? e->end - e->begin : -1;
    e->begin = (e->image ? e->image->time : 0) + BitsFloat(offset);
    e->end = duration < 0 ? -1 : e->begin + duration;
    return 1;
}

int32_t HG_SVGAnimationElementImpl_endElementAt(HgjI element, HgjI offset)
{
    Count();
    Element* e = ElementOf(element);
    e->end = (e->image ? e->image->time : 0) + BitsFloat(offset);
    return 1;
}

int32_t HG_DocumentImpl_createElementNS(HgjI document, HgjL ns, HgjL name)
{
    Count();
    Image* image = ImageOf(document);
    const char* nsText = Text(ns);
    const char* nameText = Text(name);
    int32_t made = 0;
    if (!nameText || !*nameText) {
        Raise(image->context, kIllegalArgument, "no element name");
    } else if (Element* e = NewElement(image->context, image, nsText, nameText)) {
        made = HandleOf(e);
    } else {
        Raise(image->context, kOutOfMemory, "out of memory");
    }
    Release(ns);
    Release(name);
    return made;
}

int32_t HG_DocumentImpl_getDocumentElement(HgjI document)
{
    Count();
    return HandleOf(ImageOf(document)->root);
}

int32_t HG_DocumentImpl_getElementById(HgjI document, HgjL id)
{
    Count();
    Image* image = ImageOf(document);
    const char* text = Text(id);
    Element* found = text && image->root ? FindById(image->root, text) : nullptr;
    Release(id);
    return HandleOf(found);
}

int32_t HG_NodeImpl_getNamespaceURI(HgjI node)
{
    Count();
    return NewString(ElementOf(node)->context, ElementOf(node)->ns);
}

int32_t HG_NodeImpl_getLocalName(HgjI node)
{
    Count();
    return NewString(ElementOf(node)->context, ElementOf(node)->name);
}

int32_t HG_NodeImpl_getParentNode(HgjI node)
{
    Count();
    return HandleOf(ElementOf(node)->parent);
}

int32_t HG_NodeImpl_insertBefore(HgjI node, HgjI child, HgjI before)
{
    Count();
    Element* parent = ElementOf(node);
    Element* e = ElementOf(child);
    Element* ref = before ? ElementOf(before) : nullptr;
    // Linking a node below itself would make a ring, and every walk up or down the tree would then
    // run without end. All the checks come before the first change, so a refused call leaves both
    // trees as they were.
    if (Contains(e, parent)) {
        Raise(parent->context, kHierarchyRequest, "a node cannot be inserted below itself");
        return 0;
    }
    if (ref && ref->parent != parent) {
        Raise(parent->context, kNotFound, "the reference node is not a child");
        return 0;
    }
    if (e->image && e->image->root == e) {
        Raise(parent->context, kHierarchyRequest, "the document element cannot move");
        return 0;
    }
    Unlink(e);
    // The node may come from another document or from none, so its whole subtree takes over the
    // parent's image.
    SetImageOfTree(e, parent->image);
    if (!ref) {
        AppendChild(parent, e);
    } else {
        e->parent = parent;
        // Walking the links rather than the elements makes the front of the list no special case.
        // `last` needs no change, as the new node always has `ref` behind it.
        for (Element** at = &parent->first; *at; at = &(*at)->next) {
            if (*at == ref) {
                e->next = ref;
                *at = e;
                break;
            }
        }
    }
    Modified(parent);
    return HandleOf(e);
}

int32_t HG_NodeImpl_removeChild(HgjI node, HgjI child)
{
    Count();
    Element* parent = ElementOf(node);
    Element* e = ElementOf(child);
    if (e->parent != parent) {
        Raise(parent->context, kNotFound, "not a child of this node");
        return 0;
    }
    Unlink(e);
    // Without this, activate would go on reporting an element that is no longer in the tree. The
    // removed subtree keeps its image and can be inserted again.
    if (e->image && e->image->focus && Contains(e, e->image->focus))
        e->image->focus = nullptr;
    Modified(parent);
    return HandleOf(e);
}

int32_t HG_SVGElementImpl_getFirstElementChild(HgjI element)
{
    Count();
    return HandleOf(ElementOf(element)->first);
}

int32_t HG_SVGElementImpl_getNextElementSibling(HgjI element)
{
    Count();
    return HandleOf(ElementOf(element)->next);
}

int32_t HG_SVGElementImpl_getId(HgjI element)
{
    Count();
    return NewString(ElementOf(element)->context, AttrValue(ElementOf(element), "id"));
}

int32_t HG_SVGElementImpl_setId(HgjI element, HgjL id)
{
    Count();
    Element* e = ElementOf(element);
    const char* text = Text(id);
    int32_t done = 0;
    if (!text)
        Raise(e->context, kIllegalArgument, "no id");
    else if (!SetAttr(e, "id", text))
        Raise(e->context, kOutOfMemory, "out of memory");
    else
        done = 1;
    Release(id);
    return done;
}

int32_t HG_SVGElementImpl_getTraitNS(HgjI element, HgjL, HgjL name)
{
    Count();
    Element* e = ElementOf(element);
    const char* text = Text(name);
    const int32_t value = text ? NewString(e->context, AttrValue(e, text)) : 0;
    Release(name);
    return value;
}

int32_t HG_SVGElementImpl_setTraitNS(HgjI element, HgjL, HgjL name, HgjL value)
{
    Count();
    Element* e = ElementOf(element);
    const char* nameText = Text(name);
    const char* valueText = Text(value);
    int32_t done = 0;
    if (!nameText || !valueText)
        Raise(e->context, kIllegalArgument, "no trait name or value");
    else if (!SetAttr(e, nameText, valueText))
        Raise(e->context, kOutOfMemory, "out of memory");
    else
        done = 1;
    Release(name);
    Release(value);
    if (done)
        Modified(e);
    return done;
}

namespace {
// The trait's name, or null with an exception recorded.
const char* TraitName(Element* e, HgjL name)
{
    // The text comes from Text, so the caller must call Release on the record once it is done,
    // even after a null.
    const char* text = Text(name);
    if (!text)
        Raise(e->context, kIllegalArgument, "no trait name");
    return text;
}

int32_t SetTraitText(Element* e, HgjL name, const char* value)
{
    const char* text = TraitName(e, name);
    int32_t done = 0;
    if (text) {
        if (SetAttr(e, text, value))
            done = 1;
        else
            Raise(e->context, kOutOfMemory, "out of memory");
    }
    // The release happens here for all the typed setters, so they must not release `name`
    // themselves. The change is reported only when the attribute was really stored.
    Release(name);
    if (done)
        Modified(e);
    return done;
}
}  // namespace

int32_t HG_SVGElementImpl_getFloatTrait(HgjI element, HgjL name)
{
    Count();
    Element* e = ElementOf(element);
    const char* text = TraitName(e, name);
    // An attribute that is absent or does not start with a number reads as 0, with no exception.
    const int32_t value = text ? FloatBits(AttrFloat(e, text, 0)) : 0;
    Release(name);
    return value;
}

int32_t HG_SVGElementImpl_setFloatTrait(HgjI element, HgjL name, HgjI value)
{
    Count();
    char text[32];
    // Traits are kept as text, so the value is rounded to six significant digits: 1234567 becomes
    // "1.23457e+06", which AttrFloat reads back as 1234570.
    std::snprintf(text, sizeof text, "%g", static_cast<double>(BitsFloat(value)));
    return SetTraitText(ElementOf(element), name, text);
}

int32_t HG_SVGElementImpl_getMatrixTrait(HgjI element, HgjL name)
{
    Count();
    Element* e = ElementOf(element);
    const char* text = TraitName(e, name);
    int32_t made = 0;
    if (text) {
        float m[6] = {1, 0, 0, 1, 0, 0};
        const char* value = AttrValue(e, text);
        if (value && std::sscanf(value, "matrix(%f%*[ ,]%f%*[ ,]%f%*[ ,]%f%*[ ,]%f%*[ ,]%f)", &m[0], &m[1], &m[2],
                                 &m[3], &m[4], &m[5]) != 6) {
            float a = 0, b = 0;
            // One transform at the start of the text is read. "translate(10,20)" gives 1 0 0 1 10
            // 20, "translate(10)" leaves the second offset 0, and "scale(2)" sets both m[0] and
            // m[3] to 2. An absent attribute gives the identity matrix.
            const int n = std::sscanf(value, "translate(%f%*[ ,]%f)", &a, &b);
            if (n >= 1) {
                m[4] = a;
                m[5] = n == 2 ? b : 0;
            } else if (std::sscanf(value, "scale(%f)", &a) == 1) {
                m[0] = m[3] = a;
            }
        }
        made = NewMatrix(e->context, m);
    }
    Release(name);
    return made;
}

int32_t HG_SVGElementImpl_setMatrixTrait(HgjI element, HgjL name, HgjI matrix)
{
    Count();
    const float* m = As<Matrix>(matrix)->m;
    char text[160];
    std::snprintf(text, sizeof text, "matrix(%g %g %g %g %g %g)", double(m[0]), double(m[1]), double(m[2]),
                  double(m[3]), double(m[4]), double(m[5]));
    return SetTraitText(ElementOf(element), name, text);
}

int32_t HG_SVGElementImpl_getRectTrait(HgjI element, HgjL name)
{
    Count();
    Element* e = ElementOf(element);
    const char* text = TraitName(e, name);
    int32_t made = 0;
    float box[4];
    const char* value = text ? AttrValue(e, text) : nullptr;
    // Unless four numbers can be read the result is 0 and no exception is raised; only a missing
    // name records one.
    if (value && std::sscanf(value, "%f%*[ ,]%f%*[ ,]%f%*[ ,]%f", &box[0], &box[1], &box[2], &box[3]) == 4)
        made = NewRect(e->context, box);
    Release(name);
    return made;
}

int32_t HG_SVGElementImpl_setRectTrait(HgjI element, HgjL name, HgjI rect)
{
    Count();
    const Rect* r = As<Rect>(rect);
    char text[128];
    std::snprintf(text, sizeof text, "%g %g %g %g", double(r->x), double(r->y), double(r->width),
                  double(r->height));
    return SetTraitText(ElementOf(element), name, text);
}

int32_t HG_SVGElementImpl_getPathTrait(HgjI element, HgjL name)
{
    Count();
    Element* e = ElementOf(element);
    const char* text = TraitName(e, name);
    const char* value = text ? AttrValue(e, text) : nullptr;
    int32_t made = 0;
    if (value) {
        made = HG_SVGPathImpl_create(HandleOf(e->context));
        const char* at = value;
        while (made && *at) {
            while (*at == ' ' || *at == ',')
                ++at;
            const char command = *at;
            if (!command)
                break;
            ++at;
            // Each segment needs its own letter, as the next character after its numbers is again
            // taken for a command. At least that letter is used up on each round, so the loop
            // ends.
            const int params = command == 'C' ? 6 : command == 'Q' ? 4 : command == 'Z' || command == 'z' ? 0 : 2;
            float p[6] = {};
            for (int i = 0; i < params; ++i) {
                while (*at == ' ' || *at == ',')
                    ++at;
                char* end = nullptr;
                // With no number at this place, strtof gives 0 and leaves `at` where it was, so "M
                // 10" moves to 10, 0.
                p[i] = std::strtof(at, &end);
                at = end;
            }
            switch (command) {
            case 'M': HG_SVGPathImpl_moveTo(made, FloatBits(p[0]), FloatBits(p[1])); break;
            case 'L': HG_SVGPathImpl_lineTo(made, FloatBits(p[0]), FloatBits(p[1])); break;
            case 'Q':
                HG_SVGPathImpl_quadTo(made, FloatBits(p[0]), FloatBits(p[1]), FloatBits(p[2]), FloatBits(p[3]));
                break;
            case 'C':
                HG_SVGPathImpl_curveTo(made, FloatBits(p[0]), FloatBits(p[1]), FloatBits(p[2]), FloatBits(p[3]),
                                       FloatBits(p[4]), FloatBits(p[5]));
                break;
            case 'Z':
            case 'z': HG_SVGPathImpl_close(made); break;
            default:
                // Only absolute commands are kept; anything else ends the path.
                at = "";
                break;
            }
        }
    }
    Release(name);
    return made;
}

int32_t HG_SVGElementImpl_setPathTrait(HgjI element, HgjL name, HgjI path)
{
    Count();
    const Path* p = As<Path>(path);
    Context* c = p->context;
    // A segment needs at most a space, a letter and six numbers. A float printed with %g takes up
    // to 12 characters plus its space, so that is 2 + 6 * 13 = 80 of the 96 bytes allowed for it.
    const size_t room = 16 + static_cast<size_t>(p->count) * 96;
    char* text = static_cast<char*>(Alloc(c, room));
    if (!text) {
        Raise(c, kOutOfMemory, "out of memory");
        return 0;
    }
    size_t n = 0;
    for (int32_t i = 0; i < p->count; ++i) {
        const Segment& s = p->segments[i];
        const int params = s.type == 'C' ? 6 : s.type == 'Q' ? 4 : s.type == 'Z' ? 0 : 2;
        // Only segments after the first get a space in front, which gives text such as "M 0 0 L 10
        // 0 Z", the form getPathTrait reads back.
        n += static_cast<size_t>(std::snprintf(text + n, room - n, i ? " %c" : "%c", s.type));
        for (int k = 0; k < params; ++k)
            n += static_cast<size_t>(std::snprintf(text + n, room - n, " %g", double(s.params[k])));
    }
    const int32_t done = SetTraitText(ElementOf(element), name, text);
    Free(c, text);
    return done;
}

int32_t HG_SVGElementImpl_getRGBColorTrait(HgjI element, HgjL name)
{
    Count();
    Element* e = ElementOf(element);
    const char* text = TraitName(e, name);
    uint32_t rgb = 0;
    // An absent attribute, "none" and a colour that cannot be read all come back as 0, the same as
    // black.
    if (text && !ParseColor(AttrValue(e, text), &rgb))
        rgb = 0;
    Release(name);
    return static_cast<int32_t>(rgb);
}

int32_t HG_SVGElementImpl_setRGBColorTrait(HgjI element, HgjL name, HgjI rgb)
{
    Count();
    char text[16];
    // The mask drops the top byte, so 0xFF112233 is stored as "#112233" and always has the six
    // digits ParseColor expects.
    std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb) & 0xFFFFFFu);
    return SetTraitText(ElementOf(element), name, text);
}

void HG_SVGElementImpl_setEventCallbacks(HgjI element, HgjI mask, HgjI)
{
    Count();
    ElementOf(element)->eventMask = mask;
}

int32_t HG_SVGLocatableElementImpl_getBBox(HgjI element)
{
    Count();
    Element* e = ElementOf(element);
    float view[kViewSize];
    // Only the viewport part of the view is used here, to resolve percentages; the box itself
    // stays in user units. An element without a document is measured against 100 by 100.
    ViewTransform(e->image, view);
    float box[4];
    return Box(e, view, box) ? NewRect(e->context, box) : 0;
}

int32_t HG_SVGLocatableElementImpl_getScreenCTM(HgjI element)
{
    Count();
    Element* e = ElementOf(element);
    float view[kViewSize];
    ViewTransform(e->image, view);
    // The order is that of the six numbers in an SVG matrix, so the scales go to places 0 and 3
    // and the offsets to 4 and 5. The result depends on the document's view alone.
    const float m[6] = {view[0], 0, 0, view[1], view[2], view[3]};
    return NewMatrix(e->context, m);
}

int32_t HG_SVGLocatableElementImpl_getScreenBBox(HgjI element)
{
    Count();
    Element* e = ElementOf(element);
    float view[kViewSize];
    ViewTransform(e->image, view);
    float box[4];
    if (!Box(e, view, box))
        return 0;
    // The view only scales and shifts, so it can be applied to the finished union instead of to
    // each box in it.
    const float screen[4] = {box[0] * view[0] + view[2], box[1] * view[1] + view[3], box[2] * view[0],
                             box[3] * view[1]};
    return NewRect(e->context, screen);
}

int32_t HG_SVGSVGElementImpl_getCurrentScale(HgjI svg)
{
    Count();
    return FloatBits(ImageOf(svg)->scale);
}

int32_t HG_SVGSVGElementImpl_setCurrentScale(HgjI svg, HgjI scale)
{
    Count();
    const float s = BitsFloat(scale);
    // A scale of 0 would shrink every box to nothing. NaN passes the first test, since it compares
    // unequal to 0, and is caught by isfinite together with the infinities.
    if (!(s != 0) || !std::isfinite(s)) {
        Raise(ImageOf(svg)->context, kIllegalArgument, "scale must not be 0");
        return 0;
    }
    ImageOf(svg)->scale = s;
    return 1;
}

int32_t HG_SVGSVGElementImpl_getCurrentRotate(HgjI svg)
{
    Count();
    return FloatBits(ImageOf(svg)->rotate);
}

int32_t HG_SVGSVGElementImpl_setCurrentRotate(HgjI svg, HgjI degrees)
{
    Count();
    ImageOf(svg)->rotate = BitsFloat(degrees);
    return 1;
}

int32_t HG_SVGSVGElementImpl_getCurrentTranslate(HgjI svg)
{
    Count();
    // This is the image's own point and not a copy, so a change made through the handle is seen by
    // the next ViewTransform.
    return HandleOf(&ImageOf(svg)->translate);
}

int32_t HG_SVGSVGElementImpl_getCurrentTime(HgjI svg)
{
    Count();
    return FloatBits(ImageOf(svg)->time);
}

int32_t HG_SVGSVGElementImpl_setCurrentTime(HgjI svg, HgjI seconds)
{
    Count();
    const float s = BitsFloat(seconds);
    if (!(s >= 0)) {
        Raise(ImageOf(svg)->context, kIllegalArgument, "negative time");
        return 0;
    }
    // Unlike incrementTime, this can also set the time back, after which begin and end times that
    // had passed count as coming again.
    ImageOf(svg)->time = s;
    return 1;
}

const uint32_t* hgjStandinImagePixels(int32_t image, const char* id, int32_t* width, int32_t* height)
{
    Image* doc = ImageOf(image);
    Element* e = doc->root ? FindById(doc->root, id) : nullptr;
    // When there is nothing to return, width and height are left unwritten. The pixels still
    // belong to the element, so the caller must not free them or keep them longer than it.
    if (!e || !e->pixels)
        return nullptr;
    *width = e->pixelWidth;
    *height = e->pixelHeight;
    return e->pixels;
}

}  // extern "C"
