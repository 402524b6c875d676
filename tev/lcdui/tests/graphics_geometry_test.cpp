/*
 * Pins down the integer geometry behind the Graphics methods: clipping, anchors, arc angles, array
 * ranges for drawRGB and placement of a transformed region. The helpers are called directly with
 * numbers, so no VM or screen is needed and a failure points at the arithmetic. Each test walks a
 * table of cases; many sit on a boundary or would overflow 32-bit arithmetic. Results that come
 * back through pointers go into local variables, one set per case.
 */
#include "graphics_geometry.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(GraphicsGeometry, ClipWithinUpperClipAndSurface)
{
    struct Case {
        GraphicsRect r, upper;
        GraphicsRect expected;
    };
    // Cutting the left side also shortens the width: -10 + 50 leaves 40. A clip wholly outside the
    // upper clip collapses to size 0 at the upper clip's corner. INT_MAX - 5 + 100 would wrap to a
    // negative right edge in 32 bits.
    const Case cases[] = {
        {{10, 10, 50, 50}, {0, 0, 240, 320}, {10, 10, 50, 50}},
        {{-10, -10, 50, 50}, {0, 0, 240, 320}, {0, 0, 40, 40}},
        {{200, 300, 100, 100}, {0, 0, 1000, 1000}, {200, 300, 40, 20}},  // the surface limits the upper clip
        {{10, 10, 50, 50}, {20, 30, 10, 10}, {20, 30, 10, 10}},
        {{100, 100, 5, 5}, {20, 30, 10, 10}, {20, 30, 0, 0}},         // outside the upper clip
        {{10, 10, 50, 50}, {300, 0, 10, 10}, {0, 0, 0, 0}},           // upper clip off the surface
        {{10, 10, 0, 0}, {0, 0, 240, 320}, {10, 10, 0, 0}},           // an empty clip stays where it is
        {{INT_MAX - 5, 0, 100, 10}, {0, 0, 240, 320}, {0, 0, 0, 0}},  // no wrap-around to the left
    };
    for (const Case& c : cases) {
        // Both rectangles are passed by pointer, so copies keep the case's own values intact for
        // the message.
        GraphicsRect r = c.r, upper = c.upper;
        Graphics_clipRectToBounds(&r, &upper, 240, 320);
        EXPECT_EQ(r, c.expected) << c.r.x << "," << c.r.y << " in " << c.upper.x << "," << c.upper.y;
    }
}

