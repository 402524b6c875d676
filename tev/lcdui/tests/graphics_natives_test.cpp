/*
 * Calls the Graphics natives on one screen-sized object and compares two views of its state: the
 * fields of the Java object and the native context whose handle is in _nId. The clip table is a
 * single long sequence in which every step starts from what the step before left, so its rows
 * cannot be reordered or dropped on their own. The other tests put the object in a known state,
 * make the call in question and read back what changed and what was kept.
 */
#include "graphics_kit_fixture.h"

#include "raster.h"
#include "zv_graphics.h"

#include <string>

namespace {

using GraphicsNatives = GraphicsKit;

// The Java clip is relative to the origin and the device clip is in screen pixels, so translate by
// 5,5 turns 10,10 into 5,5 and leaves the device clip alone. clipRect 0,0 50x50 then meets 5,5
// 100x100 in 5,5 45x45, which is 10,10 on the device. setOrigin 0,0 drops the translation again.
TEST_F(GraphicsNatives, ClipTableOverSetClipClipRectTranslateSetOriginUpperClipAndReset)
{
    struct Step {
        const char* method;
        std::vector<int> args;
        const char* javaClip;
        const char* deviceClip;
    };
    // Under the translation of -30,40 the upper clip 40,-30 20x200 lies at 10,10 on the device and
    // meets 0,0 100x100 in 20x90. It also limits the next setClip: 0,0 240x320 lies at -30,40 and
    // keeps x 10 to 30 and y 40 to 210, hence 10,40 20x170.
    const Step steps[] = {
        {"setClip", {10, 10, 100, 100}, "10,10 100x100", "10,10 100x100"},
        {"translate", {5, 5}, "5,5 100x100", "10,10 100x100"},
        {"clipRect", {0, 0, 50, 50}, "5,5 45x45", "10,10 45x45"},
        {"setOrigin", {0, 0}, "10,10 45x45", "10,10 45x45"},
        {"clipRect", {55, 20, 10, 10}, "55,20 0x10", "55,20 0x10"},  // touches the right edge
        {"setClip", {-20, 300, 100, 100}, "-20,300 100x100", "0,300 80x20"},
        {"clipRect", {500, 500, 5, 5}, "0,0 0x0", "0,0 0x0"},
        {"setClip", {0, 0, -1, 5}, "0,0 0x0", "0,0 0x0"},
        {"translate", {-30, 40}, "30,-40 0x0", "0,0 0x0"},
        {"setClip", {30, -40, 10, 10}, "30,-40 10x10", "0,0 10x10"},
        // The upper clip limits the device clip at once, not the Java clip.
        {"setClip", {30, -40, 100, 100}, "30,-40 100x100", "0,0 100x100"},
        {"setUpperClip", {40, -30, 20, 200}, "30,-40 100x100", "10,10 20x90"},
        {"setClip", {0, 0, 240, 320}, "0,0 240x320", "10,40 20x170"},
        // An empty device clip stays as it is.
        {"setClip", {0, 0, 0, 0}, "0,0 0x0", "10,10 0x0"},
        {"setUpperClip", {30, -40, 240, 320}, "0,0 0x0", "10,10 0x0"},
        {"setClip", {30, -40, 3, 3}, "30,-40 3x3", "0,0 3x3"},
        {"setUpperClip", {35, -35, 50, 50}, "30,-40 3x3", "5,5 0x0"},  // outside: empty at its corner
        {"reset", {100, 50, 0}, "0,0 100x50", "0,0 100x50"},
    };
    for (const Step& s : steps) {
        ASSERT_EQ(Do(s.method, s.args).status, VMKIT_CALL_RETURNED) << s.method;
        EXPECT_EQ(JavaClip(), s.javaClip) << s.method << " " << s.args[0];
        EXPECT_EQ(DeviceClip(), s.deviceClip) << s.method << " " << s.args[0];
    }
    // reset replaces the upper clip too; the old one would go on limiting later setClip calls.
    EXPECT_EQ(Text({Field("_nUpperClipX"), Field("_nUpperClipY"), Field("_nUpperClipW"), Field("_nUpperClipH")}),
              "0,0 100x50");
    EXPECT_EQ(Field("_nOriginOffsetX"), 0);
    EXPECT_EQ(Field("_nOriginOffsetY"), 0);
}

TEST_F(GraphicsNatives, ResetRestoresColourStrokeAndFont)
{
    const int bold = CallInt(kFont, "getNativeFont", {1, 0});
    // setColor is overloaded, so the signature has to pick the one-int form.
    Do("setColor", {0x123456}, {}, "(I)V");
    Do("setStrokeStyle", {1});
    Do("setNativeFont", {bold});
    const int context = Field("_nId");
    EXPECT_EQ(reinterpret_cast<intptr_t>(ZvGraphicsGetFont(context)), bold);
    Do("setNativeFont", {-1});  // not a font: kept
    EXPECT_EQ(reinterpret_cast<intptr_t>(ZvGraphicsGetFont(context)), bold);
    EXPECT_EQ(Do("getStrokeStyle", {}).intValue, 1);

    const int plain = CallInt(kFont, "getNativeFontBySpecifier", {0});
    // The third argument is the font to select; colour and stroke style go to white and 0,
    // whatever was set before.
    Do("reset", {240, 320, plain});
    EXPECT_EQ(Field("_nRGB"), 0xFFFFFF);
    EXPECT_EQ(ZvGraphicsGetColor(context), 0xFFFFFFu);
    EXPECT_EQ(Do("getStrokeStyle", {}).intValue, 0);
    EXPECT_EQ(reinterpret_cast<intptr_t>(ZvGraphicsGetFont(context)), plain);
}

TEST_F(GraphicsNatives, ColoursStrokeStylesAndTheirArgumentChecks)
{
    Do("setColor", {0x12345678}, {}, "(I)V");
    EXPECT_EQ(Field("_nRGB"), 0x345678);
    Do("setColor", {0xFFFFFF}, {}, "(I)V");
    EXPECT_EQ(Do("getGrayScale", {}).intValue, 255);
    Do("setGrayScale", {0x40});
    EXPECT_EQ(Field("_nRGB"), 0x404040);
    EXPECT_EQ(Do("getGrayScale", {}).intValue, 0x40);
    Do("setColor", {1, 2, 3}, {}, "(III)V");
    EXPECT_EQ(Field("_nRGB"), 0x010203);
    // The bits a 16-bit display loses are 0.
    EXPECT_EQ(Do("getDisplayColor", {0x7F123456}).intValue, 0x103450);

    struct Case {
        const char* method;
        std::vector<int> args;
        const char* signature;
    };
    const Case refused[] = {{"setColor", {256, 0, 0}, "(III)V"},  {"setColor", {0, -1, 0}, "(III)V"},
                            {"setColor", {0, 0, 1000}, "(III)V"}, {"setGrayScale", {-1}, nullptr},
                            {"setGrayScale", {256}, nullptr},     {"setStrokeStyle", {2}, nullptr},
                            {"setStrokeStyle", {-1}, nullptr}};
    // A refused call changes nothing: the colour stays at 1, 2, 3 after each case, and the stroke
    // style is still 0 after the loop.
    for (const Case& c : refused) {
        VmkitCallResult result = Do(c.method, c.args, {}, c.signature);
        EXPECT_EQ(ExceptionClass(result), "java/lang/IllegalArgumentException") << c.method << " " << c.args[0];
        EXPECT_EQ(Field("_nRGB"), 0x010203);
    }
    EXPECT_EQ(Do("getStrokeStyle", {}).intValue, 0);
}

TEST_F(GraphicsNatives, ContextsOfTheScreenOnly)
{
    VmkitCallResult none = Call(kGraphics, "createContext", nullptr, {-1});
    EXPECT_EQ(ExceptionClass(none), "java/lang/OutOfMemoryError");
    EXPECT_EQ(CallInt(kGraphics, "getInvalidHandle"), -1);

    Do("finalize", {});
    EXPECT_EQ(Field("_nId"), 0);
    Do("finalize", {});  // nothing left to release
}

TEST_F(GraphicsNatives, ClearRectWhitensTheSurfaceAndKeepsTheJavaState)
{
    Do("setColor", {0x00FF00}, {}, "(I)V");
    Do("setClip", {1, 1, 2, 2});
    // Neither the green colour nor the 2 x 2 clip affects the clear: opposite corners of the
    // screen turn white. Afterwards the two clips differ, the device clip covering the whole
    // screen and the Java clip still 1,1 2x2.
    Do("clearRect", {});
    EXPECT_EQ(Grid(0, 0, 3, 2), "aaa\naaa\n");
    EXPECT_EQ(Grid(237, 318, 3, 2), "aaa\naaa\n");
    EXPECT_EQ(JavaClip(), "1,1 2x2");
    EXPECT_EQ(Field("_nRGB"), 0x00FF00);
    EXPECT_EQ(DeviceClip(), "0,0 240x320");
}

}  // namespace
