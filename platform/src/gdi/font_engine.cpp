#include "gdi/font_engine.h"

#include "core/device_root.h"
#include "core/trace.h"
#include "core/utf.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform::gdi::fonts {

namespace {

constexpr const char* kTahoma = "/usr/share/wine/fonts/tahoma.ttf";
constexpr const char* kTahomaBold = "/usr/share/wine/fonts/tahomabd.ttf";
constexpr const char* kFallback = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf";

bool Exists(const char* path)
{
    struct stat st {};
    return stat(path, &st) == 0;
}

// Which font files the device has is looked up once: every glyph the engine
// renders asks, and the files do not come and go while a program runs.
struct Files {
    bool tahoma = Exists(kTahoma);
    bool tahomaBold = Exists(kTahomaBold);
    bool fallback = Exists(kFallback);
};

const Files& FilesPresent()
{
    static const Files files;
    return files;
}

// One face opened at one pixel size. FreeType faces are not thread-safe, so
// everything here runs under one lock.
struct Sized {
    FT_Face face = nullptr;
    int ppem = 0;
};

// A glyph as the engine rendered it once: loading and rendering through
// FreeType is by far the dearest part of measuring and drawing text, and
// the same characters come back call after call.
// Held by shared pointer: a drawing keeps the glyph it draws outside the
// engine lock while another thread may empty the cache.
struct CachedGlyph {
    int advance = 0;
    int left = 0;  // ink start relative to the pen
    int top = 0;   // ink rows above the baseline
    int width = 0;
    int rows = 0;
    std::vector<uint8_t> ink;  // width x rows, 1 where the glyph has ink
};
using GlyphPtr = std::shared_ptr<const CachedGlyph>;

// Glyphs differ by cell height, weight, slant and character only: every
// face name maps to the same files.
constexpr size_t kMaxCachedGlyphs = 8192;

// The pixel size and slant a face was last set to. A face without hinting
// programs renders the same whether or not it is set again to what it has;
// one with them is set every time, which runs its size program afresh as a
// glyph's own program may have changed what that left.
struct FaceState {
    bool programs = false;
    int ppem = 0;
    bool italic = false;
};

struct Engine {
    std::mutex lock;
    FT_Library lib = nullptr;
    std::map<std::string, FT_Face> faces;
    std::unordered_map<FT_Face, FaceState> states;
    bool failed = false;
    std::unordered_map<uint64_t, GlyphPtr> glyphs;
    std::unordered_map<uint64_t, Metrics> metrics;
    // The profile's choice of the test face, as last read.
    bool testFace = false;
    bool testFaceRead = false;
    uint64_t testFaceChanges = 0;
    std::chrono::steady_clock::time_point testFaceReadAt;
};

// Every text call asks which face the device selects; reading the profile
// checks its file on disk each time, which costs more than drawing a short
// string. The answer is kept until this process changes the profile or
// root, and at most this long for changes made by other processes.
constexpr std::chrono::seconds kProfileRecheck{1};

Engine& E()
{
    static Engine* e = new Engine;
    return *e;
}

FT_Face OpenFace(const std::string& path)
{
    Engine& e = E();
    if (!e.lib && !e.failed && FT_Init_FreeType(&e.lib) != 0)
        e.failed = true;
    if (e.failed)
        return nullptr;
    auto it = e.faces.find(path);
    if (it != e.faces.end())
        return it->second;
    FT_Face face = nullptr;
    if (FT_New_Face(e.lib, path.c_str(), 0, &face) != 0) {
        core::TraceLine("font engine: cannot open %s", path.c_str());
        face = nullptr;
    }
    if (face) {
        // With a length of 0 FreeType only tells whether the table is there.
        FT_ULong length = 0;
        const bool fpgm = FT_Load_Sfnt_Table(face, TTAG_fpgm, 0, nullptr, &length) == 0;
        length = 0;
        const bool prep = FT_Load_Sfnt_Table(face, TTAG_prep, 0, nullptr, &length) == 0;
        TT_MaxProfile* maxp = static_cast<TT_MaxProfile*>(FT_Get_Sfnt_Table(face, FT_SFNT_MAXP));
        e.states[face].programs = fpgm || prep || !maxp || maxp->maxSizeOfInstructions != 0;
    }
    e.faces[path] = face;
    return face;
}

bool TestFace()
{
    Engine& e = E();
    const uint64_t changes = device::ProfileChanges();
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> guard(e.lock);
        if (e.testFaceRead && e.testFaceChanges == changes && now - e.testFaceReadAt < kProfileRecheck)
            return e.testFace;
    }
    const bool test = device::ProfileInt("font.test_face", 0) != 0;
    std::lock_guard<std::mutex> guard(e.lock);
    e.testFace = test;
    e.testFaceRead = true;
    e.testFaceChanges = changes;
    e.testFaceReadAt = now;
    return test;
}

