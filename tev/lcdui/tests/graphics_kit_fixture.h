// The lcdui kit with the Graphics, Font and text natives registered and one
// Graphics of the whole 240 x 320 screen, as the reset native leaves it.
#pragma once

#include "lcdui_kit_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

struct RasterSurface;

class GraphicsKit : public LcduiKit {
protected:
    static constexpr char kGraphics[] = "javax/microedition/lcdui/Graphics";
    static constexpr char kImage[] = "javax/microedition/lcdui/Image";
    static constexpr char kFont[] = "javax/microedition/lcdui/Font";

    void SetUp() override;

    int32_t& Field(const char* name) { return IntField(g_, kGraphics, name); }
    VmkitCallResult Do(const char* method, const std::vector<int>& ints,
                       const std::vector<VmkitObject>& objects = {}, const char* signature = nullptr)
    {
        return Call(kGraphics, method, g_, ints, objects, signature);
    }
    // "x,y wxh" of the Java clip fields and of the context's device clip.
    std::string JavaClip();
    std::string DeviceClip();
    static std::string Text(const std::vector<int32_t>& r);

    static RasterSurface* Screen();
    static void ClearScreen();
    // The screen's pixels of the box as rows of characters: '.' black, the
    // letter 'a' + i for palette[i] (0xRRGGBB), '#' for any other colour.
    static std::string Grid(int x, int y, int w, int h, const std::vector<uint32_t>& palette = {0xFFFFFF});

    // An Image object over an image record made of ARGB words.
    VmkitObject NewImage(const std::vector<uint32_t>& argb, int width, int height);
    static VmkitObject NewCharArray(const std::u16string& text);
    static VmkitObject NewIntArray(const std::vector<uint32_t>& values);

    VmkitObject g_ = nullptr;
};
