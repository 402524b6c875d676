/*
 * Drives the Sprite and TiledLayer natives through the VM and checks both places where they keep
 * state: the fields of the Java object and the native layer behind its _nId. The fixture registers
 * the natives, loads the classes and then builds objects by hand: fields first, then createLayer,
 * whose handle the test stores in _nId before calls that need the native layer. Most checks are
 * tables of cases, each giving the arguments with the expected exception, message or resulting
 * state.
 */
#include "sprite_natives.h"
#include "tiled_layer_natives.h"

#include "km_service.h"
#include "lcdui_kit_fixture.h"
#include "mx_native_method.h"
#include "zv_game.h"
#include "zv_graphics.h"
#include "zv_image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Class names use the slash form, since the same strings serve to load classes, look up fields and
// compare with ExceptionClass.
const char kSprite[] = "javax/microedition/lcdui/game/Sprite";
const char kTiledLayer[] = "javax/microedition/lcdui/game/TiledLayer";
const char kImage[] = "javax/microedition/lcdui/Image";
const char kGraphics[] = "javax/microedition/lcdui/Graphics";
const char kIndexOutOfBounds[] = "java/lang/IndexOutOfBoundsException";
const char kIllegalArgument[] = "java/lang/IllegalArgumentException";
const char kNullPointer[] = "java/lang/NullPointerException";

class GameLayerNatives : public LcduiKit {
protected:
    void SetUp() override
    {
        LcduiKit::SetUp();
        TevSpriteNatives_register();
        TevTiledLayerNatives_register();
        // The natives resolve their fields once the Java half loaded the classes.
        for (const char* name : {kGraphics, kImage, kSprite, kTiledLayer})
            vmkitLoadClass(name);
        CallInt(kSprite, "initClass");
    }

    // An immutable image of width x height pixels, all of one colour.
    static VmkitObject Image(int width, int height, uint32_t argb = 0xFFF80000)
    {
        // Widening width first makes the product a size_t rather than an int.
        std::vector<uint32_t> pixels(size_t(width) * height, argb);
        int error = 0;
        VmkitObject image = New(kImage);
        IntField(image, kImage, "_nId") = ZvImageCreateFromARGB(pixels.data(), width, height, 0, &error);
        return image;
    }

    // A sprite of 16 x 8 frames over a 32 x 16 image (two frames a row),
    // visible, collision rectangle the whole frame.
    static VmkitObject NewSprite()
    {
        // The count of 4 is the 2 x 2 frames that fit the image. The t_ fields hold the collision
        // rectangle after the transform, so with transform 0 they start equal to the plain ones.
        VmkitObject s = New(kSprite);
        for (auto [name, value] : {std::pair{"m_FrameW", 16},
                                   {"m_FrameH", 8},
                                   {"m_FrameCols", 2},
                                   {"m_SequenceCount", 4},
                                   {"m_LayerWidth", 16},
                                   {"m_LayerHeight", 8},
                                   {"m_LayerFlags", 1},
                                   {"collisionRectW", 16},
                                   {"collisionRectH", 8},
                                   {"t_collisionRectW", 16},
                                   {"t_collisionRectH", 8}})
            IntField(s, kSprite, name) = value;
        VmkitCallResult created = Call(kSprite, "createLayer", s, {16, 8}, {Image(32, 16)});
        // A failed creation answers -1. This is an EXPECT because the fatal ASSERT macros return
        // without a value and cannot be used in a function that returns an object.
        EXPECT_NE(created.intValue, -1);
        IntField(s, kSprite, "_nId") = created.intValue;
        return s;
    }

    // Reads the native layer directly, taking _nId as its address, so it may be used only after
    // createLayer's handle has been stored. The reference shows later changes made by the natives
    // to that same record.
    static const ZvGameSprite& Record(VmkitObject s)
    {
        return *reinterpret_cast<const ZvGameSprite*>(static_cast<intptr_t>(IntField(s, kSprite, "_nId")));
    }