bool Bold(const LOGFONTW& lf)
{
    return lf.lfWeight >= 600;
}

std::string PrimaryFile(const LOGFONTW& lf)
{
    // Every face maps to the Tahoma-metric files; other names have no files
    // of their own on this device.
    if (Bold(lf) && FilesPresent().tahomaBold)
        return kTahomaBold;
    if (FilesPresent().tahoma)
        return kTahoma;
    return kFallback;
}

int EmHeight(const LOGFONTW& lf, FT_Face face)
{
    LONG h = lf.lfHeight == 0 ? -12 : lf.lfHeight;
    if (h < 0)
        return int(-h);
    TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    int cell = os2 ? int(os2->usWinAscent) + int(os2->usWinDescent) : int(face->ascender - face->descender);
    if (cell <= 0)
        return int(h);
    return int(std::lround(double(h) * face->units_per_EM / cell));
}

// Prepares a face for lf: pixel size, oblique transform. Returns nullptr if
// no font file can be opened.
FT_Face Prepare(const LOGFONTW& lf, const std::string& file, int* ppemOut)
{
    FT_Face face = OpenFace(file);
    if (!face)
        return nullptr;
    int ppem = std::max(1, EmHeight(lf, face));
    *ppemOut = ppem;
    FaceState& state = E().states[face];
    const bool italic = lf.lfItalic != 0;
    if (!state.programs && state.ppem == ppem && state.italic == italic)
        return face;
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem));
    FT_Matrix m{0x10000, 0, 0, 0x10000};
    if (italic)
        m.xy = 0x3333;  // shear about 0.2
    FT_Set_Transform(face, &m, nullptr);
    state.ppem = ppem;
    state.italic = italic;
    return face;
}

// Face that has a glyph for ch: the primary one, then the fallback, then the
// primary's .notdef.
FT_Face FaceFor(const LOGFONTW& lf, char16_t ch, int* ppem)
{
    std::string primary = PrimaryFile(lf);
    FT_Face face = Prepare(lf, primary, ppem);
    if (face && FT_Get_Char_Index(face, ch))
        return face;
    if (primary != kFallback && FilesPresent().fallback) {
        int p2;
        FT_Face fb = Prepare(lf, kFallback, &p2);
        if (fb && FT_Get_Char_Index(fb, ch)) {
            *ppem = p2;
            return fb;
        }
        face = Prepare(lf, primary, ppem);
    }
    return face;
}

bool LoadGlyph(FT_Face face, const LOGFONTW& lf, char16_t ch, bool render)
{
    FT_UInt index = FT_Get_Char_Index(face, ch);
    // Outlines only: the files' embedded bitmap strikes take neither the
    // oblique transform nor emboldening, and the bold file's strikes keep the
    // regular widths.
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0)
        return false;
    // Without a bold file the regular outline is thickened.
    bool synthBold = Bold(lf) && !(face->style_flags & FT_STYLE_FLAG_BOLD);
    if (synthBold && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Outline_Embolden(&face->glyph->outline, 64);
        face->glyph->advance.x += 64;
    }
    if (render && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0)
        return false;
    return true;
}

