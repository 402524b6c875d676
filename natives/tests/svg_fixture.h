// The vector-graphics natives through the kit stand-in: the natives handed
// to the extension table and registered under the names the table finds
// them by, a fresh device (the image spool folder, the registry), lcdui
// Graphics objects over pixel grids of the test's own, and calls by class
// and method.
#pragma once

#include "services_kit_fixture.h"
#include "zv_graphics.h"

#include "device_root.h"

#include <svg/hgj_binding.h>
#include <svg/standin.h>

#include <cstdint>
#include <string>
#include <vector>

namespace svg_test {

constexpr char kContext[] = "fi/hybrid/commons/HGContext";
constexpr char kImage[] = "fi/hybrid/m2g/SVGImageImpl";
constexpr char kDocument[] = "fi/hybrid/m2g/DocumentImpl";
constexpr char kElement[] = "fi/hybrid/m2g/SVGElementImpl";
constexpr char kNode[] = "fi/hybrid/m2g/NodeImpl";
constexpr char kSurface[] = "fi/hybrid/commons/surface/Surface";
constexpr char kScalable[] = "fi/hybrid/m2g/ScalableGraphicsImpl";
constexpr char kFinalizer[] = "fi/hybrid/commons/platforms/NativeProxyNativeFinalizer";
constexpr char kGraphics[] = "javax/microedition/lcdui/Graphics";

int32_t Bits(float value);
float Float(int32_t bits);

struct Arg {
    Arg(int32_t value) : slot(static_cast<uintptr_t>(static_cast<uint32_t>(value))) {}
    Arg(float value) : slot(static_cast<uint32_t>(Bits(value))) {}
    Arg(VmkitObject object) : slot(reinterpret_cast<uintptr_t>(object)) {}
    uintptr_t slot;
};

// A pixel grid an lcdui Graphics draws into (RGB565).
struct Canvas {
    Canvas(int32_t width, int32_t height);
    std::vector<uint16_t> pixels;
    RasterSurface surface{};
    ZvGraphics context{};
    VmkitObject graphics = nullptr;
    // Rows of characters by the legend (colour -> character); '?' for
    // any other colour.
    std::vector<std::string> Grid(const std::vector<std::pair<uint16_t, char>>& legend) const;
};

class SvgKit : public ServicesKit {
protected:
    void SetUp() override;
    void TearDown() override;

    static VmkitCallResult Call(const char* klass, const char* method, std::vector<Arg> args,
                                VmkitObject self = nullptr);
    // The int answer of a call that returned without an exception.
    static int32_t Int(const char* klass, const char* method, std::vector<Arg> args);
    static VmkitObject Bytes(const std::string& bytes);
    static VmkitObject Ints(const std::vector<int32_t>& words);
    static VmkitObject String(const char* text);
    static std::string Text(int32_t context, int32_t stringHandle);

    // A new binding context, destroyed with the test.
    int32_t NewContext();
    // An image loaded from the bytes through the stream rows in pieces of
    // `piece` bytes, stopping at the first piece refused. The exception the
    // load left (type, message) is kept in loadError_ and loadMessage_.
    int32_t Load(int32_t context, const std::string& document, int32_t piece = 7);
    // The Graphics of the canvas as the target of a render.
    void MakeGraphics(Canvas& canvas);
    // Renders the image into the canvas through a surface made for it.
    void Render(int32_t context, int32_t image, Canvas& canvas, uint32_t background = 0xFFFFFF);
    // The pending exception's type of the context (0 for none), with its
    // message.
    static int32_t Exception(int32_t context, std::string* message = nullptr);
    static void* Pointer(int32_t handle);

    test_support::DeviceRoot device_;
    std::vector<int32_t> contexts_;
    int32_t loadError_ = 0;
    std::string loadMessage_;
};

}  // namespace svg_test
