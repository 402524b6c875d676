#include "glyph_compiler.h"

#include "km_service.h"
#include "mx_sections.h"
#include "zv_device_services.h"
#include "zv_font.h"
#include "zv_graphics.h"
#include "zv_image.h"

#include <algorithm>
#include <cstring>
#include <new>

const char16_t kGlyphCompilerOrder[GLYPH_CHAR_COUNT] = {
    u' ', u'e', u't',  u'o', u'a', u'h', u'n', u'i', u's',  u'r', u'l', u'd', u'u', u'w', u'g',
    u',', u'f', u'y',  u'c', u'b', u'm', u'p', u'k', u'\'', u'v', u'A', u'.', u'I', u'-', u'`',
    u'!', u'T', u'\n', u'R', u'D', u';', u'O', u'E', u':',  u'W', u'?', u')', u'(', u'S', u'N',
    u'H', u'L', u'j',  u'Y', u'V', u'U', u'M', u'C', u'P',  u'K', u'G', u'F', u'x', u'"', u'q',
    u'Z', u'B', u'z',  u'0', u'1', u'2', u'3', u'4', u'5',  u'6', u'7', u'8', u'9'};

namespace {

constexpr int kAreaWords = GLYPH_CODE_AREA_BYTES / 4;
constexpr int kRowBytes = GLYPH_FRAME_WIDTH * 2;

// A glyph's plan: what its words do, worked out once when it is added, as
// runs of adjacent pixels, each entry (pixel offset from the glyph's top
// left << 8 | pixel count). Painting by the plan costs one loop per run
// instead of one decoded word per pixel. A plan stands only for the words it
// was made from: the words as made are kept beside the area, and the plan is
// used only while the glyph's words in the area still equal them; otherwise
// the executor carries out the words as they stand (and refuses them when
// they are corrupt).
struct GlyphPlan {
    int32_t first;  // index of the glyph's first entry in plan
    int32_t runs;
    int32_t words;  // the glyph's words, its return included
    int32_t low;    // pixel offset of its first store
    int32_t high;   // pixel offset after its last store
};

struct GlyphArea {
    uint32_t code[kAreaWords];
    uint32_t made[kAreaWords];        // the words as the encoder made them
    uint32_t plan[kAreaWords];        // runs: a glyph has at most one per store word
    int32_t start[GLYPH_CHAR_LIMIT];  // word index + 1 of a glyph's code; 0 = none
    int32_t advance[GLYPH_CHAR_LIMIT];
    GlyphPlan plans[GLYPH_CHAR_LIMIT];
    int32_t planUsed;
    int32_t glyphHeight;
    int32_t hasRun;
    int32_t usedWords;
    int32_t areaBytesLimit;  // 0: the whole area
};

MX_VMBSS(GlyphArea, g_glyphs);

int AreaWords()
{
    int limit = g_glyphs.areaBytesLimit;
    return limit > 0 && limit < GLYPH_CODE_AREA_BYTES ? limit / 4 : kAreaWords;
}

// Appends words while room is left; an instruction that would land on the
// last word of the room fails the whole glyph.
class Emitter {
public:
    Emitter(uint32_t* out, int spaceBytes) : next_(out), left_(spaceBytes > 0 ? spaceBytes / 4 : 0) {}

