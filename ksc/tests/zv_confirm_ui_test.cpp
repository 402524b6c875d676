/*
 * Checks that the soft-key table is filled in and that a filled rectangle stays inside the clip
 * held in a graphics context. No VM runs: the context is a plain struct on the stack, handed over
 * as an integer handle. A null table or a zero handle must be accepted without effect.
 */
#include "zv_confirm_ui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ZvSoftKeyInitCommandTable, LeftForTheFirstFourCodesRightForTheRest)
{
    std::vector<int32_t> table(ZV_SOFTKEY_COMMANDS, 0);
    ZvSoftKeyInitCommandTable(table.data());
    EXPECT_EQ(table, (std::vector<int32_t>{21, 21, 21, 21, 22, 22, 22}));
    ZvSoftKeyInitCommandTable(nullptr);
}

TEST(ZvGraphics, FillKeepsToTheClipSetOnTheContext)
{
    std::vector<uint16_t> pixels(6 * 4, 0);
    RasterSurface surface = {pixels.data(), 6, 4, RASTER_ALPHA_OPAQUE, 1, nullptr};
    ZvGraphics record = {};
    record.surface = &surface;
    const int graphics = static_cast<int>(reinterpret_cast<intptr_t>(&record));

    // The four values are x, y, width and height: columns 1 to 3 and rows 1 to 2, the block of "#"
    // in the grid below.
    const int32_t clip[4] = {1, 1, 3, 2};
    ZvGraphicsSetClip(graphics, clip);
    EXPECT_EQ(ZvGraphicsSetColor(graphics, 0xFFFFFF), 0xFFFF);
    EXPECT_EQ(record.rgb, 0xFFFFFFu);
    const int32_t whole[4] = {0, 0, 6, 4};
    ZvGraphicsFillRect(graphics, whole);

    std::string grid;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x)
            grid += pixels[y * 6 + x] == 0xFFFF ? '#' : '.';
        grid += '\n';
    }
    EXPECT_EQ(grid,
              "......\n"
              ".###..\n"
              ".###..\n"
              "......\n");
    EXPECT_EQ(record.clipX, 1);
    EXPECT_EQ(record.clipHeight, 2);

    // No context: nothing happens.
    ZvGraphicsSetClip(0, clip);
    EXPECT_EQ(ZvGraphicsSetColor(0, 0xFF), 0);
    ZvGraphicsFillRect(0, whole);
}

}  // namespace
