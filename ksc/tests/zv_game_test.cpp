/*
 * Drives sprites and tiled layers through integer handles and numbered commands, then compares
 * their fields, painted pixels and collision answers with small models worked out in the tests.
 * The fixture's helpers create images and layers, remember the handles and release them after the
 * test. Painting goes either straight to a canvas with a given clip or through a graphics context
 * onto an offscreen surface, and is read back as 16-bit pixels or rows of colour letters. Some
 * tests use a handle as the address of its record, to read fields or change an image's alpha plane
 * directly.
 */
#include "zv_game.h"

#include "km_service.h"
#include "raster_test_util.h"
#include "services_kit_fixture.h"
#include "zv_graphics.h"
#include "zv_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Opaque ARGB words whose channels are 0 or 0xFF, so they become 16-bit 5-6-5 pixels without
// rounding and Letter can match them exactly: Y turns into 0xFFE0.
constexpr uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF, Y = 0xFFFFFF00, C = 0xFF00FFFF;

// The transform table: where frame pixel (x, y) of a W x H frame lands.
void Model(int code, int w, int h, int x, int y, int* tx, int* ty)
{
    // The code must be 0 to 7. Odd codes swap the axes, so a w x h frame fills h x w: with w = 3,
    // h = 2 and code 1, pixel (2, 0) lands at (1, 2).
    const int table[8][2] = {{x, y},         {h - 1 - y, x},         {w - 1 - x, h - 1 - y}, {y, w - 1 - x},
                             {w - 1 - x, y}, {h - 1 - y, w - 1 - x}, {x, h - 1 - y},         {y, x}};
    *tx = table[code][0];
    *ty = table[code][1];
}

// A blended or otherwise unexpected colour gives '?', which fails a comparison instead of passing
// for a similar colour. Painted black and untouched canvas are both 0 and look the same here.
char Letter(uint16_t p)
{
    switch (p) {
    case 0: return '.';
    case 0xF800: return 'R';
    case 0x07E0: return 'G';
    case 0x001F: return 'B';
    case 0xFFFF: return 'W';
    case 0xFFE0: return 'Y';
    case 0x07FF: return 'C';
    default: return '?';
    }
}

// Rows run from top to bottom, so a pixel is found as [y][x] and a failed comparison prints as a
// picture.
std::vector<std::string> Letters(ksc_test::Canvas& canvas)
{
    std::vector<std::string> rows;
    const RasterSurface* s = canvas.Surface();
    for (int y = 0; y < s->height; ++y) {
        std::string row;
        for (int x = 0; x < s->width; ++x)
            row += Letter(canvas.At(x, y));
        rows.push_back(row);
    }
    return rows;
}

