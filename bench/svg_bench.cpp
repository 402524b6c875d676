// The SVG engine's paths beside their peers: a 200 KB document fed through
// the stream natives into the engine stand-in (the integration layer's
// parser over expat, the DOM built) against expat parsing the same bytes
// with empty handlers; and 500 solid rectangles rendered through the render
// native into a 240 x 320 RGB565 Graphics against
// pixman_image_fill_rectangles. Each reports "ratio" = our time / the
// peer's time per call, measured in one run.
#include "bench_compare.h"
#include "mx_native_method.h"
#include "services_kit_fixture.h"
#include "svg_natives.h"
#include "zv_environment.h"
#include "zv_graphics.h"

#include <svg/hgj_binding.h>
#include <vmkit/java_call.h>
#include <vmkit/standin.h>

#include <benchmark/benchmark.h>
#include <expat.h>
#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using bench::Compare;

constexpr int32_t kWidth = 240;
constexpr int32_t kHeight = 320;

// The kit standalone, with the natives under their names, for the process.
class Kit : public ServicesKit {
public:
    // SetUp runs first because the declarations and registrations after it need the kit up. The
    // _nId field declared here is the one BM_SolidRectangles later looks up to tie a Graphics
    // object to its native context.
    void Start()
    {
        SetUp();
        static const VmkitFieldSpec kGraphicsFields[] = {{"_nId", "I", 0}};
        vmkitDeclareClass("javax/microedition/lcdui/Graphics", nullptr, kGraphicsFields, 1);
        int count = 0;
        const ZvExtLibNativeRow* rows = SvgNatives_rows(&count);
        // The table is handed over before the loop, which registers whatever ZvExtLibFindNative
        // returns for each name instead of a pointer taken from the row.
        ZvExtLibSetNatives(rows, count);
        for (int i = 0; i < count; ++i)
            vmkitRegisterNative(
                rows[i].className, rows[i].methodName, nullptr,
                reinterpret_cast<VmkitNativeFunction>(ZvExtLibFindNative(rows[i].className, rows[i].methodName)));
    }
    void End() { TearDown(); }
    // The empty body makes the fixture a concrete class, so TheKit can create it with new, without
    // a test runner.
    void TestBody() override {}
};

// Stays null until a benchmark first calls TheKit, so a run whose filter selects no benchmark
// never starts the kit, and main checks for that.
Kit* g_kit = nullptr;

Kit& TheKit()
{
    if (!g_kit) {
        g_kit = new Kit;
        g_kit->Start();
    }
    return *g_kit;
}

// Objects a benchmark keeps while it runs, held as roots. The library runs
// each benchmark function several times: every run starts over with the
// slots (what an earlier run kept is no longer used), so the block cannot
// overflow into what lies beside it.
VmkitObject g_slots[8];
// The 8 must match the length of g_slots, since Keep trusts the capacity before it writes.
VmkitRootBlock g_roots{nullptr, 8, 0, g_slots};

// Clears the slots as well as the count, so no pointer from an earlier run stays behind in the
// block.
void ForgetKept()
{
    for (VmkitObject& slot : g_slots)
        slot = nullptr;
    g_roots.used = 0;
}

// Returns its argument so that a creation call can be wrapped in place. BM_SolidRectangles keeps
// three objects a run; a ninth without ForgetKept in between would abort instead of writing past
// g_slots.
VmkitObject Keep(VmkitObject object)
{
    vmkitRegisterRoots(&g_roots);
    if (g_roots.used == g_roots.capacity) {
        std::fprintf(stderr, "svg_bench: more objects kept than the root block holds\n");
        std::abort();
    }
    g_slots[g_roots.used++] = object;
    return object;
}

int32_t Call(const char* klass, const char* method, std::vector<uintptr_t> slots)
{
    return vmkit::CallNativeSlots(klass, method, slots).intValue;
}

// Going through uint32_t zero-extends the value where a slot is wider than 32 bits: -1 becomes
// 0xFFFFFFFF, not a slot with all its bits set.
uintptr_t Slot(int32_t value)
{
    return static_cast<uint32_t>(value);
}