    void Put(uint32_t word)
    {
        // left_ counts the words from next_ to the end of the room; the
        // last of them is never written.
        if (!next_ || left_ <= 1) {
            next_ = nullptr;
            return;
        }
        *next_++ = word;
        --left_;
    }
    void Add(int bytes)
    {
        while (bytes > 0) {
            int n = bytes > GLYPH_ADD_LIMIT ? GLYPH_ADD_LIMIT : bytes;
            Put(GLYPH_ARM_ADD_R0 | static_cast<uint32_t>(n));
            bytes -= n;
        }
    }
    void Store(int step)
    {
        uint32_t d = static_cast<uint32_t>(step);
        Put(GLYPH_ARM_STRH_R1_POST | (d >> 4) << 8 | (d & 15));
    }
    uint32_t* End() const { return next_; }

private:
    uint32_t* next_;
    int left_;
};

// Works out the runs of the glyph's words code[from .. to) (as the encoder
// made them: stores and adds ending in the return) and keeps the words.
void MakePlan(char16_t character, int from, int to)
{
    GlyphPlan& plan = g_glyphs.plans[character];
    plan = GlyphPlan{g_glyphs.planUsed, 0, to - from, 0, 0};
    int offset = 0;  // r0, in bytes from the glyph's top left
    bool any = false;
    for (int i = from; i < to; ++i) {
        const uint32_t word = g_glyphs.code[i];
        g_glyphs.made[i] = word;
        if ((word & 0xFFFFF0F0u) == GLYPH_ARM_STRH_R1_POST) {
            const int pixel = offset / 2;
            uint32_t& last = g_glyphs.plan[plan.first + plan.runs - (plan.runs ? 1 : 0)];
            if (any && pixel == plan.high && (last & 0xFFu) < 0xFFu) {
                ++last;
            } else {
                g_glyphs.plan[plan.first + plan.runs++] = static_cast<uint32_t>(pixel) << 8 | 1u;
                if (!any)
                    plan.low = pixel;
            }
            any = true;
            plan.high = pixel + 1;
            offset += static_cast<int>(((word >> 4) & 0xF0u) | (word & 15u));
        } else if ((word & 0xFFFFFF00u) == GLYPH_ARM_ADD_R0) {
            offset += static_cast<int>(word & 0xFFu);
        }
    }
    g_glyphs.planUsed += plan.runs;
}

// Whether the glyph's words are still those its plan was made from.
bool PlanHolds(const GlyphPlan& plan, int first)
{
    // A plain loop, four words a step: a library compare's vector code is
    // slow where the processor is emulated.
    const uint32_t* code = g_glyphs.code + first;
    const uint32_t* made = g_glyphs.made + first;
    int n = plan.words;
    uint32_t differ = 0;
    for (; n >= 4; n -= 4, code += 4, made += 4)
        differ |= (code[0] ^ made[0]) | (code[1] ^ made[1]) | (code[2] ^ made[2]) | (code[3] ^ made[3]);
    for (; n > 0; --n)
        differ |= *code++ ^ *made++;
    return differ == 0;
}

}  // namespace

uint32_t* GlyphCompiler_encodeGlyph(const uint32_t* pixels, int width, int height, uint32_t* out, int spaceBytes)
{
    Emitter emit(out, spaceBytes);
    bool any = false;
    int previous = 0;  // byte offset of the previous lit pixel from the glyph's top left
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            if ((pixels[row * width + column] & 0xFFFFFFu) == 0)
                continue;
            int offset = row * kRowBytes + column * 2;
            if (!any) {
                emit.Add(offset);
                any = true;
            } else {
                int distance = offset - previous;
                if (distance < 256) {
                    emit.Store(distance);
                } else {
                    emit.Store(0);
                    emit.Add(distance);
                }
            }
            previous = offset;
        }
    }
    if (any)
        emit.Store(0);
    emit.Put(GLYPH_ARM_BX_LR);
    return emit.End();
}

bool GlyphCompiler_execute(const uint32_t* code, const uint32_t* codeEnd, uint16_t* destination, uint16_t colour,
                           const GlyphFrame& frame)
{
    if (!code)
        return false;
    // r0 is kept as an address: it may pass the frame's ends between stores.
    // One unsigned compare of its distance from the frame's start tells
    // whether a store lands inside (an address below the start wraps to a
    // large distance).
    uintptr_t r0 = reinterpret_cast<uintptr_t>(destination);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(frame.begin);
    const uintptr_t end = reinterpret_cast<uintptr_t>(frame.end);
    const uintptr_t size = end - begin;
    const uintptr_t limit = size >= 2 ? size - 1 : 0;  // at < limit: at + 2 <= size
    // Stores come first: they are most of every glyph's words.
    for (const uint32_t* pc = code; pc < codeEnd; ++pc) {
        const uint32_t word = *pc;
        if ((word & 0xFFFFF0F0u) == GLYPH_ARM_STRH_R1_POST) {
            const uintptr_t at = r0 - begin;
            if (at < limit)
                frame.begin[at / 2] = colour;
            r0 += ((word >> 4) & 0xF0u) | (word & 15u);
        } else if ((word & 0xFFFFFF00u) == GLYPH_ARM_ADD_R0) {
            r0 += word & 0xFFu;
        } else {
            return word == GLYPH_ARM_BX_LR;
        }
    }
    return false;
}