uint64_t StyleKey(const LOGFONTW& lf)
{
    return (uint64_t(uint32_t(lf.lfHeight)) << 32) | (uint64_t(Bold(lf)) << 17) |
           (uint64_t(lf.lfItalic != 0) << 16);
}

// The glyph of ch in lf, loaded and rendered on first use. Engine lock held.
const GlyphPtr& CachedLocked(const LOGFONTW& lf, char16_t ch)
{
    Engine& e = E();
    const uint64_t key = StyleKey(lf) | ch;
    auto it = e.glyphs.find(key);
    if (it != e.glyphs.end())
        return it->second;
    if (e.glyphs.size() >= kMaxCachedGlyphs)
        e.glyphs.clear();
    auto made = std::make_shared<CachedGlyph>();
    CachedGlyph& g = *made;
    int ppem;
    FT_Face face = FaceFor(lf, ch, &ppem);
    if (face && LoadGlyph(face, lf, ch, true)) {
        const FT_Bitmap& bm = face->glyph->bitmap;
        g.advance = int((face->glyph->advance.x + 32) >> 6);
        g.left = face->glyph->bitmap_left;
        g.top = face->glyph->bitmap_top;
        g.width = int(bm.width);
        g.rows = int(bm.rows);
        g.ink.resize(size_t(g.width) * size_t(g.rows));
        for (int row = 0; row < g.rows; ++row) {
            const unsigned char* line = bm.buffer + row * bm.pitch;
            for (int col = 0; col < g.width; ++col)
                g.ink[size_t(row) * g.width + col] = bm.pixel_mode == FT_PIXEL_MODE_MONO
                                                         ? (line[col / 8] >> (7 - col % 8)) & 1
                                                         : line[col] >= 128;
        }
    }
    return e.glyphs.emplace(key, std::move(made)).first->second;
}

// Test face: advances by character class, ink a box.
int TestHeight(const LOGFONTW& lf)
{
    LONG h = lf.lfHeight == 0 ? 12 : (lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight);
    return std::max<int>(2, int(h));
}

int TestAdvance(const LOGFONTW& lf, char16_t ch)
{
    int h = TestHeight(lf);
    switch (ch) {
    case u' ':
    case u'i':
    case u'l':
    case u'j':
    case u'.':
    case u',':
    case u':':
    case u';':
    case u'!':
    case u'|':
    case u'\'': return std::max(1, h / 4);
    case u'm':
    case u'w':
    case u'M':
    case u'W': return std::max(1, h * 3 / 4);
    default: return std::max(1, h / 2);
    }
}

}  // namespace

Face::Face(const LOGFONTW& lf) : lf_(lf), test_(TestFace()) {}