    // Returns a reference, so the same call reads a field or assigns it.
    static int& Field(VmkitObject s, const char* name) { return IntField(s, kSprite, name); }

    struct Outcome {
        int value;
        std::string exception;
        std::string message;
    };
    // Calls one native and gathers its result with any exception. The check on the status keeps a
    // misspelt method or signature from passing as a plain 0. A signature is given for
    // collidesWith, whose three overloads share one name.
    static Outcome Run(const char* klass, const char* method, VmkitObject self, const std::vector<int>& ints,
                       const std::vector<VmkitObject>& objects = {}, const char* signature = nullptr)
    {
        VmkitCallResult result = Call(klass, method, self, ints, objects, signature);
        EXPECT_NE(result.status, VMKIT_CALL_NO_NATIVE) << method;
        return {result.intValue, ExceptionClass(result), Message(result)};
    }
};

// The eight transforms of a 16 x 8 frame with reference pixel (2, 3) and
// collision rectangle (1, 2, 5, 3), reference pixel placed at (100, 100).
TEST_F(GameLayerNatives, SpriteTransformsKeepTheReferencePixelInPlace)
{
    struct Case {
        int transform;
        int code;  // of the native layer
        int collision[4];
        int refX, refY;
        int width, height;
    };
    // Transform 5 turns the 16 x 8 frame into 8 x 16. The reference pixel (2, 3) goes to (8 - 1 -
    // 3, 2) = (4, 2), and the rectangle (1, 2, 5, 3) to x = 8 - 2 - 3 = 3, y = 1 with its sides
    // swapped to 3 x 5. The pixel needs the extra 1 because it is a cell, while the rectangle is
    // measured by its edges.
    const Case cases[] = {
        {0, 0, {1, 2, 5, 3}, 2, 3, 16, 8},   {1, 6, {1, 3, 5, 3}, 2, 4, 16, 8},
        {2, 4, {10, 2, 5, 3}, 13, 3, 16, 8}, {3, 2, {10, 3, 5, 3}, 13, 4, 16, 8},
        {4, 7, {2, 1, 3, 5}, 3, 2, 8, 16},   {5, 1, {3, 1, 3, 5}, 4, 2, 8, 16},
        {6, 3, {2, 10, 3, 5}, 3, 13, 8, 16}, {7, 5, {3, 10, 3, 5}, 4, 13, 8, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transform);
        VmkitObject s = NewSprite();
        // The reference pixel must be defined before it is positioned, and the transform comes
        // last so that it has to move the layer. For transform 5 the corner goes from (98, 97) to
        // (96, 98) while the reference pixel stays at (100, 100).
        Run(kSprite, "defineReferencePixel", s, {2, 3});
        Run(kSprite, "defineCollisionRectangle", s, {1, 2, 5, 3});
        Run(kSprite, "setRefPixelPosition", s, {100, 100});
        EXPECT_EQ(Run(kSprite, "setTransform", s, {c.transform}).exception, "");

        EXPECT_EQ(Field(s, "m_RefPixelX"), c.refX);
        EXPECT_EQ(Field(s, "m_RefPixelY"), c.refY);
        EXPECT_EQ(Field(s, "m_LayerX"), 100 - c.refX);
        EXPECT_EQ(Field(s, "m_LayerY"), 100 - c.refY);
        EXPECT_EQ(Field(s, "m_LayerWidth"), c.width);
        EXPECT_EQ(Field(s, "m_LayerHeight"), c.height);
        EXPECT_EQ((std::vector<int>{Field(s, "t_collisionRectX"), Field(s, "t_collisionRectY"),
                                    Field(s, "t_collisionRectW"), Field(s, "t_collisionRectH")}),
                  (std::vector<int>(c.collision, c.collision + 4)));
        // The position is the layer's corner plus the transformed reference pixel, for transform 5
        // again 96 + 4 = 100.
        EXPECT_EQ(Run(kSprite, "getRefPixelX", s, {}).value, 100);
        EXPECT_EQ(Run(kSprite, "getRefPixelY", s, {}).value, 100);
        // dRefX keeps the pixel as defined, while m_RefPixelX follows the transform. A later
        // transform can thus start from the original instead of adding to the previous one.
        EXPECT_EQ(Field(s, "dRefX"), 2);
        EXPECT_EQ(Field(s, "m_Transform"), c.transform);
        // The native layer keeps the untransformed definitions and the code.
        const ZvGameSprite& record = Record(s);
        // The native code is not the Java transform number: 1 becomes 6 and 5 becomes 1, so the
        // two must not be compared directly.
        EXPECT_EQ(record.transform, c.code);
        EXPECT_EQ((std::vector<int>{record.collisionX, record.collisionY, record.collisionWidth,
                                    record.collisionHeight, record.referenceX, record.referenceY}),
                  (std::vector<int>{1, 2, 5, 3, 2, 3}));
    }
}