// Handles made by Image, Sprite and Tiled belong to the fixture; a test that destroyed one itself
// would have it destroyed again in TearDown.
class GameLayers : public ServicesKit {
protected:
    void TearDown() override
    {
        // Layers go before the images they were created with, and the base fixture goes last, so
        // the destroy calls run while it is still set up.
        for (auto [kind, layer] : layers_)
            ZvGameLayerDestroy(kind, layer);
        for (int image : images_)
            ZvImageDestroy(image);
        ServicesKit::TearDown();
    }
    // With processAlpha 0 the alpha byte is ignored, so 0x00FF0000 paints as solid red; with the
    // default of 1 the same pixel is clear.
    int Image(int width, int height, const std::vector<uint32_t>& argb, int processAlpha = 1)
    {
        int error = 0;
        int image = ZvImageCreateFromARGB(argb.data(), width, height, processAlpha, &error);
        // ASSERT cannot be used in a function that returns a value, so a failed creation is
        // reported here and the test carries on.
        EXPECT_NE(image, -1);
        images_.push_back(image);
        return image;
    }
    int Sprite(int image, int frameWidth, int frameHeight, int opaque = 0)
    {
        // A sprite has no grid of cells, so the last two slots are 0.
        const int params[6] = {image, opaque, frameWidth, frameHeight, 0, 0};
        int layer = ZvGameLayerCreate(ZV_GAME_SPRITE, params);
        EXPECT_NE(layer, -1);
        layers_.push_back({ZV_GAME_SPRITE, layer});
        return layer;
    }
    int Tiled(int image, int cellWidth, int cellHeight, int columns, int rows, int opaque = 0)
    {
        // The slots are those of a sprite with the grid size at the end. Cells read 0, which means
        // empty, until command 0 fills them.
        const int params[6] = {image, opaque, cellWidth, cellHeight, columns, rows};
        int layer = ZvGameLayerCreate(ZV_GAME_TILED_LAYER, params);
        EXPECT_NE(layer, -1);
        layers_.push_back({ZV_GAME_TILED_LAYER, layer});
        return layer;
    }
    // The number of arguments is not passed on, so the list must be as long as the command
    // expects: five for a cell fill, four for a collision rectangle, one for a transform.
    static void Set(int kind, int layer, int command, std::vector<int> args)
    {
        ZvGameLayerSet(kind, layer, command, args.data());
    }
    // Both positions are upper-left corners, the sprite's being that of its frame after the
    // transform. otherKind is 0 for a sprite, 1 for a tiled layer and 3 for a plain image handle;
    // pixelLevel 0 compares rectangles and 1 also looks at opacity.
    static int Collides(int pixelLevel, int sprite, int x, int y, int otherKind, int other, int ox, int oy)
    {
        const ZvGameCollisionQuery q = {pixelLevel, sprite, x, y, otherKind, other, ox, oy};
        return ZvGameSpriteCollides(&q);
    }

    // The kind is kept beside the handle because destroying a layer needs both.
    std::vector<std::pair<int, int>> layers_;
    std::vector<int> images_;
};

}  // namespace

