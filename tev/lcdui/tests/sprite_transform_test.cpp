/*
 * Checks the arithmetic that turns a sprite frame's collision rectangle, reference pixel and size
 * into those of each of the eight transforms. One small frame with unequal sides serves all tests,
 * so that a swapped axis changes the result.
 */
#include "sprite_transform.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int32_t> Values(const SpriteTransformed& t)
{
    return {t.collisionX, t.collisionY, t.collisionWidth, t.collisionHeight, t.refX, t.refY, t.width, t.height};
}

// A 16 x 8 frame, collision rectangle (1, 2, 5, 3), reference pixel (2, 3).
const SpriteFrame kFrame = {16, 8, 1, 2, 5, 3, 2, 3};

// Mirroring in x puts the rectangle at 16 - 1 - 5 = 10 but the reference pixel at 16 - 1 - 2 = 13,
// as a pixel is 1 wide. Transforms 4 to 7 swap the axes: for 5 the rectangle's x is 8 - 2 - 3 = 3
// and its y is 1.
TEST(SpriteTransform, EachTransformOfA16By8Frame)
{
    struct Case {
        int transform;
        int code;
        std::vector<int32_t> expected;  // collision x, y, w, h, reference x, y, layer w, h
    };
    const Case cases[] = {
        {0, 0, {1, 2, 5, 3, 2, 3, 16, 8}},   {1, 6, {1, 3, 5, 3, 2, 4, 16, 8}},
        {2, 4, {10, 2, 5, 3, 13, 3, 16, 8}}, {3, 2, {10, 3, 5, 3, 13, 4, 16, 8}},
        {4, 7, {2, 1, 3, 5, 3, 2, 8, 16}},   {5, 1, {3, 1, 3, 5, 4, 2, 8, 16}},
        {6, 3, {2, 10, 3, 5, 3, 13, 8, 16}}, {7, 5, {3, 10, 3, 5, 4, 13, 8, 16}},
    };
    for (const Case& c : cases) {
        SpriteTransformed t{};
        ASSERT_TRUE(Sprite_transformFrame(c.transform, kFrame, &t));
        EXPECT_EQ(Values(t), c.expected) << c.transform;
        EXPECT_EQ(Sprite_layerTransformCode(c.transform), c.code);
    }
}

TEST(SpriteTransform, TheReferencePixelStaysWhereItIsOnTheScreen)
{
    // Reference position (100, 100) under TRANS_NONE: the layer at (98, 97).
    int32_t ox = 0, oy = 0, rx = 0, ry = 0;
    Sprite_transformedRefPixel(0, kFrame, &ox, &oy);
    int32_t x = 100 - ox, y = 100 - oy;
    Sprite_transformedRefPixel(5, kFrame, &rx, &ry);  // TRANS_ROT90
    EXPECT_EQ(rx, 4);
    EXPECT_EQ(ry, 2);
    // The layer moves by the difference of the two offsets: 98 + 2 - 4 = 96 and 97 + 3 - 2 = 98.
    x += ox - rx;
    y += oy - ry;
    EXPECT_EQ(x, 96);
    EXPECT_EQ(y, 98);
    EXPECT_EQ(x + rx, 100);
    EXPECT_EQ(y + ry, 100);
}

TEST(SpriteTransform, TransformsOutsideTheEightAreRefused)
{
    SpriteTransformed t{};
    // A marker to show that a refused transform leaves the output alone; the reference pixel
    // function instead writes 0, 0.
    t.width = 77;
    for (int transform : {-1, 8}) {
        EXPECT_FALSE(Sprite_transformFrame(transform, kFrame, &t));
        EXPECT_EQ(t.width, 77);
        EXPECT_EQ(Sprite_layerTransformCode(transform), -1);
        int32_t rx = 5, ry = 5;
        Sprite_transformedRefPixel(transform, kFrame, &rx, &ry);
        EXPECT_EQ(rx, 0);
        EXPECT_EQ(ry, 0);
    }
}

}  // namespace
