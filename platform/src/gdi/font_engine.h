// The font engine behind GDI text: FreeType over the Tahoma-metric TrueType
// files (regular and bold; oblique and underline synthesised), rendered
// monochrome, with metrics mapped to GDI's. A device profile may select the
// fixed-metrics test face (font.test_face=1), whose advances depend only on
// the character class, for tests of layout rather than glyph shapes.
#pragma once

#include <wingdi.h>

#include <cstdint>
#include <functional>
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

// All functions are safe to call from any thread.
bool GetMetrics(const LOGFONTW& lf, Metrics* m);
int Advance(const LOGFONTW& lf, char16_t ch);
GlyphInfo Glyph(const LOGFONTW& lf, char16_t ch);
// Calls plot(x, y) for every ink pixel of ch with its pen at (penX,
// baseline), in surface coordinates.
void Render(const LOGFONTW& lf, char16_t ch, int penX, int baseline, const std::function<void(int, int)>& plot);

// Host file of the face used for lf (empty for the test face).
std::string FaceFile(const LOGFONTW& lf);

}  // namespace platform::gdi::fonts
