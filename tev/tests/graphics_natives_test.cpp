/*
 * Runs the natives of Graphics through the kit and checks them from two sides: the fields of the
 * Java object, and the device context or the screen's pixels. SetUp builds one Graphics over the
 * whole 240 x 320 screen, and the tests then call natives on it in sequence, so a step starts from
 * the state the step before it left. The clip lives twice, as Java fields relative to the
 * translated origin and as a device clip in screen coordinates, and the clip test compares both
 * after its calls.
 */
#include "graphics_natives.h"

#include "lcdui_kit_fixture.h"
#include "raster.h"
#include "zv_graphics.h"

#include <string>

namespace {

const char kGraphics[] = "javax/microedition/lcdui/Graphics";

class GraphicsNatives : public LcduiKit {
protected:
    // The classes are loaded before initFieldIds runs, and initFieldIds before the first native
    // that works on an object. The ASSERTs stop SetUp at a failed createContext, since DeviceClip
    // would otherwise follow a bad _nId.
    void SetUp() override
    {
        LcduiKit::SetUp();
        TevGraphicsNatives_register();
        vmkitLoadClass(kGraphics);
        vmkitLoadClass("javax/microedition/lcdui/Image");
        CallInt(kGraphics, "initFieldIds");
        // A Graphics of the whole screen, as the reset native leaves it.
        g_ = New(kGraphics);
        VmkitCallResult context = Call(kGraphics, "createContext", nullptr, {0});
        ASSERT_EQ(context.status, VMKIT_CALL_RETURNED);
        ASSERT_NE(context.intValue, -1);
        Field("_nId") = context.intValue;
        Field("WIDTH") = 240;
        Field("HEIGHT") = 320;
        // The current clip and the upper clip both start as the whole screen, so the upper clip
        // cuts nothing away until a test narrows it.
        for (const char* name : {"_nClipW", "_nUpperClipW"})
            Field(name) = 240;
        for (const char* name : {"_nClipH", "_nUpperClipH"})
            Field(name) = 320;
    }

    // Returns a reference into the object, so tests set a field by assigning to the result as well
    // as read it.
    int32_t& Field(const char* name) { return IntField(g_, kGraphics, name); }
    VmkitCallResult Do(const char* method, const std::vector<int>& ints, const char* signature = nullptr)
    {
        return Call(kGraphics, method, g_, ints, {}, signature);
    }
    std::string JavaClip()
    {
        return Text({Field("_nClipX"), Field("_nClipY"), Field("_nClipW"), Field("_nClipH")});
    }
    // _nId holds the address of the ZvGraphics as an integer, so this works only between
    // createContext and finalize, which sets the field to 0.
    std::string DeviceClip()
    {
        const auto* context = reinterpret_cast<const ZvGraphics*>(static_cast<intptr_t>(Field("_nId")));
        return Text({context->clipX, context->clipY, context->clipWidth, context->clipHeight});
    }
    static std::string Text(const std::vector<int32_t>& r)
    {
        return std::to_string(r[0]) + "," + std::to_string(r[1]) + " " + std::to_string(r[2]) + "x" +
               std::to_string(r[3]);
    }

    VmkitObject g_ = nullptr;
};

TEST_F(GraphicsNatives, ClipTableOverSetClipClipRectTranslateAndSetOrigin)
{
    struct Step {
        const char* method;
        std::vector<int> args;
        const char* javaClip;
        const char* deviceClip;
    };
    // The rows build on each other and can't be reordered. After translate by 5,5 the device clip
    // stays at 10,10 while the Java clip becomes 5,5. clipRect 0,0 50x50 then covers 5 to 55 on
    // the device, which leaves 10 to 55 of the old clip, hence 45x45. A setClip reaching off the
    // screen keeps its values in Java and is cut only on the device: -20,300 100x100 becomes 0,300
    // 80x20.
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
    };
    for (const Step& s : steps) {
        ASSERT_EQ(Do(s.method, s.args).status, VMKIT_CALL_RETURNED) << s.method;
        EXPECT_EQ(JavaClip(), s.javaClip) << s.method;
        EXPECT_EQ(DeviceClip(), s.deviceClip) << s.method;
    }