// The slot carries a bare address and roots nothing; objects used across calls must be held
// through Keep.
uintptr_t Slot(VmkitObject object)
{
    return reinterpret_cast<uintptr_t>(object);
}

// Runs until both limits are met: (0, 200 * 1024) is bounded by size, (500, 0) by count. Rectangle
// 1 gets x 37, y 53, width 5, height 4 and fill #3779b1. The largest right edge is 219 + 20 = 239
// and the lowest bottom edge 299 + 15 = 314, so nothing leaves the 240 x 320 surface.
std::string Rectangles(int count, size_t atLeast)
{
    std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"240\" height=\"320\">\n";
    char line[160];
    for (int i = 0; i < count || text.size() < atLeast; ++i) {
        std::snprintf(line, sizeof line,
                      "  <rect id=\"r%d\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#%06x\"/>\n", i,
                      (i * 37) % 220, (i * 53) % 300, 4 + i % 17, 3 + i % 13, (i * 2654435761u) & 0xFFFFFF);
        text += line;
    }
    return text + "</svg>\n";
}

// Feeds the array in pieces of 4096 bytes, the last one shorter: 10000 bytes go in as 4096, 4096
// and 1808. The caller owns the returned image handle.
int32_t LoadDocument(int32_t context, VmkitObject data, int32_t size)
{
    constexpr char kImage[] = "fi/hybrid/m2g/SVGImageImpl";
    const int32_t image = Call(kImage, "create", {Slot(context)});
    Call(kImage, "openStream", {Slot(image), Slot(static_cast<VmkitObject>(nullptr))});
    for (int32_t at = 0; at < size; at += 4096)
        Call(kImage, "feedStreamData",
             {Slot(image), Slot(1), Slot(data), Slot(at), Slot(size - at < 4096 ? size - at : 4096)});
    Call(kImage, "feedStreamEnd", {Slot(image), Slot(1)});
    Call(kImage, "closeStream", {Slot(image), Slot(1)});
    return image;
}

void BM_DocumentThroughTheStreamRows(benchmark::State& state)
{
    TheKit();
    ForgetKept();
    const std::string text = Rectangles(0, 200 * 1024);
    VmkitObject data = Keep(mxNativeMethod_newByteArray(text.data(), static_cast<int>(text.size())));
    const int32_t context = Call("fi/hybrid/commons/HGContext", "create", {});
    const int32_t size = static_cast<int32_t>(text.size());
    Compare(
        state,
        [&] {
            // The image is created and finalized within the timed call, so images do not pile up
            // over the iterations; the peer likewise creates and frees its parser each time.
            const int32_t image = LoadDocument(context, data, size);
            Call("fi/hybrid/commons/NativeProxy", "doFinalize", {Slot(image)});
        },
        [&] {
            XML_Parser parser = XML_ParserCreate(nullptr);
            XML_SetElementHandler(
                parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
            XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
            // The closing 1 marks the input as final: expat gets the whole text in one call, while
            // our side gets it in pieces.
            XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1);
            XML_ParserFree(parser);
        });
    Call("fi/hybrid/commons/NativeProxy", "doFinalize", {Slot(context)});
}
BENCHMARK(BM_DocumentThroughTheStreamRows)->Unit(benchmark::kMicrosecond);