void GlyphCompiler_begin(int glyphHeight)
{
    for (int i = 0; i < GLYPH_CHAR_LIMIT; ++i) {
        g_glyphs.start[i] = 0;
        g_glyphs.advance[i] = 0;
    }
    g_glyphs.usedWords = 0;
    g_glyphs.planUsed = 0;
    g_glyphs.glyphHeight = glyphHeight;
    g_glyphs.hasRun = 1;
}

bool GlyphCompiler_addGlyph(char16_t character, const uint32_t* pixels, int width, int height, int advance)
{
    int used = g_glyphs.usedWords;
    uint32_t* start = g_glyphs.code + used;
    uint32_t* end = GlyphCompiler_encodeGlyph(pixels, width, height, start, (AreaWords() - used) * 4);
    if (!end)
        return false;
    if (character >= 10 && character < GLYPH_CHAR_LIMIT) {
        g_glyphs.start[character] = used + 1;
        g_glyphs.advance[character] = advance;
        g_glyphs.usedWords = static_cast<int32_t>(end - g_glyphs.code);
        MakePlan(character, used, g_glyphs.usedWords);
    }
    return true;
}

void GlyphCompiler_finish()
{
    ZvSysFlushInstructionCache(g_glyphs.code, GLYPH_CODE_AREA_BYTES);
}

bool GlyphCompiler_hasRun()
{
    return g_glyphs.hasRun != 0;
}

int GlyphCompiler_glyphHeight()
{
    return g_glyphs.glyphHeight;
}

const uint32_t* GlyphCompiler_code(char16_t character)
{
    if (character >= GLYPH_CHAR_LIMIT || g_glyphs.start[character] == 0)
        return nullptr;
    return g_glyphs.code + g_glyphs.start[character] - 1;
}

int GlyphCompiler_advance(char16_t character)
{
    return character < GLYPH_CHAR_LIMIT ? g_glyphs.advance[character] : 0;
}

int GlyphCompiler_usedBytes()
{
    return g_glyphs.usedWords * 4;
}

bool GlyphCompiler_paint(const char16_t* chars, int count, uint16_t* dest, uint16_t colour, const GlyphFrame& frame)
{
    const uint32_t* areaEnd = g_glyphs.code + g_glyphs.usedWords;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(frame.begin);
    const uintptr_t end = reinterpret_cast<uintptr_t>(frame.end);
    // Glyphs whose words were found unchanged in this call: a glyph met again
    // is not compared again.
    const uint32_t pair = uint32_t(colour) * 0x10001u;
    uint32_t checked[(GLYPH_CHAR_LIMIT + 31) / 32] = {};
    for (int i = 0; i < count; ++i) {
        const char16_t ch = chars[i];
        if (ch >= GLYPH_CHAR_LIMIT || g_glyphs.start[ch] == 0)
            return false;
        const int first = g_glyphs.start[ch] - 1;
        const GlyphPlan& plan = g_glyphs.plans[ch];
        const uint32_t bit = 1u << (ch & 31);
        bool usePlan = (checked[ch >> 5] & bit) != 0;
        if (!usePlan && PlanHolds(plan, first)) {
            checked[ch >> 5] |= bit;
            usePlan = true;
        }
        // The plan drops no store, so it serves only a glyph wholly inside
        // the frame.
        const uintptr_t low = reinterpret_cast<uintptr_t>(dest) + uintptr_t(plan.low) * 2;
        const uintptr_t high = reinterpret_cast<uintptr_t>(dest) + uintptr_t(plan.high) * 2;
        if (usePlan && low >= begin && high <= end && low <= high) {
            const uint32_t* run = g_glyphs.plan + plan.first;
            for (int r = plan.runs; r > 0; --r, ++run) {
                uint16_t* at = dest + (*run >> 8);
                uint32_t n = *run & 0xFFu;
                if (n & 1u)
                    *at++ = colour;
                for (n >>= 1; n > 0; --n, at += 2)
                    std::memcpy(at, &pair, 4);
            }
        } else if (!GlyphCompiler_execute(g_glyphs.code + first, areaEnd, dest, colour, frame)) {
            return false;
        }
        dest += g_glyphs.advance[ch];
    }
    return true;
}