    // The upper clip bounds every clip, and a clip outside it is empty at
    // its corner.
    Do("setOrigin", {0, 0});
    Field("_nUpperClipX") = 50;
    Field("_nUpperClipY") = 60;
    Field("_nUpperClipW") = 10;
    Field("_nUpperClipH") = 10;
    Do("setClip", {0, 0, 240, 320});
    EXPECT_EQ(DeviceClip(), "50,60 10x10");
    // The rectangle 0,0 5x5 lies wholly outside the upper clip at 50,60, so the device clip
    // collapses to size 0 while the Java fields keep what was asked for.
    Do("setClip", {0, 0, 5, 5});
    EXPECT_EQ(DeviceClip(), "50,60 0x0");
    EXPECT_EQ(JavaClip(), "0,0 5x5");
}

TEST_F(GraphicsNatives, ColoursAndTheirArgumentChecks)
{
    // The signature picks between the two setColor overloads. The packed form drops the top byte
    // instead of refusing it, so 0x12345678 is stored as 0x345678.
    Do("setColor", {0x12345678}, "(I)V");
    EXPECT_EQ(Field("_nRGB"), 0x345678);
    Do("setColor", {0xFFFFFF}, "(I)V");
    EXPECT_EQ(Do("getGrayScale", {}).intValue, 255);
    Do("setGrayScale", {0x40});
    EXPECT_EQ(Field("_nRGB"), 0x404040);
    EXPECT_EQ(Do("getGrayScale", {}).intValue, 0x40);
    Do("setColor", {1, 2, 3}, "(III)V");
    EXPECT_EQ(Field("_nRGB"), 0x010203);

    struct Case {
        const char* method;
        std::vector<int> args;
        const char* signature;
    };
    const Case refused[] = {{"setColor", {256, 0, 0}, "(III)V"},
                            {"setColor", {0, -1, 0}, "(III)V"},
                            {"setColor", {0, 0, 1000}, "(III)V"},
                            {"setGrayScale", {-1}, nullptr},
                            {"setGrayScale", {256}, nullptr}};
    for (const Case& c : refused) {
        VmkitCallResult result = Do(c.method, c.args, c.signature);
        EXPECT_EQ(ExceptionClass(result), "java/lang/IllegalArgumentException") << c.method << " " << c.args[0];
        // A refused call must leave the colour of the last accepted one, so the arguments have to
        // be checked before the field is written.
        EXPECT_EQ(Field("_nRGB"), 0x010203);
    }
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

TEST_F(GraphicsNatives, FillRectDrawsTranslatedAndSkipsEmptyRectangles)
{
    RasterSurface* screen = kjava_gfx_getScreenSurface();
    ASSERT_NE(screen, nullptr);
    // The screen is blanked first, so that a '#' in the grid can come only from the fills below.
    std::fill(screen->pixels, screen->pixels + screen->width * screen->height, 0);
    Do("setColor", {0xFFFFFF}, "(I)V");
    // With the origin at 2,1 the 3x2 rectangle lands on columns 2 to 4 of rows 1 and 2. The two
    // empty rectangles would start at column 6, still inside the 8 columns read back, so a stray
    // pixel there would show.
    Do("translate", {2, 1});
    Do("fillRect", {0, 0, 3, 2});
    Do("fillRect", {4, 0, 0, 2});  // width 0: nothing
    Do("fillRect", {4, 0, 2, -1});
    std::string grid;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x)
            grid += screen->pixels[y * screen->width + x] ? '#' : '.';
        grid += '\n';
    }
    EXPECT_EQ(grid,
              "........\n"
              "..###...\n"
              "..###...\n"
              "........\n");
}

}  // namespace