TEST_F(GameLayerNatives, SpriteArgumentFailuresChangeNothing)
{
    VmkitObject s = NewSprite();
    // No reference pixel has been defined, so it is the corner of the frame and the layer itself
    // lands on (10, 20), values that differ from the initial zeros.
    Run(kSprite, "setRefPixelPosition", s, {10, 20});
    VmkitObject other = NewSprite();
    struct Case {
        const char* method;
        std::vector<int> ints;
        std::vector<VmkitObject> objects;
        const char* signature;
        const char* exception;
        const char* message;
    };
    // Valid transforms are 0 to 7 and valid frame indices 0 to 3, so the rows test the first value
    // outside on each side. A negative frame index gets the same text as one that is too large. In
    // the collision row only the height is negative, and one bad side is enough.
    const Case cases[] = {
        {"setTransform", {8}, {}, nullptr, kIllegalArgument, ""},
        {"setTransform", {-1}, {}, nullptr, kIllegalArgument, ""},
        {"defineCollisionRectangle",
         {0, 0, 4, -1},
         {},
         nullptr,
         kIllegalArgument,
         "specified width or height is less than 0"},
        {"setFrame",
         {-1},
         {},
         nullptr,
         kIndexOutOfBounds,
         "frameindex is equal to or greater than the length of the current frame sequence"},
        {"setFrame",
         {4},
         {},
         nullptr,
         kIndexOutOfBounds,
         "frameindex is equal to or greater than the length of the current frame sequence"},
        {"paint", {}, {nullptr}, nullptr, kNullPointer, "g is null"},
        {"collidesWith", {0}, {nullptr}, "(Ljavax/microedition/lcdui/game/Sprite;Z)Z", kNullPointer, "s is null"},
        {"collidesWith",
         {0},
         {nullptr},
         "(Ljavax/microedition/lcdui/game/TiledLayer;Z)Z",
         kNullPointer,
         "t is null"},
        {"collidesWith",
         {0, 0, 0},
         {nullptr},
         "(Ljavax/microedition/lcdui/Image;IIZ)Z",
         kNullPointer,
         "image is null"},
    };
    // All rows share one sprite, so a refused call that still changed one of these fields would
    // show here. The height of 8 guards against the -1 being stored before the check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + std::string(c.signature ? c.signature : ""));
        Outcome outcome = Run(kSprite, c.method, s, c.ints, c.objects, c.signature);
        EXPECT_EQ(outcome.exception, c.exception);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(Field(s, "m_LayerX"), 10);
        EXPECT_EQ(Field(s, "m_LayerY"), 20);
        EXPECT_EQ(Field(s, "m_Transform"), 0);
        EXPECT_EQ(Field(s, "collisionRectH"), 8);
    }
    // A null argument is refused even when the sprite is invisible.
    Field(s, "m_LayerFlags") = 0;
    EXPECT_EQ(Run(kSprite, "collidesWith", s, {0}, {nullptr}, "(Ljavax/microedition/lcdui/game/Sprite;Z)Z").message,
              "s is null");
    // The same invisible sprite with a real argument raises nothing, so the exception above comes
    // from the null alone.
    EXPECT_EQ(Run(kSprite, "collidesWith", s, {0}, {other}, "(Ljavax/microedition/lcdui/game/Sprite;Z)Z").exception,
              "");
}