bool GlyphCompiler_contextQualifies(const GlyphDraw& draw)
{
    return draw.fontStyle == 0 && draw.fontHeight == draw.defaultFontHeight && draw.clipX == 0 &&
           (draw.clipY == 0 || draw.clipWidth == GLYPH_FRAME_WIDTH) && draw.surfaceWidth == GLYPH_FRAME_WIDTH;
}

bool GlyphCompiler_textQualifies(const GlyphDraw& draw, const char16_t* chars, int32_t count, int32_t x, int32_t y,
                                 int32_t width)
{
    for (int32_t i = 0; i < count; ++i)
        if (!GlyphCompiler_code(chars[i]))
            return false;
    const int64_t right = int64_t(x) + width, bottom = int64_t(y) + g_glyphs.glyphHeight;
    const bool insideClip = x >= 0 && right < int64_t(draw.clipX) + draw.clipWidth && y >= draw.clipY &&
                            bottom < int64_t(draw.clipY) + draw.clipHeight;
    const bool insideSurface = y >= 0 && bottom <= draw.surfaceHeight;
    return insideClip && insideSurface;
}

void GlyphCompiler_setAreaBytesForTest(int bytes)
{
    g_glyphs.areaBytesLimit = bytes;
}

bool GlyphCompiler_compileGlyph(int offscreen, int context, int cellWidth, int height, uint32_t* pixels,
                                char16_t character, int advance)
{
    const int32_t cell[4] = {0, 0, cellWidth, height};
    ZvGraphicsSetColor(context, 0);
    ZvGraphicsFillRect(context, cell);
    ZvGraphicsSetColor(context, 0xFFFFFFFFu);
    const WCHAR ch = character;
    ZvGraphicsDrawString(context, &ch, 1, 0, 0);
    ZvOffScreenGetARGB(offscreen, pixels, cellWidth * height, cellWidth, cell);
    return GlyphCompiler_addGlyph(character, pixels, cellWidth, height, advance);
}

void GlyphCompiler_compileFont(ZvFont* font)
{
    const int height = ZvFontGetHeight(font);
    GlyphCompiler_begin(height);
    int cellWidth = 4;
    for (char16_t ch : kGlyphCompilerOrder)
        cellWidth = std::max(cellWidth, ZvFontGetCharWidth(font, ch));
    const int offscreen = height > 0 ? ZvOffScreenCreate(cellWidth, height) : -1;
    const int context = offscreen != -1 ? ZvGraphicsCreate(offscreen) : -1;
    auto* pixels = context != -1 ? new (std::nothrow) uint32_t[size_t(cellWidth) * height] : nullptr;
    if (pixels) {
        ZvGraphicsSetFont(context, font);
        for (char16_t ch : kGlyphCompilerOrder)
            if (!GlyphCompiler_compileGlyph(offscreen, context, cellWidth, height, pixels, ch,
                                            ZvFontGetCharWidth(font, ch)))
                break;
    }
    delete[] pixels;
    if (context != -1)
        KmMemFreePointer(reinterpret_cast<void*>(static_cast<intptr_t>(context)));
    if (offscreen != -1)
        ZvOffScreenDestroy(offscreen);
    GlyphCompiler_finish();
}
