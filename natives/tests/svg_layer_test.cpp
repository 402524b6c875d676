// The SVG engine's integration layer: its tests of languages and formats,
// the image-loader creator, images decoded through the spool file, the XML
// parser and inflater errors, and the built-in font faces.
#include "svg_fixture.h"

#include "png_files.h"
#include "svg_integration_layer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace svg_test {
namespace {

// Takes three bytes at a time as a 24-bit number and writes it as four six-bit digits, padding a
// short last group with '='. A single byte 0x89 makes v = 0x890000, whose first two digits are
// numbers 34 and 16, so the text is "iQ==". Empty input gives an empty string.
std::string Base64(const std::vector<uint8_t>& bytes)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            v |= bytes[i + 2];
        // A group with r bytes left yields r + 1 digits: one byte gives k = 0 and 1, two give k up
        // to 2, three or more give all four. The subtraction cannot wrap, because the loop
        // condition keeps i below the size.
        for (size_t k = 0; k < 4; ++k)
            out += k <= (bytes.size() - i) ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// Embeds the bytes as a base64 data URI, so the document needs no outside file. The id "pic" is
// the name by which the pixel test asks for the decoded image, so the two must stay the same.
std::string ImageDocument(const std::vector<uint8_t>& data, const char* mime)
{
    return std::string(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
               "width=\"4\" height=\"4\"><image id=\"pic\" width=\"2\" height=\"1\" xlink:href=\"data:") +
           mime + ";base64," + Base64(data) + "\"/></svg>";
}

// Each test gets its own context and the integration layer belonging to it. Tests call the layer's
// function pointers directly, and load whole documents through the same context where the engine
// has to take part.
class SvgLayer : public SvgKit {
protected:
    void SetUp() override
    {
        // A failed ASSERT in the base SetUp returns from that function alone, so the failure has
        // to be checked here before a context is made on a half-built fixture.
        SvgKit::SetUp();
        if (HasFatalFailure())
            return;
        context_ = NewContext();
        layer_ = static_cast<svgiIntegrationLayer*>(hgjStandinLayer(Pointer(context_)));
        ASSERT_NE(layer_, nullptr);
    }
    // Counts the entries of the emulated device's temp directory. Tests compare a count taken
    // before with one taken after, so files already there do not matter.
    size_t SpoolFiles() const
    {
        const std::filesystem::path temp = device_.DeviceFile("\\Program Files\\Moltra\\java\\temp");
        size_t n = 0;
        // The error_code form makes a directory that cannot be opened give the end iterator
        // instead of throwing, so a missing temp directory counts as 0 files.
        std::error_code ignored;
        for (auto it = std::filesystem::directory_iterator(temp, ignored);
             it != std::filesystem::directory_iterator(); ++it)
            ++n;
        return n;
    }
    int32_t context_ = 0;
    svgiIntegrationLayer* layer_ = nullptr;
};

TEST_F(SvgLayer, LanguagesAndFormatsItSupports)
{
    // Each row holds the layer's own function pointer, so one loop covers all three questions. The
    // match is exact and minds case: "en" and "eng" are accepted, while "EN" and "en-GB" are not.
    // A tag such as en-GB succeeds only through the prefix the engine asks about separately.
    const struct {
        int32_t (*test)(svgiIntegrationLayer*, const char*);
        const char* value;
        int32_t answer;
    } cases[] = {
        {layer_->isLanguageSupported, "en", 1},
        {layer_->isLanguageSupported, "eng", 1},
        {layer_->isLanguageSupported, "en-GB", 0},
        {layer_->isLanguageSupported, "fr", 0},
        {layer_->isLanguageSupported, "EN", 0},
        {layer_->isImageFormatSupported, "image/png", 1},
        {layer_->isImageFormatSupported, "image/x-png", 1},
        {layer_->isImageFormatSupported, "image/jpeg", 1},
        {layer_->isImageFormatSupported, "image/jpg", 1},
        {layer_->isImageFormatSupported, "image/gif", 0},
        {layer_->isFontFormatSupported, "font/ttf", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.test(layer_, c.value), c.answer) << c.value;
    EXPECT_EQ(layer_->createSemaphore(layer_), 1);
    EXPECT_EQ(layer_->optionalService(layer_), nullptr);
    EXPECT_EQ(layer_->currentThread(layer_), 0);

    // A systemLanguage list as the engine asks it: each tag's prefixes
    // before a hyphen, then the whole tag.
    const int32_t image = Load(context_,
                               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"3\" height=\"1\">"
                               "<rect x=\"0\" width=\"1\" height=\"1\" systemLanguage=\"en-GB,fr\"/>"
                               "<rect x=\"1\" width=\"1\" height=\"1\" systemLanguage=\"fr\"/>"
                               "<rect x=\"2\" width=\"1\" height=\"1\" systemLanguage=\"eng\"/></svg>");
    Canvas canvas(3, 1);
    Render(context_, image, canvas);
    // The first rect is drawn because "en", the prefix of en-GB, is accepted; the second lists
    // only fr and stays white; the third matches as a whole tag. With no fill given, the drawn
    // ones are black.
    EXPECT_EQ(canvas.Grid({{0x0000, 'K'}, {0xFFFF, '.'}}), (std::vector<std::string>{"K.K"}));
}

TEST_F(SvgLayer, TheImageLoaderCreatorPicksByTheFirstBytes)
{
    // The callback is passed as a plain function pointer, so the lambda may not capture. Static
    // locals can be used inside it without a capture; being static they keep their values between
    // runs, hence the explicit resets.
    static int32_t calls;
    static svgiImageLoader* made;
    calls = 0;
    made = nullptr;
    auto take = [](void*, svgiImageLoader* loader) {
        ++calls;
        made = loader;
    };
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0};
    // The answer says whether the question is settled, not whether a loader exists: 1 with a null
    // extension means no loader will come. Only 0 asks for more bytes, and the JPEG row shows it:
    // the same six bytes are undecided while more may follow and give "jpg" once they are all
    // there is.
    const struct {
        std::vector<uint8_t> bytes;
        int32_t more;
        int32_t answer;
        const char* extension;  // null: no loader
    } cases[] = {
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}, 1, 0, nullptr},  // ask again with more
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}, 0, 1, "jpg"},    // the whole file
        {png, 1, 1, "png"},
        {{'G', 'I', 'F', '8', '9', 'a', 1, 0}, 0, 1, nullptr},
        {{0xFF, 0xD8, 0xFF, 0xE1, 0, 0x10, 'E', 'x'}, 0, 1, nullptr},  // Exif
        {{0x89, 'P', 'N', 'G'}, 0, 1, nullptr},
    };
    for (const auto& c : cases) {
        calls = 0;
        made = nullptr;
        EXPECT_EQ(layer_->createImageLoader(layer_, c.bytes.data(), int32_t(c.bytes.size()), c.more, nullptr, take),
                  c.answer);
        EXPECT_EQ(calls, c.extension ? 1 : 0);
        // The loader belongs to whoever the callback handed it to, so the test destroys it after
        // checking its fields. For a case that wrongly makes none, the call count above already
        // fails.
        if (made) {
            EXPECT_STREQ(made->extension, c.extension);
            EXPECT_EQ(made->layer, layer_);
            made->destroy(made);
        }
    }
    // Without a callback there is nothing to hand a loader to.
    EXPECT_EQ(layer_->createImageLoader(layer_, png.data(), 8, 0, nullptr, nullptr), 1);
}