TEST_F(GameLayers, CreateSetAndGet)
{
    // Kind 3 can be the other side of a collision query, but no layer can be created from it.
    const int params[6] = {0, 0, 1, 1, 0, 0};
    EXPECT_EQ(ZvGameLayerCreate(3, params), -1);
    // These calls give no result to check; the test shows that they return normally for handles
    // that name no layer.
    ZvGameLayerDestroy(ZV_GAME_SPRITE, -1);
    ZvGameLayerDestroy(ZV_GAME_TILED_LAYER, 0);

    // Creation succeeds even with -1 as the image. The collision rectangle starts out as the whole
    // frame, here 10 x 20.
    const int sprite = Sprite(-1, 10, 20);
    // The handle is the record's address held in an int, so s shows the effect of later Set calls
    // without being fetched again.
    const auto* s = reinterpret_cast<const ZvGameSprite*>(static_cast<intptr_t>(sprite));
    // The record stores 1 for a sprite while a collision query names a sprite 0, so the two
    // numberings must not be mixed.
    EXPECT_EQ(s->kind, 1);
    EXPECT_EQ(s->collisionWidth, 10);
    EXPECT_EQ(s->collisionHeight, 20);
    // Command 1 changes the image and frame size but does not store its second argument. Commands
    // 2 to 5 set the frame position, collision rectangle, reference point and transform.
    Set(ZV_GAME_SPRITE, sprite, 1, {77, 12345, 4, 5});
    Set(ZV_GAME_SPRITE, sprite, 2, {8, 10});
    Set(ZV_GAME_SPRITE, sprite, 3, {1, 2, 3, 4});
    Set(ZV_GAME_SPRITE, sprite, 4, {-2, 3});
    Set(ZV_GAME_SPRITE, sprite, 5, {6});
    EXPECT_EQ(s->image, 77);
    EXPECT_EQ(s->opaqueImage, 0);  // kept from creation
    EXPECT_EQ((std::vector<int>{s->frameWidth, s->frameHeight, s->frameX, s->frameY}),
              (std::vector<int>{4, 5, 8, 10}));
    EXPECT_EQ((std::vector<int>{s->collisionX, s->collisionY, s->collisionWidth, s->collisionHeight}),
              (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ((std::vector<int>{s->referenceX, s->referenceY, s->transform}), (std::vector<int>{-2, 3, 6}));
    int out = 0;
    const int origin[2] = {0, 0};
    EXPECT_EQ(ZvGameLayerGet(ZV_GAME_SPRITE, sprite, 0, origin, &out), 0);

    const int tiled = Tiled(-1, 4, 4, 5, 3);
    const auto* t = reinterpret_cast<const ZvGameTiledLayer*>(static_cast<intptr_t>(tiled));
    // The arguments are column, row, columns, rows and value, so this fills columns 1 to 3 of rows
    // 1 and 2, and (4, 2) stays 0. A negative value names an animated tile, and reading the cell
    // gives back that -2, not the tile it currently shows.
    Set(ZV_GAME_TILED_LAYER, tiled, 0, {1, 1, 3, 2, 7});
    Set(ZV_GAME_TILED_LAYER, tiled, 0, {0, 0, 1, 1, -2});
    // Blocks hold two values, so tile -n is in block (n - 1) / 2, slot (n - 1) % 2: -3 is block 1,
    // slot 0 and -2 is block 0, slot 1. Setting -3 first makes both blocks exist, and -2 then
    // fills a slot without adding a third.
    Set(ZV_GAME_TILED_LAYER, tiled, 6, {-3, 9});
    Set(ZV_GAME_TILED_LAYER, tiled, 6, {-2, 4});
    const struct {
        int command;
        std::vector<int> args;
        int value;
    } reads[] = {
        {0, {0, 0}, -2}, {0, {1, 0}, 0}, {0, {1, 1}, 7}, {0, {3, 2}, 7},
        {0, {4, 2}, 0},  {1, {-3}, 9},   {1, {-2}, 4},   {1, {-1}, 0},
    };
    for (const auto& r : reads) {
        // No read expects 99, so a call that reports success without writing its result fails,
        // even where the right answer is 0.
        out = 99;
        EXPECT_EQ(ZvGameLayerGet(ZV_GAME_TILED_LAYER, tiled, r.command, r.args.data(), &out), 1);
        EXPECT_EQ(out, r.value) << r.command << " " << r.args[0];
    }
    EXPECT_EQ(ZvGameLayerGet(ZV_GAME_TILED_LAYER, tiled, 2, origin, &out), 0);
    // Animated tile -3 lives in the second block, first slot.
    ASSERT_NE(t->animated, nullptr);
    ASSERT_NE(t->animated->next, nullptr);
    EXPECT_EQ(t->animated->next->values[0], 9);
    EXPECT_EQ(t->animated->values[1], 4);
    EXPECT_EQ(t->animated->next->next, nullptr);
}

TEST_F(GameLayers, EveryTransformAgreesWithThePixelModel)
{
    // A 3 x 2 frame at (1, 1) of a 5 x 4 image whose other pixels are clear.
    std::vector<uint32_t> argb(20, 0);
    // Six different colours make the eight orientations look different from one another.
    const uint32_t frame[6] = {R, G, B, W, Y, C};
    // i counts the frame's pixels row by row: i = 4 is frame pixel (1, 1), image pixel (2, 2),
    // word 12.
    for (int i = 0; i < 6; ++i)
        argb[size_t(1 + i / 3) * 5 + 1 + i % 3] = frame[i];
    const int image = Image(5, 4, argb);
    const int sprite = Sprite(image, 3, 2);
    Set(ZV_GAME_SPRITE, sprite, 2, {1, 1});
    const int dot = Image(1, 1, {0xFF000000});

    for (int code = 0; code < 8; ++code) {
        SCOPED_TRACE("transform " + std::to_string(code));
        Set(ZV_GAME_SPRITE, sprite, 5, {code});
        // Painted: every frame pixel where the table puts it.
        ksc_test::Canvas canvas(5, 5);
        // The turned frame is at most 3 pixels long either way, so painting at (1, 1) leaves a
        // blank border that would show a stray pixel.
        ZvGameLayerPaintOn(canvas.Surface(), nullptr, ZV_GAME_SPRITE, sprite, 1, 1);
        std::vector<std::string> expected(5, ".....");
        for (int i = 0; i < 6; ++i) {
            int tx, ty;
            Model(code, 3, 2, i % 3, i / 3, &tx, &ty);
            // For code 1 the R of i = 0 moves to (1, 0) in the frame, so it is expected in row 1,
            // column 2 of the canvas.
            expected[size_t(1 + ty)][size_t(1 + tx)] = "RGBWYC"[i];
        }
        EXPECT_EQ(Letters(canvas), expected);

        // Pixel level: with one opaque frame pixel, a one-pixel image collides
        // exactly where the table puts that pixel.
        for (int marked = 0; marked < 6; ++marked) {
            // The image handle is the address of its surface, so opacity can be changed in place
            // while the colours and the sprite stay as they are.
            auto* plane = reinterpret_cast<RasterSurface*>(static_cast<intptr_t>(image))->alpha;
            for (int i = 0; i < 6; ++i)
                plane[(1 + i / 3) * 5 + 1 + i % 3] = i == marked ? 0xFF : 0;
            int tx, ty;
            Model(code, 3, 2, marked % 3, marked / 3, &tx, &ty);
            // The turned frame lies within 9 to 11 on both axes, so 8 to 12 also tries a ring of
            // misses around it.
            for (int sy = 8; sy < 13; ++sy)
                for (int sx = 8; sx < 13; ++sx)
                    EXPECT_EQ(Collides(1, sprite, 9, 9, 3, dot, sx, sy), sx == 9 + tx && sy == 9 + ty)
                        << "marked " << marked << " at " << sx << "," << sy;
        }
        // The next transform is painted from the same image, and pixels left clear here would drop
        // out of that picture.
        for (int i = 0; i < 6; ++i)
            reinterpret_cast<RasterSurface*>(static_cast<intptr_t>(image))->alpha[(1 + i / 3) * 5 + 1 + i % 3] =
                0xFF;

        // Rectangle level: the collision rectangle (1, 0, 2, 1) moves with the
        // frame, as the bounding box of its transformed pixels.
        Set(ZV_GAME_SPRITE, sprite, 3, {1, 0, 2, 1});
        // The rectangle covers frame pixels (1, 0) and (2, 0). Code 1 sends them to (1, 1) and (1,
        // 2), so hits are due at x = 10, y = 10 and 11. Some codes reverse the two ends, hence the
        // min and max below.
        int ax, ay, bx, by;
        Model(code, 3, 2, 1, 0, &ax, &ay);
        Model(code, 3, 2, 2, 0, &bx, &by);
        for (int sy = 8; sy < 13; ++sy)
            for (int sx = 8; sx < 13; ++sx) {
                const bool inside = sx >= 9 + std::min(ax, bx) && sx <= 9 + std::max(ax, bx) &&
                                    sy >= 9 + std::min(ay, by) && sy <= 9 + std::max(ay, by);
                EXPECT_EQ(Collides(0, sprite, 9, 9, 3, dot, sx, sy), inside) << sx << "," << sy;
            }
        // Back to the whole frame, so that the next transform's pixel checks can reach all six
        // pixels.
        Set(ZV_GAME_SPRITE, sprite, 3, {0, 0, 3, 2});
    }
}

TEST_F(GameLayers, CollisionEdgeCases)
{
    const int dot = Image(1, 1, {0xFF000000});
    // A 10 x 20 frame rotated 90: 20 x 10 on the screen; the collision
    // rectangle (0, 0, 10, 5) becomes (x + 15, y, 5, 10).
    const int tall = Image(10, 20, std::vector<uint32_t>(200, R));
    const int sprite = Sprite(tall, 10, 20);
    Set(ZV_GAME_SPRITE, sprite, 5, {1});
    // Frame pixel (x, y) goes to (19 - y, x), so rows 0 to 4 become columns 15 to 19 and columns 0
    // to 9 become rows 0 to 9.
    Set(ZV_GAME_SPRITE, sprite, 3, {0, 0, 10, 5});
    // With the sprite at (100, 50) the rectangle covers x 115 to 119 and y 50 to 59; the probes
    // are two opposite corners and points just past each side.
    const struct {
        int x, y;
        int hit;
    } probes[] = {{115, 50, 1}, {114, 50, 0}, {119, 59, 1}, {120, 59, 0}, {115, 60, 0}, {117, 49, 0}};
    for (const auto& p : probes)
        EXPECT_EQ(Collides(0, sprite, 100, 50, 3, dot, p.x, p.y), p.hit) << p.x << "," << p.y;

    // Two sprites sharing exactly one pixel of their collision rectangles:
    // a hit at rectangle level; at pixel level only when that pixel is
    // opaque in both frames.
    std::vector<uint32_t> cornerClear(16, G);
    cornerClear[15] = 0;  // the bottom-right pixel
    const int a = Sprite(Image(4, 4, std::vector<uint32_t>(16, G)), 4, 4);
    const int b = Sprite(Image(4, 4, cornerClear), 4, 4);
    // With a at (3, 3) and b at (0, 0), the one shared pixel is a's (0, 0) and b's (3, 3).
    // Swapping the positions below pairs b's opaque corner with a's.
    EXPECT_EQ(Collides(0, a, 3, 3, 0, b, 0, 0), 1);
    EXPECT_EQ(Collides(1, a, 3, 3, 0, b, 0, 0), 0);  // b's (3, 3) is clear
    EXPECT_EQ(Collides(1, b, 3, 3, 0, a, 0, 0), 1);  // b's (0, 0) and a's (3, 3)
    // b ends at 3 and a starts at 4, so they touch at a corner without overlapping.
    EXPECT_EQ(Collides(0, a, 4, 4, 0, b, 0, 0), 0);

    // Tiled layer: cells of value 0, and animated tiles whose value is 0,
    // never collide; an animated tile with a value does.
    const int tiles = Image(4, 2, std::vector<uint32_t>(8, B));
    // Three 2 x 2 cells in a row cover x 0 to 5; the middle one, x 2 and 3, shows animated tile
    // -1.
    const int layer = Tiled(tiles, 2, 2, 3, 1);
    Set(ZV_GAME_TILED_LAYER, layer, 0, {1, 0, 1, 1, -1});
    const int probe = Sprite(dot, 1, 1);
    // In the first round tile -1 has not been set yet, and in the second it has been set back to
    // 0; both must count as empty.
    for (int pixelLevel : {0, 1}) {
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(Collides(pixelLevel, probe, x, 1, 1, layer, 0, 0), 0) << x;
        Set(ZV_GAME_TILED_LAYER, layer, 6, {-1, 2});
        EXPECT_EQ(Collides(pixelLevel, probe, 3, 1, 1, layer, 0, 0), 1);
        EXPECT_EQ(Collides(pixelLevel, probe, 1, 1, 1, layer, 0, 0), 0);
        Set(ZV_GAME_TILED_LAYER, layer, 6, {-1, 0});
    }
}

TEST_F(GameLayers, TiledLayerPaintsInsideTheClip)
{
    // Tiles 1 (red) and 2 (green), 2 x 2 each, side by side in the image.
    const int tiles = Image(4, 2, {R, R, G, G, R, R, G, G}, 0);
    const int layer = Tiled(tiles, 2, 2, 4, 2, 1);
    // The top row shows tile 1. The bottom row shows animated tile -1, which becomes tile 2,
    // except for the emptied cell in column 2.
    Set(ZV_GAME_TILED_LAYER, layer, 0, {0, 0, 4, 1, 1});
    Set(ZV_GAME_TILED_LAYER, layer, 0, {0, 1, 4, 1, -1});
    Set(ZV_GAME_TILED_LAYER, layer, 0, {2, 1, 1, 1, 0});
    Set(ZV_GAME_TILED_LAYER, layer, 6, {-1, 2});

    ksc_test::Canvas canvas(10, 6);
    const RasterClip clip = {2, 1, 5, 4};
    // The 8 x 4 layer covers x 1 to 8 and y 0 to 3, and the clip x 2 to 6 and y 1 to 4. This cuts
    // the first tile down to its right half, and the empty cell leaves x 5 and 6 blank in the
    // lower rows.
    ZvGameLayerPaintOn(canvas.Surface(), &clip, ZV_GAME_TILED_LAYER, layer, 1, 0);
    EXPECT_EQ(Letters(canvas), (std::vector<std::string>{
                                   "..........",
                                   "..RRRRR...",
                                   "..GGG.....",
                                   "..GGG.....",
                                   "..........",
                                   "..........",
                               }));

    // A layer wholly right of (or below) the clip draws nothing.
    ksc_test::Canvas empty(10, 6);
    // The clip ends at x = 2 and y = 5, so layers starting at x = 4 or y = 7 miss it entirely.
    const RasterClip left = {0, 0, 3, 6};
    ZvGameLayerPaintOn(empty.Surface(), &left, ZV_GAME_TILED_LAYER, layer, 4, 0);
    ZvGameLayerPaintOn(empty.Surface(), &left, ZV_GAME_TILED_LAYER, layer, 0, 7);
    EXPECT_EQ(empty.Drawn(), 0);
}

// Cells of the block sizes are copied straight in where they lie wholly
// inside the clip and the target, and cut by the general copy elsewhere; both
// agree with the cell model at every pixel.
TEST_F(GameLayers, TiledLayerOfBlockSizedCellsAgreesWithTheCellModel)
{
    // Tiles 1 to 3 in a row; each pixel's colour tells its tile and place.
    constexpr int kCell = 8;
    // Tile number, column and row go into the high bits of red, green and blue, which survive the
    // cut to 5-6-5, so no two pixels end up equal. Tile 2, column 3, row 5 is 0xFF406028.
    std::vector<uint32_t> argb(3 * kCell * kCell);
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < 3 * kCell; ++x)
            argb[size_t(y) * 3 * kCell + x] = 0xFF000000u | uint32_t(x / kCell + 1) << 21 |
                                              uint32_t(x % kCell) << 13 | uint32_t(y) << 3;
    const int tiles = Image(3 * kCell, kCell, argb, 0);
    const int layer = Tiled(tiles, kCell, kCell, 4, 3, 1);
    const int cells[3][4] = {{1, 2, 3, 0}, {3, 1, 2, 1}, {2, 0, 1, 3}};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            Set(ZV_GAME_TILED_LAYER, layer, 0, {column, row, 1, 1, cells[row][column]});

    // The 32 x 24 layer is tried whole, cut on four sides by the clip, off the top left, in a
    // narrow clip, with a clip larger than the canvas, and off the bottom right.
    struct Case {
        RasterClip clip;
        int x, y;
    } const cases[] = {{{0, 0, 40, 30}, 0, 0},  {{3, 5, 30, 17}, 2, 1},   {{0, 0, 40, 30}, -5, -3},
                       {{10, 0, 13, 30}, 4, 7}, {{-8, -8, 60, 60}, 9, 6}, {{0, 0, 40, 30}, 16, 12}};
    for (const Case& c : cases) {
        ksc_test::Canvas canvas(40, 30);
        ZvGameLayerPaintOn(canvas.Surface(), &c.clip, ZV_GAME_TILED_LAYER, layer, c.x, c.y);
        for (int py = 0; py < 30; ++py) {
            for (int px = 0; px < 40; ++px) {
                uint16_t want = 0;
                const int lx = px - c.x, ly = py - c.y;
                const bool inClip = px >= c.clip.x && py >= c.clip.y && px < c.clip.x + c.clip.width &&
                                    py < c.clip.y + c.clip.height;
                // Negative offsets must be ruled out before the division, which rounds towards
                // zero: lx = -1 would otherwise give column 0.
                if (inClip && lx >= 0 && ly >= 0 && lx < 4 * kCell && ly < 3 * kCell) {
                    const int tile = cells[ly / kCell][lx / kCell];
                    if (tile > 0)
                        want = RasterColorFromRgb(
                            argb[size_t(ly % kCell) * 3 * kCell + (tile - 1) * kCell + lx % kCell] & 0xFFFFFF);
                }
                ASSERT_EQ(canvas.At(px, py), want)
                    << "pixel " << px << "," << py << " with the layer at " << c.x << "," << c.y;
            }
        }
    }
}

TEST_F(GameLayers, SpriteWithAlphaBlendsOverTheTarget)
{
    // A mask pixel is skipped, a translucent one is blended, an opaque one
    // replaces; a sprite over an opaque surface (the offscreen flag) copies.
    const int image = Image(3, 1, {0x00FF0000, 0x80FFFFFF, 0xFF0000FF});
    const int blended = Sprite(image, 3, 1);
    ksc_test::Canvas canvas(3, 2);
    ZvGameLayerPaintOn(canvas.Surface(), nullptr, ZV_GAME_SPRITE, blended, 0, 0);
    EXPECT_EQ(canvas.At(0, 0), 0);
    // The exact blend is left open; the pixel must only be neither the black beneath nor full
    // white.
    EXPECT_NE(canvas.At(1, 0), 0);
    EXPECT_NE(canvas.At(1, 0), 0xFFFF);
    EXPECT_EQ(canvas.At(2, 0), 0x001F);
    // This image is made without alpha processing, so its clear red and half-clear white come out
    // solid. It goes on row 1, away from the blended result.
    const int copied = Sprite(Image(3, 1, {0x00FF0000, 0x80FFFFFF, 0xFF0000FF}, 0), 3, 1, 1);
    ZvGameLayerPaintOn(canvas.Surface(), nullptr, ZV_GAME_SPRITE, copied, 0, 1);
    EXPECT_EQ(Letters(canvas)[1], "RWB");
}

TEST_F(GameLayers, LayersPaintThroughAContextIntoAnOffscreen)
{
    const int tiles = Image(4, 2, {R, R, G, G, R, R, G, G}, 0);
    const int layer = Tiled(tiles, 2, 2, 3, 1, 1);
    // The cells become 2, 1, 2, so the layer's rows read GGRRGG before clipping.
    Set(ZV_GAME_TILED_LAYER, layer, 0, {0, 0, 3, 1, 2});
    Set(ZV_GAME_TILED_LAYER, layer, 0, {1, 0, 1, 1, 1});
    const int sprite = Sprite(Image(2, 1, {B, W}), 2, 1);
    Set(ZV_GAME_SPRITE, sprite, 5, {1});  // rotate 90: a column, B above W

    const int offscreen = ZvOffScreenCreate(8, 3);
    ASSERT_NE(offscreen, -1);
    const int graphics = ZvGraphicsCreate(offscreen);
    ASSERT_NE(graphics, -1);
    const int32_t clip[4] = {1, 0, 6, 3};
    ZvGraphicsSetClip(graphics, clip);
    ZvGameLayerPaint(graphics, ZV_GAME_TILED_LAYER, layer, 0, 0);
    // The clip covers x 1 to 6, so a one-pixel column at x = 7 leaves no trace.
    ZvGameLayerPaint(graphics, ZV_GAME_SPRITE, sprite, 7, 1);  // outside the clip
    ZvGameLayerPaint(graphics, ZV_GAME_SPRITE, sprite, 6, 1);

    const auto* target = reinterpret_cast<const RasterSurface*>(static_cast<intptr_t>(offscreen));
    std::vector<std::string> rows;
    for (int y = 0; y < 3; ++y) {
        std::string row;
        // The offscreen's rows are packed without padding, so pixel (x, y) is at y * 8 + x.
        for (int x = 0; x < 8; ++x)
            row += Letter(target->pixels[y * 8 + x]);
        rows.push_back(row);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{".GRRGG..", ".GRRGGB.", "......W."}));
    // The context is a block of its own and is freed separately, before the surface it draws on.
    KmMemFreePointer(reinterpret_cast<void*>(static_cast<intptr_t>(graphics)));
    ZvOffScreenDestroy(offscreen);
}