void BM_SolidRectangles(benchmark::State& state)
{
    TheKit();
    ForgetKept();
    const std::string text = Rectangles(500, 0);
    VmkitObject data = Keep(mxNativeMethod_newByteArray(text.data(), static_cast<int>(text.size())));
    const int32_t context = Call("fi/hybrid/commons/HGContext", "create", {});
    // Loaded once, outside the timed part, so that only rendering is compared.
    const int32_t image = LoadDocument(context, data, static_cast<int32_t>(text.size()));

    std::vector<uint16_t> pixels(kWidth * kHeight);
    RasterSurface surface{pixels.data(), kWidth, kHeight, 0, 1, nullptr};
    ZvGraphics graphicsContext{};
    graphicsContext.surface = &surface;
    graphicsContext.clipWidth = kWidth;
    graphicsContext.clipHeight = kHeight;
    VmkitClass klass = vmkitLoadClass("javax/microedition/lcdui/Graphics");
    VmkitObject graphics = Keep(vmkitNewObject(klass));
    // The object's _nId field carries the address of graphicsContext, so that struct, its surface
    // and the pixels must live until the last render.
    mxNativeMethod_setIntField(vmkitGetFieldId(klass, "_nId", "I"), graphics,
                               static_cast<int32_t>(reinterpret_cast<uintptr_t>(&graphicsContext)));
    const int32_t surfaceHandle = Call("fi/hybrid/commons/surface/Surface", "create", {Slot(context)});
    Call("fi/hybrid/commons/surface/Surface", "initAsGraphics",
         {Slot(surfaceHandle), Slot(graphics), Slot(static_cast<VmkitObject>(nullptr))});
    const int32_t scalable = Call("fi/hybrid/m2g/ScalableGraphicsImpl", "create", {Slot(context)});
    // The array is rooted before the int array is created, so that one is reachable through it
    // once stored. Element 0 holds the surface handle, element 1 the Graphics.
    VmkitObject target = Keep(vmkitNewArray(VMKIT_ARRAY_OBJECT, 3));
    mxNativeMethod_setObjectArrayElement(target, 0, mxNativeMethod_newIntArray(&surfaceHandle, 1));
    mxNativeMethod_setObjectArrayElement(target, 1, graphics);

    // The same rectangles for pixman, one colour each.
    std::vector<pixman_rectangle16_t> rects;
    std::vector<uint16_t> reference(kWidth * kHeight);
    // The stride is in bytes and pixman needs a multiple of four: 240 * 2 = 480. The image only
    // borrows the reference buffer.
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_r5g6b5, kWidth, kHeight,
                                                   reinterpret_cast<uint32_t*>(reference.data()), kWidth * 2);
    // Repeats the formulas in Rectangles; a change to one must be made in the other, or the two
    // sides draw different shapes.
    for (int i = 0; i < 500; ++i)
        rects.push_back(
            {int16_t((i * 37) % 220), int16_t((i * 53) % 300), uint16_t(4 + i % 17), uint16_t(3 + i % 13)});
    const pixman_rectangle16_t whole = {0, 0, kWidth, kHeight};
    Compare(
        state,
        [&] {
            Call("fi/hybrid/m2g/ScalableGraphicsImpl", "render", {Slot(scalable), Slot(image), Slot(target)});
        },
        [&] {
            pixman_color_t white = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
            pixman_image_fill_rectangles(PIXMAN_OP_SRC, dst, &white, 1, &whole);
            for (int i = 0; i < 500; ++i) {
                const uint32_t rgb = (uint32_t(i) * 2654435761u) & 0xFFFFFF;
                // Multiplying by 257 widens 8 bits to pixman's 16 exactly: 0x37 becomes 0x3737 and
                // 0xFF becomes 0xFFFF.
                pixman_color_t c = {uint16_t((rgb >> 16) * 257), uint16_t((rgb >> 8 & 255) * 257),
                                    uint16_t((rgb & 255) * 257), 0xFFFF};
                pixman_image_fill_rectangles(PIXMAN_OP_SRC, dst, &c, 1, &rects[size_t(i)]);
            }
        });
    pixman_image_unref(dst);
    Call("fi/hybrid/commons/NativeProxy", "doFinalize", {Slot(context)});
}
BENCHMARK(BM_SolidRectangles)->Unit(benchmark::kMicrosecond);

}  // namespace

// The kit is torn down as after a test before the process ends.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The roots are emptied while the kit is still up, before End tears it down.
    ForgetKept();
    if (g_kit) {
        g_kit->End();
        delete g_kit;
        g_kit = nullptr;
    }
    return 0;
}