TEST_F(SvgLayer, APngArrivesAtThePixelSinkAsRgbaWordsAndTheSpoolFileGoes)
{
    using test_support::Bytes;
    // One scanline of two RGBA pixels: filter byte 0 (none), then opaque red, then 11 22 33 with
    // alpha 80. That is 1 + 2 * 4 = 9 bytes, which must agree with the 2 x 1, 8-bit, colour type 6
    // header below.
    const Bytes raw = {0, 0xFF, 0x00, 0x00, 0xFF, 0x11, 0x22, 0x33, 0x80};
    const Bytes png = test_support::PngFile({test_support::Ihdr(2, 1, 8, 6),
                                             test_support::Chunk("IDAT", test_support::Deflate(raw)),
                                             test_support::Chunk("IEND", {})});
    const size_t before = SpoolFiles();
    const int32_t image = Load(context_, ImageDocument(png, "image/png"), 64);
    ASSERT_EQ(loadError_, 0) << loadMessage_;
    int32_t width = 0, height = 0;
    const uint32_t* pixels = hgjStandinImagePixels(image, "pic", &width, &height);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    // Red sits in the top byte of the word and alpha in the lowest. The second pixel also shows
    // that colours are not multiplied by alpha: at alpha 0x80 a premultiplied red of 0x11 would
    // have come out near 0x09.
    EXPECT_EQ(pixels[0], 0xFF0000FFu);
    EXPECT_EQ(pixels[1], 0x11223380u);
    EXPECT_EQ(SpoolFiles(), before);

    // A picture the factory cannot open: error 13, no sink, no file left.
    Bytes broken(png.begin(), png.begin() + 8);
    broken.insert(broken.end(), 40, 0x5A);
    const int32_t bad = Load(context_, ImageDocument(broken, "image/png"), 64);
    EXPECT_EQ(loadError_, 43) << loadMessage_;  // engine error 13
    // An image that fails to decode fails the whole load, so the document has no root element. The
    // broken bytes keep the eight-byte PNG signature so that the PNG loader is still chosen and
    // the failure comes from decoding, not from picking a loader.
    EXPECT_EQ(Int(kDocument, "getDocumentElement", {bad}), 0);
    EXPECT_EQ(SpoolFiles(), before);
}

