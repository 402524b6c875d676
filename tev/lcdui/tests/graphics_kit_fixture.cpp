/*
 * Sets up a Java Graphics object bound to the 240 x 320 screen and supplies helpers to read clips
 * and pixels and to build images and arrays. SetUp registers the natives, loads the classes and
 * initialises their field ids before creating the object and its context. The helpers then work on
 * that object's fields, its native context and the screen surface.
 */
#include "graphics_kit_fixture.h"

#include "graphics_natives.h"
#include "raster.h"
#include "zv_graphics.h"
#include "zv_image.h"

#include <vmkit/standin.h>

#include <algorithm>
#include <cstring>

void GraphicsKit::SetUp()
{
    LcduiKit::SetUp();
    TevGraphicsNatives_register();
    vmkitLoadClass(kGraphics);
    vmkitLoadClass(kImage);
    vmkitLoadClass(kFont);
    CallInt(kGraphics, "initFieldIds");
    CallInt(kFont, "initFieldIds");
    g_ = New(kGraphics);
    VmkitCallResult context = Call(kGraphics, "createContext", nullptr, {0});
    ASSERT_EQ(context.status, VMKIT_CALL_RETURNED);
    ASSERT_NE(context.intValue, -1);
    // The context id must be in the object before reset runs on it.
    Field("_nId") = context.intValue;
    Field("WIDTH") = 240;
    Field("HEIGHT") = 320;
    ASSERT_EQ(Do("reset", {240, 320, CallInt(kFont, "getNativeFontBySpecifier", {0})}).status, VMKIT_CALL_RETURNED);
    ClearScreen();
}

std::string GraphicsKit::JavaClip()
{
    return Text({Field("_nClipX"), Field("_nClipY"), Field("_nClipW"), Field("_nClipH")});
}

// Reads the clip held by the native context, whereas JavaClip reads the object's fields; both use
// the same text form, so they can be compared.
std::string GraphicsKit::DeviceClip()
{
    int32_t r[4] = {};
    ZvGraphicsGetClip(Field("_nId"), r);
    return Text({r[0], r[1], r[2], r[3]});
}

// Expects at least four values and writes x,y wxh, such as "0,0 240x320".
std::string GraphicsKit::Text(const std::vector<int32_t>& r)
{
    return std::to_string(r[0]) + "," + std::to_string(r[1]) + " " + std::to_string(r[2]) + "x" +
           std::to_string(r[3]);
}

RasterSurface* GraphicsKit::Screen()
{
    return kjava_gfx_getScreenSurface();
}

void GraphicsKit::ClearScreen()
{
    RasterSurface* screen = Screen();
    // Rows follow one another without padding, so one fill covers the surface. Grid shows the 0
    // written here as '.'.
    std::fill(screen->pixels, screen->pixels + screen->width * screen->height, 0);
}

// Palette entry i becomes the letter 'a' + i after conversion to RGB565; if two entries convert to
// the same value, the later one wins. Other nonzero pixels become '#'. The rectangle must lie on
// the screen, as it is not clipped.
std::string GraphicsKit::Grid(int x, int y, int w, int h, const std::vector<uint32_t>& palette)
{
    const RasterSurface* screen = Screen();
    std::string grid;
    for (int row = y; row < y + h; ++row) {
        for (int col = x; col < x + w; ++col) {
            const uint16_t pixel = screen->pixels[row * screen->width + col];
            char c = pixel ? '#' : '.';
            for (size_t i = 0; i < palette.size(); ++i)
                if (pixel && pixel == ZvColorToRgb565(palette[i]))
                    c = static_cast<char>('a' + i);
            grid += c;
        }
        grid += '\n';
    }
    return grid;
}

// The object's fields are filled by hand to match the native record, whose handle goes into _nId.
VmkitObject GraphicsKit::NewImage(const std::vector<uint32_t>& argb, int width, int height)
{
    int error = 0;
    const int record = ZvImageCreateFromARGB(argb.data(), width, height, 1, &error);
    EXPECT_NE(record, -1);
    VmkitObject image = New(kImage);
    IntField(image, kImage, "_nId") = record;
    IntField(image, kImage, "_nWidth") = width;
    IntField(image, kImage, "_nHeight") = height;
    return image;
}

VmkitObject GraphicsKit::NewCharArray(const std::u16string& text)
{
    VmkitObject array = vmkitNewArray(VMKIT_ARRAY_CHAR, static_cast<int32_t>(text.size()));
    // The elements start at a fixed offset in the array object; each UTF-16 unit takes two bytes.
    std::memcpy(reinterpret_cast<char*>(array) + VMKIT_ARRAY_DATA_OFFSET, text.data(), text.size() * 2);
    return array;
}

VmkitObject GraphicsKit::NewIntArray(const std::vector<uint32_t>& values)
{
    VmkitObject array = vmkitNewArray(VMKIT_ARRAY_INT, static_cast<int32_t>(values.size()));
    // Bits are copied unchanged, so an opaque colour such as 0xFF000000 becomes a negative Java
    // int.
    std::memcpy(reinterpret_cast<char*>(array) + VMKIT_ARRAY_DATA_OFFSET, values.data(), values.size() * 4);
    return array;
}