bool Face::GetMetrics(Metrics* m) const
{
    const LOGFONTW& lf = lf_;
    if (test_) {
        int h = TestHeight(lf);
        m->height = h;
        m->ascent = h * 4 / 5;
        m->descent = h - m->ascent;
        m->internalLeading = 0;
        m->externalLeading = 0;
        m->aveCharWidth = std::max(1, h / 2);
        m->maxCharWidth = std::max(1, h * 3 / 4);
        m->underlinePos = 1;
        m->underlineThickness = 1;
        return true;
    }
    std::lock_guard<std::mutex> guard(E().lock);
    auto known = E().metrics.find(StyleKey(lf));
    if (known != E().metrics.end()) {
        *m = known->second;
        return true;
    }
    int ppem;
    FT_Face face = Prepare(lf, PrimaryFile(lf), &ppem);
    if (!face)
        return false;
    TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    TT_HoriHeader* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    double units = face->units_per_EM;
    int winA = os2 ? os2->usWinAscent : face->ascender;
    int winD = os2 ? os2->usWinDescent : -face->descender;
    double scale = ppem / units;
    if (lf.lfHeight > 0) {
        scale = double(lf.lfHeight) / (winA + winD);
        m->height = int(lf.lfHeight);
    } else {
        m->height = int(std::lround((winA + winD) * scale));
    }
    m->ascent = int(std::lround(winA * scale));
    m->descent = m->height - m->ascent;
    m->internalLeading = std::max(0, m->height - ppem);
    if (hhea) {
        double gap = hhea->Line_Gap - ((winA + winD) - (hhea->Ascender - hhea->Descender));
        m->externalLeading = std::max(0, int(std::lround(gap * scale)));
    }
    m->aveCharWidth = os2 ? int(std::lround(os2->xAvgCharWidth * scale)) : ppem / 2;
    m->maxCharWidth = int(std::lround((face->bbox.xMax - face->bbox.xMin) * scale));
    m->underlinePos = std::max(1, int(std::lround(-face->underline_position * scale)));
    m->underlineThickness = std::max(1, int(std::lround(face->underline_thickness * scale)));
    E().metrics[StyleKey(lf)] = *m;
    return true;
}

int Face::Advance(char16_t ch) const
{
    if (test_)
        return TestAdvance(lf_, ch);
    std::lock_guard<std::mutex> guard(E().lock);
    // Hinted advances are whole pixels.
    return CachedLocked(lf_, ch)->advance;
}

GlyphInfo Face::Glyph(char16_t ch) const
{
    GlyphInfo g;
    if (test_) {
        g.advance = TestAdvance(lf_, ch);
        g.left = 0;
        g.width = ch == u' ' ? 0 : std::max(1, g.advance - 1);
        return g;
    }
    std::lock_guard<std::mutex> guard(E().lock);
    const CachedGlyph& cached = *CachedLocked(lf_, ch);
    g.advance = cached.advance;
    g.left = cached.left;
    g.width = cached.width;
    return g;
}

namespace {

GlyphInk InkOf(GlyphPtr glyph)
{
    GlyphInk ink;
    ink.advance = glyph->advance;
    ink.left = glyph->left;
    ink.top = glyph->top;
    ink.width = glyph->width;
    ink.rows = glyph->rows;
    ink.bits = glyph->ink.data();
    ink.keep = std::move(glyph);
    return ink;
}

}  // namespace

GlyphInk Face::Ink(char16_t ch) const
{
    GlyphInk ink;
    if (test_) {
        // The test face's ink is a box from the ascent down to the baseline.
        ink.advance = TestAdvance(lf_, ch);
        if (ch == u' ')
            return ink;
        const int h = TestHeight(lf_);
        ink.top = h * 4 / 5;
        ink.rows = ink.top;
        ink.width = std::max(1, TestAdvance(lf_, ch) - 1);
        return ink;
    }
    std::lock_guard<std::mutex> guard(E().lock);
    return InkOf(CachedLocked(lf_, ch));
}

void Face::Advances(const char16_t* s, size_t n, int* out) const
{
    if (test_) {
        for (size_t i = 0; i < n; ++i)
            out[i] = TestAdvance(lf_, s[i]);
        return;
    }
    std::lock_guard<std::mutex> guard(E().lock);
    for (size_t i = 0; i < n; ++i)
        out[i] = CachedLocked(lf_, s[i])->advance;
}

void Face::Inks(const char16_t* s, size_t n, GlyphInk* out) const
{
    if (test_) {
        for (size_t i = 0; i < n; ++i)
            out[i] = Ink(s[i]);
        return;
    }
    std::lock_guard<std::mutex> guard(E().lock);
    for (size_t i = 0; i < n; ++i)
        out[i] = InkOf(CachedLocked(lf_, s[i]));
}

bool GetMetrics(const LOGFONTW& lf, Metrics* m)
{
    return Face(lf).GetMetrics(m);
}

}  // namespace platform::gdi::fonts