// Sequence (3, 1, 2) over two frames a row: frame n lies at
// ((n mod 2) x 16, (n / 2) x 8) in the image.
TEST_F(GameLayerNatives, SpriteFramesWrapAroundTheSequence)
{
    VmkitObject s = NewSprite();
    // The entries are frame numbers, while m_SequenceIndex is a position in this array. The two
    // differ at position 0, so mixing them up shows in the first check.
    const int32_t sequence[3] = {3, 1, 2};
    VmkitObject array = mxNativeMethod_newIntArray(sequence, 3);
    mxNativeMethod_setObjectField(mxNativeMethod_getFieldIdByClassName("m_Sequence", "[I", kSprite), s, array);
    // The count must match the array, because stepping wraps by it; NewSprite left it at 4, one
    // more than the array holds.
    Field(s, "m_SequenceCount") = 3;
    // Looks the record up again on each call, and converts to int so that the pairs have the same
    // type as the expected ones.
    auto position = [&] { return std::pair{int(Record(s).frameX), int(Record(s).frameY)}; };

    // Index 0 selects frame 3, at ((3 mod 2) x 16, (3 / 2) x 8) = (16, 8).
    Run(kSprite, "setFrame", s, {0});
    EXPECT_EQ(position(), (std::pair{16, 8}));
    // Stepping back from index 0 wraps to index 2, which is frame 2 at (0, 8); the next step
    // forward wraps to index 0 again.
    Run(kSprite, "prevFrame", s, {});
    EXPECT_EQ(Field(s, "m_SequenceIndex"), 2);
    EXPECT_EQ(position(), (std::pair{0, 8}));
    Run(kSprite, "nextFrame", s, {});
    EXPECT_EQ(Field(s, "m_SequenceIndex"), 0);
    EXPECT_EQ(position(), (std::pair{16, 8}));
    Run(kSprite, "nextFrame", s, {});
    EXPECT_EQ(position(), (std::pair{16, 0}));

    // Without a sequence the index is the frame.
    VmkitObject plain = NewSprite();
    // Index 3 is the last of the 4 frames, so the following step returns to 0.
    Run(kSprite, "setFrame", plain, {3});
    EXPECT_EQ((std::pair{int(Record(plain).frameX), int(Record(plain).frameY)}), (std::pair{16, 8}));
    Run(kSprite, "nextFrame", plain, {});
    EXPECT_EQ(Field(plain, "m_SequenceIndex"), 0);
}

