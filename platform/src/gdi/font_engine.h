// The font engine behind GDI text: FreeType over the Tahoma-metric TrueType
// files (regular and bold; oblique and underline synthesised), rendered
// monochrome, with metrics mapped to GDI's. A device profile may select the
// fixed-metrics test face (font.test_face=1), whose advances depend only on
// the character class, for tests of layout rather than glyph shapes; a
// change another process makes to it is seen within a second.
#pragma once

#include <wingdi.h>

#include <cstdint>
#include <memory>
#include <string>

namespace platform::gdi::fonts {

struct Metrics {
    int height = 0;
    int ascent = 0;
    int descent = 0;
    int internalLeading = 0;
    int externalLeading = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
    int underlinePos = 0;  // pixels below the baseline
    int underlineThickness = 1;
};

struct GlyphInfo {
    int advance = 0;
    int left = 0;   // A: ink start relative to the pen
    int width = 0;  // B: ink width
};

// The ink of one glyph: rows x width bytes, 1 where it has ink, or no bits
// when the whole box is ink. It stays valid while the value is held.
struct GlyphInk {
    int left = 0;  // ink start relative to the pen
    int top = 0;   // ink rows above the baseline
    int width = 0;
    int rows = 0;
    int advance = 0;  // the pen's move after the glyph
    const uint8_t* bits = nullptr;
    std::shared_ptr<const void> keep;
};

// A font as one text call uses it: which face the device selects is read
// from its profile once, here, not for every glyph of the text. Safe to use
// from any thread.
class Face {
public:
    explicit Face(const LOGFONTW& lf);
    bool GetMetrics(Metrics* m) const;
    int Advance(char16_t ch) const;
    GlyphInfo Glyph(char16_t ch) const;
    GlyphInk Ink(char16_t ch) const;
    // The same for n characters at once, under one hold of the engine.
    void Advances(const char16_t* s, size_t n, int* out) const;
    void Inks(const char16_t* s, size_t n, GlyphInk* out) const;

private:
    LOGFONTW lf_;
    bool test_;
};

bool GetMetrics(const LOGFONTW& lf, Metrics* m);

}  // namespace platform::gdi::fonts
