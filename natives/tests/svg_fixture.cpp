#include "svg_fixture.h"

#include "mx_native_method.h"
#include "svg_natives.h"
#include "vmkit/java_call.h"
#include "zv_environment.h"

#include <vmkit/standin.h>

#include <algorithm>
#include <cstring>

namespace svg_test {

// Copies the bit pattern instead of converting the value: 1.0f gives 0x3F800000, where a cast
// would give 1.
int32_t Bits(float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

float Float(int32_t bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// The 0x1111 fill lets a test tell pixels that were never drawn. The surface points into the pixel
// vector and the context points at the surface, so resizing the vector, or copying or moving the
// canvas, would leave those pointers aimed at the wrong place.
Canvas::Canvas(int32_t width, int32_t height) : pixels(static_cast<size_t>(width * height), 0x1111)
{
    surface = RasterSurface{pixels.data(), width, height, 0, 1, nullptr};
    context.surface = &surface;
    context.clipWidth = width;
    context.clipHeight = height;
}

std::vector<std::string> Canvas::Grid(const std::vector<std::pair<uint16_t, char>>& legend) const
{
    std::vector<std::string> rows;
    for (int32_t y = 0; y < surface.height; ++y) {
        std::string row;
        for (int32_t x = 0; x < surface.width; ++x) {
            char c = '?';
            // The search does not stop at a match, so the last legend entry for a colour wins.
            // With only 0xF800 marked as R, a red pixel beside an undrawn one reads R?.
            for (const auto& [colour, mark] : legend) {
                if (pixels[static_cast<size_t>(y * surface.width + x)] == colour)
                    c = mark;
            }
            row += c;
        }
        rows.push_back(row);
    }
    return rows;
}

void SvgKit::SetUp()
{
    ServicesKit::SetUp();
    // A fatal failure in the base ends just the base's SetUp, so it has to be asked for here.
    if (HasFatalFailure())
        return;
    static const VmkitFieldSpec kGraphicsFields[] = {{"_nId", "I", 0}};
    static const VmkitFieldSpec kProxyFields[] = {{"handle", "I", 0}};
    // Declarations last for the process; a second one is refused.
    vmkitDeclareClass(kGraphics, nullptr, kGraphicsFields, 1);
    vmkitDeclareClass(kFinalizer, nullptr, kProxyFields, 1);
    int count = 0;
    const ZvExtLibNativeRow* rows = SvgNatives_rows(&count);
    ASSERT_EQ(ZvExtLibSetNatives(rows, count), ZV_EXTLIB_NATIVE_COUNT);
    // The kit finds extension natives by name through the table; the
    // standalone kit is given them under the same names.
    for (int i = 0; i < count; ++i) {
        // Registering what the lookup finds, and not the row's own pointer, means the tests run
        // the functions the table really hands out.
        void* found = ZvExtLibFindNative(rows[i].className, rows[i].methodName);
        ASSERT_NE(found, nullptr) << rows[i].className << "." << rows[i].methodName;
        ASSERT_EQ(vmkitRegisterNative(rows[i].className, rows[i].methodName, nullptr,
                                      reinterpret_cast<VmkitNativeFunction>(found)),
                  0);
    }
}

void SvgKit::TearDown()
{
    // Contexts are finalised while the table of natives is still set; it is cleared after them,
    // and the base goes last.
    for (int32_t context : contexts_)
        Call("fi/hybrid/commons/NativeProxy", "doFinalize", {context});
    ZvExtLibSetNatives(nullptr, 0);
    ServicesKit::TearDown();
}

VmkitCallResult SvgKit::Call(const char* klass, const char* method, std::vector<Arg> args, VmkitObject self)
{
    std::vector<uintptr_t> slots;
    for (const Arg& a : args)
        slots.push_back(a.slot);
    return vmkit::CallNativeSlots(klass, method, slots, self);
}

int32_t SvgKit::Int(const char* klass, const char* method, std::vector<Arg> args)
{
    VmkitCallResult result = Call(klass, method, std::move(args));
    EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << klass << "." << method;
    return result.intValue;
}

VmkitObject SvgKit::Bytes(const std::string& bytes)
{
    return mxNativeMethod_newByteArray(bytes.data(), static_cast<int>(bytes.size()));
}

VmkitObject SvgKit::Ints(const std::vector<int32_t>& words)
{
    return mxNativeMethod_newIntArray(words.data(), static_cast<int>(words.size()));
}

VmkitObject SvgKit::String(const char* text)
{
    return vmkitNewStringUtf8(text);
}

std::string SvgKit::Text(int32_t context, int32_t stringHandle)
{
    // Strings are read through a library object, so a short-lived one is made for the context. The
    // count answered, not the zero fill, sets the length of the text.
    const int32_t library = Int("fi/hybrid/m2g/Library", "create", {context, static_cast<VmkitObject>(nullptr)});
    VmkitObject out = Bytes(std::string(256, '\0'));
    const int32_t n = Int("fi/hybrid/m2g/Library", "getStringBytes", {library, stringHandle, out});
    Call("fi/hybrid/commons/NativeProxy", "doFinalize", {library});
    return std::string(static_cast<const char*>(mxNativeMethod_getArrayData(out)), static_cast<size_t>(n));
}

int32_t SvgKit::NewContext()
{
    const int32_t context = Int(kContext, "create", {});
    EXPECT_NE(context, 0);
    if (context)
        contexts_.push_back(context);
    return context;
}

int32_t SvgKit::Load(int32_t context, const std::string& document, int32_t piece)
{
    const int32_t image = Int(kImage, "create", {context});
    EXPECT_EQ(Int(kImage, "openStream", {image, String("test.svg")}), 1);
    VmkitObject data = Bytes(document);
    bool refused = false;
    // A document of 16 bytes in pieces of 7 is fed as 7, 7 and 2, from one array at growing
    // offsets. An empty document skips the loop and goes straight to the end call. The piece size
    // must be above 0, or the offset would not advance.
    for (size_t at = 0; at < document.size() && !refused; at += static_cast<size_t>(piece)) {
        const int32_t n = static_cast<int32_t>(std::min(document.size() - at, static_cast<size_t>(piece)));
        refused = Int(kImage, "feedStreamData", {image, 1, data, static_cast<int32_t>(at), n}) != n;
    }
    // The Java side reads the exception after each call, before the next.
    if (!refused)
        Call(kImage, "feedStreamEnd", {image, 1});
    // Taken before closeStream, so what is kept is the state the load itself left.
    loadError_ = Exception(context, &loadMessage_);
    Call(kImage, "closeStream", {image, 1});
    return image;
}

void SvgKit::MakeGraphics(Canvas& canvas)
{
    VmkitClass klass = vmkitLoadClass(kGraphics);
    canvas.graphics = vmkitNewObject(klass);
    // The field holds the address of canvas.context, so the canvas must stay in place while its
    // Graphics object is in use.
    mxNativeMethod_setIntField(vmkitGetFieldId(klass, "_nId", "I"), canvas.graphics,
                               static_cast<int32_t>(reinterpret_cast<uintptr_t>(&canvas.context)));
}

void SvgKit::Render(int32_t context, int32_t image, Canvas& canvas, uint32_t background)
{
    if (!canvas.graphics)
        MakeGraphics(canvas);
    const int32_t surface = Int(kSurface, "create", {context});
    ASSERT_EQ(Int(kSurface, "initAsGraphics", {surface, canvas.graphics, static_cast<VmkitObject>(nullptr)}), 1);
    const int32_t graphics = Int(kScalable, "create", {context});
    Call(kScalable, "setBackgroundColor", {graphics, static_cast<int32_t>(background)});
    // Element 0 is an int array with the surface's handle and element 1 the Graphics that surface
    // was set up for; element 2 is not filled in.
    VmkitObject target = vmkitNewArray(VMKIT_ARRAY_OBJECT, 3);
    mxNativeMethod_setObjectArrayElement(target, 0, Ints({surface}));
    mxNativeMethod_setObjectArrayElement(target, 1, canvas.graphics);
    EXPECT_EQ(Call(kScalable, "render", {graphics, image, target}).status, VMKIT_CALL_RETURNED);
    EXPECT_EQ(Exception(context), 0);
    Call("fi/hybrid/commons/NativeProxy", "doFinalize", {graphics});
    Call("fi/hybrid/commons/NativeProxy", "doFinalize", {surface});
}

int32_t SvgKit::Exception(int32_t context, std::string* message)
{
    const int32_t type = Int(kContext, "getExceptionType", {context});
    if (message) {
        VmkitObject out = Bytes(std::string(256, '\0'));
        const int32_t n = Int(kContext, "getExceptionMessage", {context, out});
        *message = std::string(static_cast<const char*>(mxNativeMethod_getArrayData(out)), static_cast<size_t>(n));
    }
    return type;
}

void* SvgKit::Pointer(int32_t handle)
{
    return hgjKitContextOf(handle);
}

}  // namespace svg_test