TEST_F(GameLayerNatives, SpriteCollisionsNeedBothPartiesVisible)
{
    const char kWithSprite[] = "(Ljavax/microedition/lcdui/game/Sprite;Z)Z";
    const char kWithLayer[] = "(Ljavax/microedition/lcdui/game/TiledLayer;Z)Z";
    const char kWithImage[] = "(Ljavax/microedition/lcdui/Image;IIZ)Z";
    VmkitObject a = NewSprite();
    VmkitObject b = NewSprite();
    Field(b, "m_LayerX") = 10;  // overlaps a's 16 x 8 frame
    VmkitObject far = NewSprite();
    Field(far, "m_LayerX") = 40;
    // The layer spans x = 8 to 23 in two 8 x 8 cells. Only the left one, x = 8 to 15, is filled
    // below, and it lies over a's frame. Cells start empty, so without setCell there would be no
    // tile for the sprite to hit.
    VmkitObject layer = New(kTiledLayer);
    IntField(layer, kTiledLayer, "m_LayerFlags") = 1;
    IntField(layer, kTiledLayer, "m_LayerX") = 8;
    IntField(layer, kTiledLayer, "m_GridColumns") = 2;
    IntField(layer, kTiledLayer, "m_GridRows") = 1;
    IntField(layer, kTiledLayer, "m_FrameCount") = 1;
    // The handle has to be in _nId before setCell, which passes the cell on to the native layer.
    // The 8 x 8 image holds exactly one tile, matching m_FrameCount, so index 1 is valid.
    IntField(layer, kTiledLayer,
             "_nId") = Run(kTiledLayer, "createLayer", layer, {8, 8, 2, 1}, {Image(8, 8)}).value;
    Run(kTiledLayer, "setCell", layer, {0, 0, 1});
    VmkitObject image = Image(4, 4);

    EXPECT_EQ(Run(kSprite, "collidesWith", a, {0}, {b}, kWithSprite).value, 1);
    // The last int asks for a pixel-level test. It must agree with the rectangle test here because
    // the images are fully opaque.
    EXPECT_EQ(Run(kSprite, "collidesWith", a, {1}, {b}, kWithSprite).value, 1);
    EXPECT_EQ(Run(kSprite, "collidesWith", a, {0}, {far}, kWithSprite).value, 0);
    EXPECT_EQ(Run(kSprite, "collidesWith", a, {0}, {layer}, kWithLayer).value, 1);
    // The image is placed at the two coordinates given: at (2, 2) it lies inside a's frame, at x =
    // 20 it is beyond the right edge at 16.
    EXPECT_EQ(Run(kSprite, "collidesWith", a, {2, 2, 0}, {image}, kWithImage).value, 1);
    EXPECT_EQ(Run(kSprite, "collidesWith", a, {20, 2, 0}, {image}, kWithImage).value, 0);

    // These calls repeat placements that collided above, so only visibility can turn the answer to
    // 0. Sprite a is hidden last, since hiding it earlier would hide the effect of the other two
    // flags.
    Field(b, "m_LayerFlags") = 0;
    EXPECT_EQ(Run(kSprite, "collidesWith", a, {0}, {b}, kWithSprite).value, 0);
    IntField(layer, kTiledLayer, "m_LayerFlags") = 0;
    EXPECT_EQ(Run(kSprite, "collidesWith", a, {0}, {layer}, kWithLayer).value, 0);
    Field(a, "m_LayerFlags") = 0;
    EXPECT_EQ(Run(kSprite, "collidesWith", a, {2, 2, 0}, {image}, kWithImage).value, 0);
}

// A 2 x 2 sprite painted through a context on a 5 x 4 offscreen, moved by
// the Graphics' origin; an invisible sprite paints nothing.
TEST_F(GameLayerNatives, SpritePaintsAtItsPositionPlusTheOrigin)
{
    // The sprite's position (1, 0) plus the origin (2, 1) puts its corner at (3, 1), so its 2 x 2
    // pixels fill columns 3 and 4 of rows 1 and 2, right up to the surface's edge.
    const int surface = ZvOffScreenCreate(5, 4);
    VmkitObject g = New(kGraphics);
    IntField(g, kGraphics, "_nId") = ZvGraphicsCreate(surface);
    IntField(g, kGraphics, "_nOriginOffsetX") = 2;
    IntField(g, kGraphics, "_nOriginOffsetY") = 1;
    VmkitObject s = New(kSprite);
    Field(s, "m_LayerFlags") = 1;
    Field(s, "m_LayerX") = 1;
    Field(s, "_nId") = Run(kSprite, "createLayer", s, {2, 2}, {Image(2, 2, 0xFFFFFFFF)}).value;
    // Turns the 5 x 4 surface into text, one line per row, with # for a pixel whose colour is not
    // black. Alpha is masked off, so the untouched surface reads as dots whatever its alpha.
    auto grid = [&] {
        std::vector<uint32_t> argb(20);
        const int rect[4] = {0, 0, 5, 4};
        ZvOffScreenGetARGB(surface, argb.data(), 20, 5, rect);
        std::string rows;
        for (int i = 0; i < 20; ++i)
            rows += std::string((argb[i] & 0xFFFFFF) != 0 ? "#" : ".") + (i % 5 == 4 ? "\n" : "");
        return rows;
    };

    // The invisible paint comes first, while the surface is still blank; after the visible one its
    // pixels could not be told from those already there.
    Field(s, "m_LayerFlags") = 0;
    Run(kSprite, "paint", s, {}, {g});
    EXPECT_EQ(grid(), ".....\n.....\n.....\n.....\n");
    Field(s, "m_LayerFlags") = 1;
    Run(kSprite, "paint", s, {}, {g});
    EXPECT_EQ(grid(), ".....\n...##\n...##\n.....\n");

    Run(kSprite, "finalize", s, {});
    EXPECT_EQ(Field(s, "_nId"), 0);
    // The context was created on the surface, so it is released before the surface is destroyed.
    // Its _nId is an address held in an int, hence the casts.
    KmMemFreePointer(reinterpret_cast<void*>(static_cast<intptr_t>(IntField(g, kGraphics, "_nId"))));
    ZvOffScreenDestroy(surface);
}