TEST(GraphicsGeometry, ClipRectAgainstTheCurrentClip)
{
    const GraphicsRect clip = {10, 10, 20, 20};
    struct Case {
        int32_t x, y, w, h;
        GraphicsRect expected;
    };
    // The clip covers 10 up to, but not including, 30. A rectangle starting at 30 keeps its
    // position with width 0, while one starting at 31 is reset to zeros.
    const Case cases[] = {
        {15, 15, 5, 5, {15, 15, 5, 5}},  {0, 0, 100, 100, {10, 10, 20, 20}},
        {30, 12, 10, 5, {30, 12, 0, 5}},  // touches the right edge: width 0 there
        {31, 12, 10, 5, {0, 0, 0, 0}},    // wholly right
        {0, 0, 5, 5, {0, 0, 0, 0}},       // wholly above and left
        {15, 15, -1, 5, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Graphics_clipRectWithin(clip, c.x, c.y, c.w, c.h), c.expected) << c.x << "," << c.y;
}

// Text accepts BASELINE but not VCENTER, and images the reverse; 0 stands for top left in both.
// copyArea has no refusal: a missing or doubled part falls back to TOP or LEFT on its own axis, so
// TOP | BOTTOM | RIGHT keeps RIGHT. An unknown bit drops both parts, as the bit 31 case shows.
TEST(GraphicsGeometry, AnchorsForTextImagesAndCopyArea)
{
    struct Case {
        int32_t anchor;
        bool text, image;
        int32_t copyArea;
    };
    const int32_t kTopLeft = GRAPHICS_TOP | GRAPHICS_LEFT;
    const Case cases[] = {
        {0, true, true, kTopLeft},
        {GRAPHICS_TOP | GRAPHICS_LEFT, true, true, kTopLeft},
        {GRAPHICS_BASELINE | GRAPHICS_HCENTER, true, false, GRAPHICS_TOP | GRAPHICS_HCENTER},
        {GRAPHICS_BASELINE | GRAPHICS_LEFT, true, false, kTopLeft},
        {GRAPHICS_VCENTER | GRAPHICS_LEFT, false, true, GRAPHICS_VCENTER | GRAPHICS_LEFT},
        {GRAPHICS_BOTTOM | GRAPHICS_RIGHT, true, true, GRAPHICS_BOTTOM | GRAPHICS_RIGHT},
        {GRAPHICS_TOP, false, false, kTopLeft},                                   // no horizontal part
        {GRAPHICS_LEFT | GRAPHICS_RIGHT | GRAPHICS_TOP, false, false, kTopLeft},  // two horizontal parts
        {GRAPHICS_TOP | GRAPHICS_BOTTOM | GRAPHICS_RIGHT, false, false, GRAPHICS_TOP | GRAPHICS_RIGHT},
        {128 | GRAPHICS_TOP | GRAPHICS_LEFT, false, false, kTopLeft},
        {INT_MIN | GRAPHICS_BOTTOM | GRAPHICS_RIGHT, false, false, kTopLeft},  // bit 31
        {-1, false, false, kTopLeft},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Graphics_isTextAnchor(c.anchor), c.text) << c.anchor;
        EXPECT_EQ(Graphics_isImageAnchor(c.anchor), c.image) << c.anchor;
        EXPECT_EQ(Graphics_copyAreaAnchor(c.anchor), c.copyArea) << c.anchor;
    }

    int32_t dx = 0, dy = 0;
    Graphics_anchorOffsets(GRAPHICS_HCENTER | GRAPHICS_VCENTER, 7, 5, &dx, &dy);
    // Halves are rounded toward zero: 7 / 2 gives 3 and 5 / 2 gives 2.
    EXPECT_EQ(dx, -3);
    EXPECT_EQ(dy, -2);
    Graphics_anchorOffsets(GRAPHICS_RIGHT | GRAPHICS_BOTTOM, 7, 5, &dx, &dy);
    EXPECT_EQ(dx, -7);
    EXPECT_EQ(dy, -5);
    // dx and dy still hold -7 and -5 here, so this also shows that the outputs are assigned, not
    // added to.
    Graphics_anchorOffsets(0, 7, 5, &dx, &dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
}

TEST(GraphicsGeometry, ArcAngles)
{
    struct Case {
        int32_t start, arc, from, to;
    };
    // A negative sweep is turned round: 10 with -20 runs from -10, which becomes 350, to 10. `to`
    // may thus be smaller than `from` when the arc crosses 0. A full turn in either direction
    // gives 0 to 360 whatever the start.
    const Case cases[] = {
        {350, 20, 350, 10}, {10, -20, 350, 10}, {0, 90, 0, 90},      {90, -90, 0, 90},
        {0, 360, 0, 360},   {45, -360, 0, 360}, {-90, 45, 270, 315}, {720, 359, 0, 359},
    };
    for (const Case& c : cases) {
        // No case expects -1, so an output left unwritten fails.
        int32_t from = -1, to = -1;
        Graphics_normalizeArcAngles(c.start, c.arc, &from, &to);
        EXPECT_EQ(from, c.from) << c.start << " " << c.arc;
        EXPECT_EQ(to, c.to) << c.start << " " << c.arc;
    }
}

TEST(GraphicsGeometry, DrawRgbReadsOnlyInsideTheArray)
{
    struct Case {
        int32_t offset, scan, w, h, length;
        bool valid;
    };
    // The first case ends at element 2 * 4 + 3 = 11, the last of 12. A negative scan moves the
    // lowest row start instead, so both ends of the range need checking. Scan 0 with 100 rows
    // still reads just elements 0 to 3.
    const Case cases[] = {
        {0, 4, 4, 3, 12, true},        {0, 4, 4, 3, 11, false},  // the last row runs past the end
        {8, -4, 4, 3, 12, true},                                 // rows go up: 8, 4, 0
        {4, -4, 4, 3, 12, false},                                // the last row would start at -4
        {8, -4, 5, 1, 12, false},                                // one row of 5 from 8 ends past 11
        {-1, 4, 1, 1, 12, false},      {12, 4, 1, 1, 12, false},
        {0, 0, 4, 100, 4, true},        // scan 0: every row is the same
        {0, 1 << 30, 1, 5, 12, false},  // the span overflows 32 bits
        {0, INT_MIN, 1, 2, 12, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Graphics_rgbRangeIsValid(c.offset, c.scan, c.w, c.h, c.length), c.valid)
            << c.offset << " " << c.scan << " " << c.w << "x" << c.h;
}

TEST(GraphicsGeometry, RegionPositionPutsTheRegionAtTheDestination)
{
    // A 10 x 6 image, region (2, 1, 3, 2) drawn at (50, 40).
    struct Case {
        int32_t transform, px, py;
    };
    // The result is where the whole transformed image goes so that its region lands on (50, 40).
    // Unchanged, that is 50 - 2 and 40 - 1. Mirrored left to right, the region lies 10 - 2 - 3 = 5
    // from the left edge, hence 45. From transform 4 on the axes swap, so transform 4 gives 50 - 1
    // and 40 - 2.
    const Case cases[] = {{0, 48, 39}, {1, 48, 37}, {2, 45, 39}, {3, 45, 37},
                          {4, 49, 38}, {5, 47, 38}, {6, 49, 35}, {7, 47, 35}};
    for (const Case& c : cases) {
        int32_t px = 0, py = 0;
        Graphics_regionPosition(c.transform, 50, 40, 2, 1, 3, 2, 10, 6, &px, &py);
        EXPECT_EQ(px, c.px) << c.transform;
        EXPECT_EQ(py, c.py) << c.transform;
    }
}

}  // namespace