TEST_F(SvgLayer, TheInflaterAnswersNothingAfterItsStreamEnded)
{
    svgiInflater* inflater = layer_->createInflater(layer_);
    ASSERT_NE(inflater, nullptr);
    // The stream is raw deflate with no zlib header. Byte 0x01 sets the last-block bit with type 0
    // (stored), then come the length 2 and its complement FFFD, both low byte first, then the two
    // letters.
    const uint8_t stored[] = {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i'};  // a last stored block
    int32_t size = 0;
    auto* input = static_cast<uint8_t*>(inflater->getInputBuffer(inflater, &size));
    ASSERT_EQ(size, 2048);
    std::memcpy(input, stored, sizeof stored);
    // The zero fill ends the string for the comparison below, as the inflater writes just the two
    // letters.
    char out[16] = {};
    inflater->setOutputBuffer(inflater, out, sizeof out);
    // The answer is the number of bytes written to the output buffer, not the number consumed:
    // seven bytes went in and two came out.
    EXPECT_EQ(inflater->handleData(inflater, sizeof stored), 2);
    EXPECT_STREQ(out, "hi");
    EXPECT_EQ(inflater->finished, 1);
    input = static_cast<uint8_t*>(inflater->getInputBuffer(inflater, &size));
    // In deflate, 0x03 would begin another last block, this time with fixed codes. Once finished
    // is set, such input yields nothing, and ending the stream yields nothing either.
    input[0] = 0x03;
    EXPECT_EQ(inflater->handleData(inflater, 1), 0);
    EXPECT_EQ(inflater->handleEnd(inflater), 0);
    inflater->destroy(inflater);
}

TEST_F(SvgLayer, TheXmlParserTakes1024BytesAtATimeAndRefusesMore)
{
    svgiXmlParser* parser = layer_->createXmlParser(layer_);
    ASSERT_NE(parser, nullptr);
    int32_t size = 0;
    ASSERT_NE(parser->getInputBuffer(parser, &size), nullptr);
    EXPECT_EQ(size, 1024);
    // The count is one more than the buffer that getInputBuffer offered. Callers must therefore
    // cut their data into pieces of at most 1024 bytes, as the entity test below does.
    EXPECT_EQ(parser->handleData(parser, 1025), 0);
    parser->destroy(parser);
}

// A document whose text is `levels` levels of entities, each `fanout` of
// the one below, over `base`: base.size() * fanout^levels characters.
std::string EntityDocument(const std::string& base, int levels, int fanout)
{
    std::string text = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY e0 \"" + base + "\">";
    // Each level only refers to the one below, so the document grows by a fixed amount per level
    // while its expansion is multiplied by fanout. Base "laughter" with 3 levels of 10 gives 8 *
    // 10^3 = 8,000 characters.
    for (int level = 1; level <= levels; ++level) {
        text += "<!ENTITY e" + std::to_string(level) + " \"";
        for (int i = 0; i < fanout; ++i)
            text += "&e" + std::to_string(level - 1) + ";";
        text += "\">";
    }
    return text + "]><svg xmlns=\"http://www.w3.org/2000/svg\"><text>&e" + std::to_string(levels) +
           ";</text></svg>";
}

// The characters the parser's handler was given.
int64_t g_delivered = 0;

TEST_F(SvgLayer, EntityExpansionIsRefusedPastASmallBudget)
{
    // Expansion is free up to 16 KiB of output (the text of every entity
    // expanded, at each level, counts); past that a document may expand to
    // no more than four times its own bytes.
    const struct {
        const char* name;
        std::string document;
        bool parsed;
        int64_t delivered;  // exactly, when parsed; at most, when refused
    } cases[] = {
        {"8,000 characters from a short document", EntityDocument("laughter", 3, 10), true, 8000},
        {"a billion laughs", EntityDocument("lol", 9, 10), false, 16 * 1024},
    };
    for (const auto& c : cases) {
        svgiXmlParser* parser = layer_->createXmlParser(layer_);
        ASSERT_NE(parser, nullptr);
        g_delivered = 0;
        // The handler is a plain function pointer and cannot capture, which is why the total lives
        // in a namespace variable that is reset for each case.
        parser->characterData = [](svgiXmlParser*, const char*, int32_t length) { g_delivered += length; };
        bool parsed = true;
        // The step of 1024 must equal the buffer size the parser offers; with a smaller buffer,
        // the bytes between would be skipped. The loop stops at the first refused piece.
        for (size_t at = 0; parsed && at < c.document.size(); at += 1024) {
            int32_t size = 0;
            void* buffer = parser->getInputBuffer(parser, &size);
            ASSERT_NE(buffer, nullptr);
            const size_t n = std::min(c.document.size() - at, static_cast<size_t>(size));
            std::memcpy(buffer, c.document.data() + at, n);
            parsed = parser->handleData(parser, static_cast<int32_t>(n)) != 0;
        }
        // The end is announced only if every piece was accepted. A document may also be refused
        // here, so both answers go into parsed.
        parsed = parsed && parser->handleEnd(parser) != 0;
        parser->destroy(parser);
        EXPECT_EQ(parsed, c.parsed) << c.name;
        std::string message;
        if (c.parsed) {
            EXPECT_EQ(g_delivered, c.delivered) << c.name;
            EXPECT_EQ(Exception(context_), 0) << c.name;
        } else {
            EXPECT_LE(g_delivered, c.delivered) << c.name;
            // The error is read from the context after the parser is destroyed, so it must outlive
            // the parser. 36 is engine error 6 plus 30, the same shift as 43 for error 13.
            EXPECT_EQ(Exception(context_, &message), 36) << c.name;
            // Finding the text at position 0 means the message starts with it; whatever follows is
            // left open.
            EXPECT_EQ(message.rfind("xml - limit on input amplification", 0), 0u) << c.name << ": " << message;
        }
    }
}

TEST_F(SvgLayer, GlyphsOfAHandMadeFontBlockDecode)
{
    // N = 2: code 0 is glyph 0 (an empty record), code 1 a triangle under a
    // quadratic curve, at offset 7 of the glyph area.
    const int16_t block[] = {
        2,
        3277,
        819,  // ascent 0.8, descent 0.2
        0,
        7,
        // glyph 0: five metrics, no commands, no coordinates
        1,
        2,
        3,
        4,
        5,
        0,
        0,
        // glyph 1: metrics, 5 commands, 8 coordinates
        4096,
        0,
        0,
        2048,
        2048,
        5,
        8,
        // move, line, quad, line... packed from the low bits: 1, 2, 5, 2, 0
        int16_t(1 | 2 << 3 | 5 << 6 | 2 << 9 | 0 << 12),
        0,
        0,
        4096,
        0,
        2048,
        2048,
        0,
        4096,
    };
    svgiFontFace* face = layer_->createSystemFontFace(layer_, block);
    ASSERT_NE(face, nullptr);
    float ascent = 0, descent = 0;
    face->getMetrics(face, &ascent, &descent);
    EXPECT_NEAR(ascent, 0.8f, 1e-3);
    EXPECT_NEAR(descent, 0.2f, 1e-3);
    // A glyph is named by its offset in the glyph area, not by its index, so code 1 answers 7.
    // Codes outside the table fall back to 0, the record of code 0.
    EXPECT_EQ(face->mapCharToGlyph(face, 1), 7);
    EXPECT_EQ(face->mapCharToGlyph(face, 2), 0);  // code N and above
    EXPECT_EQ(face->mapCharToGlyph(face, 300), 0);
    const float transform[6] = {2, 0, 10, 0, -1, 5};  // X = 2x + 10, Y = -y + 5
    face->activateGlyph(face, 7, transform);
    float metrics[5] = {};
    face->getGlyphMetrics(face, metrics);
    // The metric 4096 reads as 1.0 although the transform doubles x, so metrics stay in em units.
    EXPECT_EQ(metrics[0], 1.0f);
    SvgiGlyphOutline* outline = face->getGlyphOutline(face);
    ASSERT_NE(outline, nullptr);
    // Each stored three-bit code comes out doubled: 1, 2, 5, 2, 0 become 2, 4, 10, 4, 0.
    EXPECT_EQ(std::vector<uint8_t>(outline->commands, outline->commands + outline->commandCount),
              (std::vector<uint8_t>{2, 4, 10, 4, 0}));
    // Coordinates pass through the transform: (1, 0) becomes (2 * 1 + 10, 5) = (12, 5), and (0.5,
    // 0.5) becomes (11, 4.5).
    EXPECT_EQ(std::vector<float>(outline->coordinates, outline->coordinates + outline->coordinateCount),
              (std::vector<float>{10, 5, 12, 5, 11, 4.5f, 10, 4}));
    // The outline goes back to the face that made it, so this has to come before the face is
    // destroyed.
    face->destroyGlyphOutline(face, outline);
    EXPECT_EQ(face->memoryUse(face), 88);
    EXPECT_EQ(face->glyphBitmap(face), nullptr);
    face->destroy(face);
}

// The generated faces hold FreeType's outlines of the Liberation fonts.
TEST_F(SvgLayer, BuiltInGlyphsMatchFreeTypesOutlines)
{
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    const struct {
        int face;
        const char* file;
        int code;
    } cases[] = {{0, "LiberationSans-Regular.ttf", 'A'},
                 {1, "LiberationSans-Bold.ttf", 'g'},
                 {4, "LiberationMono-Regular.ttf", '@'},
                 {0, "LiberationSans-Regular.ttf", 0xE9}};
    for (const auto& c : cases) {
        // The Liberation fonts must be installed in this directory; a missing file fails the test
        // rather than skipping it.
        FT_Face ft = nullptr;
        ASSERT_EQ(
            FT_New_Face(library, (std::string("/usr/share/fonts/truetype/liberation2/") + c.file).c_str(), 0, &ft),
            0);
        // Without scaling, FreeType leaves the points in font units, unhinted, so dividing by
        // units_per_EM gives the em units the built-in face uses.
        ASSERT_EQ(FT_Load_Char(ft, FT_ULong(c.code), FT_LOAD_NO_SCALE), 0);
        // Every on-curve and control point FreeType holds, in order.
        std::vector<float> expected;
        // This refers to memory owned by the FreeType face, so that face may be closed only after
        // the contour count has been compared.
        const FT_Outline& o = ft->glyph->outline;
        for (int i = 0; i < o.n_points; ++i) {
            expected.push_back(float(o.points[i].x) / float(ft->units_per_EM));
            expected.push_back(float(o.points[i].y) / float(ft->units_per_EM));
        }
        svgiFontFace* face = layer_->createSystemFontFace(layer_, kSvgBuiltinFontData[c.face]);
        ASSERT_NE(face, nullptr);
        // A null transform leaves the outline in em units, ready to compare with the FreeType
        // points.
        face->activateGlyph(face, face->mapCharToGlyph(face, c.code), nullptr);
        SvgiGlyphOutline* outline = face->getGlyphOutline(face);
        ASSERT_NE(outline, nullptr);
        // Every point of the decoded outline is one of FreeType's (implied
        // on-curve midpoints aside), within the format's 1/4096 em.
        int matched = 0;
        for (int32_t i = 0; i + 1 < outline->coordinateCount; i += 2) {
            for (size_t k = 0; k + 1 < expected.size(); k += 2) {
                // The tolerance is half a step of the 1/4096 grid, the largest rounding error of a
                // stored coordinate, plus a little for float arithmetic.
                if (std::fabs(outline->coordinates[i] - expected[k]) < 0.5f / 4096 + 1e-6f &&
                    std::fabs(outline->coordinates[i + 1] - expected[k + 1]) < 0.5f / 4096 + 1e-6f) {
                    ++matched;
                    // Stopping at the first match counts each decoded point once at most, even
                    // where FreeType points coincide.
                    break;
                }
            }
        }
        // The expected list holds two floats a point, so this asks for at least as many matches as
        // FreeType has points. Decoded points without a match are allowed, since implied midpoints
        // have no counterpart there.
        EXPECT_GE(matched * 2, int(expected.size())) << c.file << " " << c.code;
        int moves = 0;
        // Command 2 is a move, and each contour begins with exactly one, so the moves must equal
        // FreeType's contours.
        for (int32_t i = 0; i < outline->commandCount; ++i)
            moves += outline->commands[i] == 2;
        EXPECT_EQ(moves, o.n_contours) << c.file << " " << c.code;
        face->destroyGlyphOutline(face, outline);
        face->destroy(face);
        FT_Done_Face(ft);
    }
    FT_Done_FreeType(library);
}

TEST_F(SvgLayer, GenericFamiliesResolveToTheBuiltInFaces)
{
    // The index is the family number: 0 to 3 share one face name and only 4 gives the monospaced
    // one.
    const char* const expected[] = {"Arial", "Arial", "Arial", "Arial", "Courier New"};
    for (int32_t family = 0; family < 5; ++family)
        EXPECT_STREQ(hgjStandinGenericFont(Pointer(context_), family), expected[family]) << family;
}

}  // namespace
}  // namespace svg_test