// Each call on a fresh 3 x 2 layer with static tiles 1 to 4 and animated
// tile -1 (showing 2): the exception with its text, or what reached the
// native layer: the cells row by row and animated tile -1 after "a".
TEST_F(GameLayerNatives, TiledLayerChecksComeBeforeTheNativeLayer)
{
    // Messages are compared character by character, so these texts and those in the table must
    // stay exactly as the natives produce them.
    const char kNoTile[] = "there is no tile with index tileIndex";
    const char kOutside[] = "row or col is outside bounds of the TiledLayer grid";
    const char kRegion[] =
        "rectangular region defined by the parameters extends beyond the bounds of the TiledLayer grid";
    const char kStatic[] = "staticTileIndex is invalid";
    const char kUntouched[] = "0 0 0/0 0 0 a2";
    struct Case {
        const char* method;
        std::vector<int> args;
        const char* exception;
        const char* message;
        const char* layer;  // after the call
        int result;         // of the int methods
    };
    // Cells are given as column, row, and fills as column, row, columns, rows, tile. A region may
    // end at the grid's edge: 1 + 2 = 3 columns fits, 2 + 2 = 4 does not. An empty region is
    // accepted but its tile is still checked, as the row with tile 9 shows. Static tile 0, the
    // empty one, is valid for an animated tile. In the last row both arguments are bad, and the
    // message shows that the static index is checked first.
    const Case cases[] = {
        {"setCell", {0, 0, 4}, "", "", "4 0 0/0 0 0 a2", 0},
        {"setCell", {2, 1, -1}, "", "", "0 0 0/0 0 -1 a2", 0},
        {"setCell", {0, 0, 5}, kIndexOutOfBounds, kNoTile, kUntouched, 0},
        {"setCell", {0, 0, -2}, kIndexOutOfBounds, kNoTile, kUntouched, 0},
        {"setCell", {3, 0, 1}, kIndexOutOfBounds, kOutside, kUntouched, 0},
        {"setCell", {0, -1, 1}, kIndexOutOfBounds, kOutside, kUntouched, 0},
        {"getCell", {0, 2}, kIndexOutOfBounds, kOutside, kUntouched, 0},
        {"fillCells", {1, 0, 2, 2, 3}, "", "", "0 3 3/0 3 3 a2", 0},
        {"fillCells", {0, 0, 0, 1, 9}, kIndexOutOfBounds, kNoTile, kUntouched, 0},
        {"fillCells", {0, 0, 0, 1, 1}, "", "", kUntouched, 0},
        {"fillCells", {0, 0, 1, -1, 1}, kIllegalArgument, "numCols or numRows is less than zero", kUntouched, 0},
        {"fillCells", {2, 0, 2, 1, 1}, kIndexOutOfBounds, kRegion, kUntouched, 0},
        {"fillCells", {-1, 0, 1, 1, 1}, kIndexOutOfBounds, kRegion, kUntouched, 0},
        {"fillCells", {0, 1, 1, 2, 1}, kIndexOutOfBounds, kRegion, kUntouched, 0},
        {"createAnimatedTile", {5}, kIndexOutOfBounds, kStatic, kUntouched, 0},
        {"createAnimatedTile", {-1}, kIndexOutOfBounds, kStatic, kUntouched, 0},
        {"createAnimatedTile", {0}, "", "", kUntouched, -2},
        {"getAnimatedTile", {0}, kIndexOutOfBounds, "anmated tile index is invalid", kUntouched, 0},
        {"getAnimatedTile", {-2}, kIndexOutOfBounds, "anmated tile index is invalid", kUntouched, 0},
        {"getAnimatedTile", {-1}, "", "", kUntouched, 2},
        {"setAnimatedTile", {-1, 3}, "", "", "0 0 0/0 0 0 a3", 0},
        {"setAnimatedTile", {-2, 1}, kIndexOutOfBounds, "animated tile index is invalid", kUntouched, 0},
        {"setAnimatedTile", {-1, 5}, kIndexOutOfBounds, kStatic, kUntouched, 0},
        {"setAnimatedTile", {0, -1}, kIndexOutOfBounds, kStatic, kUntouched, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + ::testing::PrintToString(c.args));
        VmkitObject t = New(kTiledLayer);
        for (auto [name, value] : {std::pair{"m_FrameCount", 4}, {"m_GridColumns", 3}, {"m_GridRows", 2}})
            IntField(t, kTiledLayer, name) = value;
        const int handle = Run(kTiledLayer, "createLayer", t, {4, 4, 3, 2}, {Image(16, 4)}).value;
        // Stops the test here, because the reads below use the handle directly.
        ASSERT_NE(handle, -1);
        IntField(t, kTiledLayer, "_nId") = handle;
        // The first animated tile is -1 and each further one counts down, which is why the
        // createAnimatedTile row expects -2.
        ASSERT_EQ(Run(kTiledLayer, "createAnimatedTile", t, {2}).value, -1);

        Outcome outcome = Run(kTiledLayer, c.method, t, c.args);
        EXPECT_EQ(outcome.exception, c.exception);
        EXPECT_EQ(outcome.message, c.message);
        // A result of 0 in the table means the value is not compared, as for the rows that fail or
        // call a method without an int result.
        if (c.result != 0) {
            EXPECT_EQ(outcome.value, c.result);
        }

        // The cells are read from the native layer rather than with getCell, so the comparison
        // does not depend on the natives under test. The index pair is column first, although the
        // text is built row by row.
        std::string layer;
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col) {
                int cell = 0;
                const int at[2] = {col, row};
                ZvGameLayerGet(ZV_GAME_TILED_LAYER, handle, 0, at, &cell);
                layer += std::to_string(cell) + (col < 2 ? " " : row == 0 ? "/" : "");
            }
        // Selector 1 reads the static tile shown by an animated one, where selector 0 above reads
        // a cell.
        int animated = 0;
        const int first[1] = {-1};
        ZvGameLayerGet(ZV_GAME_TILED_LAYER, handle, 1, first, &animated);
        EXPECT_EQ(layer + " a" + std::to_string(animated), c.layer);
        // The count grows only after a good call.
        EXPECT_EQ(IntField(t, kTiledLayer, "m_AnimTileCount"), c.result == -2 ? 2 : 1);

        // Comes after the reads, as finalize gives up the layer and clears _nId.
        Run(kTiledLayer, "finalize", t, {});
        EXPECT_EQ(IntField(t, kTiledLayer, "_nId"), 0);
    }
    // This layer never went through createLayer, so the null Graphics must be refused before the
    // native layer is needed.
    EXPECT_EQ(Run(kTiledLayer, "paint", New(kTiledLayer), {}, {nullptr}).message, "g is null");
}

}  // namespace
