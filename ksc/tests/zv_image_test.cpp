/*
 * Checks how image files and ARGB words become RasterSurface records, and how those are read back,
 * drawn and freed. PNG data goes through a decoder of its own and other data through the imaging
 * factory; both end in RGB565 pixels with an optional alpha plane. A handle is the record's
 * address, so the tests look straight into the record. The fixture notes the free native bytes and
 * live imaging objects before a test and compares them afterwards, so a test must destroy what it
 * creates or its teardown fails.
 */
#include "zv_image.h"

#include "zv_graphics.h"

#include "allocation_meter.h"
#include "image_files.h"
#include "km_service.h"
#include "mx_native_memory.h"
#include "png_files.h"
#include "services_kit_fixture.h"
#include "trace_capture.h"

#include "com/com_control.h"
#include "core/fault.h"

#include <imaging.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <vector>

using test_support::Bytes;
using test_support::Chunk;
using test_support::Deflate;
using test_support::Ihdr;
using test_support::PngFile;

namespace {

// An 8-bit RGBA PNG of the given pixels (0xAARRGGBB), rows unfiltered.
Bytes RgbaPng(int width, int height, const std::vector<uint32_t>& argb)
{
    // Each row is a filter byte 0 followed by R, G, B, A per pixel. The fixture's 2 x 1 picture
    // gives nine bytes: 00, 10 20 30 FF, 40 50 60 FF.
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            uint32_t p = argb[size_t(y) * width + x];
            raw.insert(raw.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
        }
    }
    return PngFile({Ihdr(uint32_t(width), uint32_t(height), 8, 6), Chunk("IDAT", Deflate(raw)), Chunk("IEND", {})});
}

// Valid only for a handle from a successful creation: -1 would become a pointer that must not be
// followed.
const RasterSurface* Surface(int handle)
{
    return reinterpret_cast<const RasterSurface*>(static_cast<intptr_t>(handle));
}

// Bytes the native memory can still give from the chunks it holds; the heap
// joins freed neighbours, so the figure comes back exactly when everything
// made since is freed.
int FreeNativeBytes()
{
    // Takes blocks until none is left, large sizes first and then smaller ones for the remainders.
    // The blocks are held until the count is done, since freeing one early would let it be counted
    // again.
    std::vector<void*> blocks;
    int total = 0;
    for (int size : {4096, 256, 16}) {
        while (void* block = mxMemory_allocFromChunks(size)) {
            blocks.push_back(block);
            total += size;
        }
    }
    for (void* block : blocks)
        mxMemory_freePointer(block);
    return total;
}

// Brackets a test with two measurements. Setup takes them after a trial decode of each kind;
// teardown repeats them before COM and the kit are shut down, in the reverse order of their start.
class ZvImageRecords : public ServicesKit {
protected:
    void SetUp() override
    {
        ServicesKit::SetUp();
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // One decode of each kind first, so that the chunks native memory
        // borrows for them are in place before anything is measured.
        int error = 0;
        ZvImageDestroy(ZvImageCreate(png_.data(), int(png_.size()), &error));
        ZvImageDestroy(ZvImageCreate(gif_.data(), int(gif_.size()), &error));
        objects_ = platform::com::ImagingObjectsAlive();
        free_ = FreeNativeBytes();
    }
    void TearDown() override
    {
        // Comes first so that a fault still armed by the test cannot disturb the checks and the
        // shutdown below.
        platform::core::ClearFaults();
        EXPECT_EQ(platform::com::ImagingObjectsAlive(), objects_);
        EXPECT_EQ(FreeNativeBytes(), free_);
        CoUninitialize();
        ServicesKit::TearDown();
    }
    int Create(const Bytes& data, int* error) { return ZvImageCreate(data.data(), int(data.size()), error); }

    const Bytes png_ = RgbaPng(2, 1, {0xFF102030, 0xFF405060});
    // 3 x 2 with palette index 1 transparent.
    const Bytes gif_ = test_support::GifFile(3, 2, {0xFF0000, 0x00FF00, 0x0000FF}, {0, 1, 2, 2, 1, 0}, 1);
    int objects_ = 0;
    int free_ = 0;
};

}  // namespace

TEST_F(ZvImageRecords, AlphaKindFollowsTheDecodedAlpha)
{
    const struct {
        const char* name;
        Bytes data;
        // 0 when all pixels are opaque, 1 when alpha is only 0 or 255, 2 when a value in between
        // occurs.
        int32_t kind;
        std::vector<uint8_t> plane;  // empty: no plane
    } cases[] = {
        {"png, alpha 255 everywhere", RgbaPng(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}), 0, {}},
        {"png, only 0 and 255",
         RgbaPng(2, 2, {0xFFFF0000, 0x0000FF00, 0xFF0000FF, 0xFFFFFFFF}),
         1,
         {255, 0, 255, 255}},
        {"png, 128 in the last pixel",
         RgbaPng(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF}),
         2,
         {255, 255, 255, 128}},
        {"gif with a transparent index", gif_, 1, {255, 0, 255, 255, 0, 255}},
        {"jpeg", test_support::JpegFile(2, 2, std::vector<uint32_t>(4, 0xFF808080)), 0, {}},
    };
    for (const auto& c : cases) {
        // Starts at a value that no case expects, so the check for 0 proves that creation wrote
        // the result.
        int error = 99;
        int handle = Create(c.data, &error);
        ASSERT_NE(handle, -1) << c.name;
        EXPECT_EQ(error, 0);
        const RasterSurface* image = Surface(handle);
        EXPECT_EQ(image->alphaKind, c.kind) << c.name;
        EXPECT_EQ(image->mutableFlag, 0);
        if (c.plane.empty()) {
            EXPECT_EQ(image->alpha, nullptr) << c.name;
        } else {
            ASSERT_NE(image->alpha, nullptr) << c.name;
            EXPECT_EQ(std::vector<uint8_t>(image->alpha, image->alpha + c.plane.size()), c.plane) << c.name;
        }
        ZvImageDestroy(handle);
    }
    // The GIF's colours arrive in RGB565.
    int error = 0;
    int handle = Create(gif_, &error);
    EXPECT_EQ(std::vector<uint16_t>(Surface(handle)->pixels, Surface(handle)->pixels + 3),
              (std::vector<uint16_t>{0xF800, 0, 0x001F}));
    ZvImageDestroy(handle);
}

// Pictures from the factory arrive with the colours its own RGB565 lock
// gives and, where they have one, the alpha of its ARGB lock; odd widths and
// heights leave rows that are no whole number of words.
TEST_F(ZvImageRecords, FactoryPicturesArriveAsTheFactoryLocksThem)
{
    // A row of 19 RGB565 pixels takes 38 bytes, which is no multiple of four.
    constexpr int kWidth = 19, kHeight = 7;
    std::vector<uint32_t> noisy(kWidth * kHeight);
    std::vector<uint8_t> indexes(kWidth * kHeight);
    uint32_t seed = 7;
    for (size_t i = 0; i < noisy.size(); ++i) {
        // A fixed seed makes the same noise on each run. The shifts below bind tighter than | and
        // &: the colour is the upper 24 bits of seed, and the index is two of its bits, 0 to 3,
        // matching the four palette entries.
        seed = seed * 1103515245u + 12345u;
        noisy[i] = 0xFF000000u | seed >> 8;
        indexes[i] = uint8_t(seed >> 28 & 3);
    }
    const struct {
        const char* name;
        Bytes data;
        bool plane;
    } cases[] = {
        {"jpeg", test_support::JpegFile(kWidth, kHeight, noisy, 75), false},
        {"gif with a transparent index",
         test_support::GifFile(kWidth, kHeight, {0xFF0000, 0x00FF00, 0x0000FF, 0x8040C0}, indexes, 1), true},
    };
    for (const auto& c : cases) {
        IImagingFactory* factory = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                   reinterpret_cast<void**>(&factory)),
                  S_OK);
        IImage* image = nullptr;
        IBitmapImage* bitmap = nullptr;
        ASSERT_EQ(
            factory->CreateImageFromBuffer(c.data.data(), UINT(c.data.size()), BufferDisposalFlagNone, &image),
            S_OK)
            << c.name;
        ASSERT_EQ(
            factory->CreateBitmapFromImage(image, 0, 0, PixelFormatDontCare, InterpolationHintDefault, &bitmap),
            S_OK)
            << c.name;
        std::vector<uint16_t> rgb565;
        std::vector<uint8_t> alpha;
        BitmapData data{};
        ASSERT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat16bppRGB565, &data), S_OK) << c.name;
        for (int y = 0; y < kHeight; ++y) {
            // Stride counts bytes and may include padding, so the row address is worked out on a
            // byte pointer and only kWidth pixels are copied. The collected rows are then packed
            // like the record's.
            const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(data.Scan0) +
                                                                y * data.Stride);
            rgb565.insert(rgb565.end(), row, row + kWidth);
        }
        ASSERT_EQ(bitmap->UnlockBits(&data), S_OK);
        // The second lock serves only the alpha: the top byte of each ARGB word is kept, and the
        // colours are compared through the RGB565 lock.
        ASSERT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), S_OK) << c.name;
        for (int y = 0; y < kHeight; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(data.Scan0) +
                                                                y * data.Stride);
            for (int x = 0; x < kWidth; ++x)
                alpha.push_back(uint8_t(row[x] >> 24));
        }
        ASSERT_EQ(bitmap->UnlockBits(&data), S_OK);
        // The test's own COM objects must go, or the teardown would count them as leaked.
        bitmap->Release();
        image->Release();
        factory->Release();

        int error = 99;
        const int handle = Create(c.data, &error);
        ASSERT_NE(handle, -1) << c.name;
        const RasterSurface* record = Surface(handle);
        EXPECT_EQ(std::vector<uint16_t>(record->pixels, record->pixels + rgb565.size()), rgb565) << c.name;
        if (c.plane) {
            ASSERT_NE(record->alpha, nullptr) << c.name;
            EXPECT_EQ(std::vector<uint8_t>(record->alpha, record->alpha + alpha.size()), alpha) << c.name;
        } else {
            EXPECT_EQ(record->alpha, nullptr) << c.name;
        }
        ZvImageDestroy(handle);
    }
}

TEST_F(ZvImageRecords, PngGoesToTheOwnDecoderAndEverythingElseToTheFactory)
{
    Bytes badCrc = png_;
    // The signature takes 8 bytes, the IHDR length and type 4 each and its data 13, so byte 29 is
    // the first of the IHDR checksum.
    badCrc[29] ^= 1;
    Bytes notAnImage = {1, 2, 3, 4, 5, 6, 7};
    // Twenty bytes are the 12 of IEND, the 4 of the IDAT checksum and the last 4 of the IDAT data.
    Bytes truncatedPng(png_.begin(), png_.end() - 20);
    const struct {
        const char* name;
        Bytes data;
        int error;
        bool factory;
        const char16_t* trace;
    } cases[] = {
        {"png", png_, 0, false, nullptr},
        {"png with a bad IHDR CRC", badCrc, -2, false, u"ZV_IMAGE_WRONG_FORMAT"},
        {"png cut short", truncatedPng, -2, false, u"error, ZV_IMAGE_WRONG_FORMAT"},
        {"png beyond the pixel limit", PngFile({Ihdr(5000, 5000, 8, 6), Chunk("IEND", {})}), -1, false,
         u"ZvImageCreate buffer Fail (OutOfMemory)"},
        {"seven bytes", notAnImage, -2, true, u"CreateImageFromBuffer(BufferDisposalFlagNone) failed"},
        {"gif", gif_, 0, true, nullptr},
    };
    for (const auto& c : cases) {
        utils_test::TraceCapture trace;
        // The counter runs on across cases, so only a change during this one creation tells
        // whether the factory was used.
        const int calls = platform::com::ImagingFactoryCalls();
        int error = 99;
        int handle = Create(c.data, &error);
        EXPECT_EQ(error, c.error) << c.name;
        // Compares two truth values: the handle is -1 exactly when an error is expected.
        EXPECT_EQ(handle == -1, c.error != 0) << c.name;
        EXPECT_EQ(platform::com::ImagingFactoryCalls() != calls, c.factory) << c.name;
        if (c.trace) {
            EXPECT_EQ(trace.Count(c.trace), 1) << c.name;
        }
        // Refused files reach this too, with -1, so the loop relies on destroy accepting that
        // value.
        ZvImageDestroy(handle);
    }
}

// Headers that claim more than the data or the native memory holds: the
// record's native memory is asked for before the factory decodes a pixel,
// and a file whose data is missing gets no record at all. The meter sees the
// process's own heap, where the factory decodes.
TEST_F(ZvImageRecords, LargeClaimsAreRefusedBeforePixelMemoryIsTaken)
{
    using test_support::JpegCoding;
    // One MiB. A 4096 x 4096 picture decoded to 32-bit words would take 64 MiB, so a full decode
    // before the refusal would show clearly.
    constexpr int64_t kWorkingSet = 1 << 20;
    const struct {
        const char* name;
        Bytes data;
        int error;
    } cases[] = {
        {"png 512 x 512, IHDR and IEND only", PngFile({Ihdr(512, 512, 8, 6), Chunk("IEND", {})}), -2},
        {"png 8 x 8, IHDR and IEND only: transparent black", PngFile({Ihdr(8, 8, 8, 6), Chunk("IEND", {})}), 0},
        {"gif screen 4096 x 4096 around one pixel", test_support::GifScreenAroundOnePixel(4096, 4096, true), -1},
        {"gif screen 4096 x 4096, image data missing", test_support::GifScreenAroundOnePixel(4096, 4096, false),
         -2},
        {"jpeg 4096 x 4096, headers only", test_support::JpegHeaders(4096, 4096, JpegCoding::Progressive), -2},
        {"jpeg of 1000 scans", test_support::JpegWithScans(1000), -2},
    };
    for (const auto& c : cases) {
        // Made anew for each case so that the peak belongs to one creation alone.
        test_support::AllocationMeter meter;
        int error = 99;
        int handle = Create(c.data, &error);
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_LE(meter.Peak(), kWorkingSet) << c.name;
        ZvImageDestroy(handle);
    }
}

TEST_F(ZvImageRecords, RefusedFactoryCallsFreeEverything)
{
    const struct {
        const char* call;
        int error;
        const char16_t* trace;
    } cases[] = {
        {"CoCreateInstance", -2, u"pImgFactory.CoCreateInstance(CLSID_ImagingFactory) failed, hr=0x8007000E"},
        {"GetImageInfo", -2, u"pImage->GetImageInfo() failed"},
        // The decode ran out of memory (the failure's code): reported as such.
        {"CreateBitmapFromImage", -1, u"CreateBitmapFromImage() failed"},
        {"LockBits", -1, u"LockBits(ImageLockModeRead, PixelFormat32bppARGB) failed"},
    };
    for (const auto& c : cases) {
        utils_test::TraceCapture trace;
        // Arms the first call of that name to fail. The creation then has to release whatever it
        // had obtained up to that step, which the counts below compare with the fixture's figures.
        platform::core::FailNthCall(c.call, 1);
        int error = 0;
        EXPECT_EQ(Create(gif_, &error), -1) << c.call;
        EXPECT_EQ(error, c.error) << c.call;
        EXPECT_EQ(trace.Count(c.trace), 1) << c.call;
        EXPECT_EQ(platform::com::ImagingObjectsAlive(), objects_) << c.call;
        EXPECT_EQ(FreeNativeBytes(), free_) << c.call;
        // Disarmed before the next case, which names a different call and must fail at that one.
        platform::core::ClearFaults();
    }
    // A refused unlock is traced, and the image stands.
    platform::core::FailNthCall("UnlockBits", 1);
    int error = 0;
    int handle = Create(gif_, &error);
    EXPECT_NE(handle, -1);
    ZvImageDestroy(handle);
}

TEST_F(ZvImageRecords, NativeMemoryRunningOutFreesWhatWasMade)
{
    // Each allocation of the creation failing in turn: the record, the
    // pixels, the plane; nothing stays behind.
    vmkitSetHeapLimit(vmkitHeapUsed());
    // Uses up the 256-byte blocks while the heap limit stands at the current use, so that later
    // allocations depend on what the loop below gives back.
    std::vector<void*> filler;
    while (void* block = mxMemory_allocFromChunks(256))
        filler.push_back(block);
    // The first pass finds no room and fails at the record. One 256-byte block is then freed, so
    // the second gets its record but not the 64 x 64 x 2 = 8192 bytes of pixels. That record must
    // be freed again, as the teardown checks.
    for (const char16_t* trace : {u"ZvImageCreateFromARGB structure Fail (OutOfMemory)",
                                  u"ZvImageCreateFromARGB buffer Fail (OutOfMemory)"}) {
        utils_test::TraceCapture capture;
        const std::vector<uint32_t> argb(64 * 64, 0xFF00FF00);
        int error = 0;
        EXPECT_EQ(ZvImageCreateFromARGB(argb.data(), 64, 64, 1, &error), -1);
        EXPECT_EQ(error, -1);
        EXPECT_EQ(capture.Count(trace), 1);
        // Room for the record only, then for the record and the pixels.
        mxMemory_freePointer(filler.back());
        filler.pop_back();
    }
    // Includes no block freed in the loop, since each was popped from the list there; a second
    // free of the same block would damage the heap.
    for (void* block : filler)
        mxMemory_freePointer(block);
    vmkitSetHeapLimit(0);
}

TEST_F(ZvImageRecords, SizesBeyondTheLimitAllocateNothing)
{
    int error = 0;
    // 70000 x 70000 x 2 wraps in 32 bits.
    const uint32_t pixel = 0;
    // The true size is 9,800,000,000 bytes, which 32 bits would reduce to 1,210,065,408. Only one
    // pixel is supplied, so the refusal has to come before the source is read.
    EXPECT_EQ(ZvImageCreateFromARGB(&pixel, 70000, 70000, 0, &error), -1);
    EXPECT_EQ(error, -1);
    // A single row of 16,781,312 pixels, 4096 more than 4096 x 4096: the limit concerns the
    // product, not just each side.
    EXPECT_EQ(ZvImageCreateFromARGB(&pixel, 4097 * 4096, 1, 0, &error), -1);
    // 65536 x 65536 is 2 to the power of 32, which would wrap to 0 and look like a tiny request.
    EXPECT_EQ(ZvOffScreenCreate(65536, 65536), -1);
    EXPECT_EQ(ZvOffScreenCreate(0, 5), -1);
    // A missing source has its own code, -3, apart from the -1 for sizes and memory.
    EXPECT_EQ(ZvImageCreateFromImage(0, 0, 0, nullptr, &error), -1);
    EXPECT_EQ(error, -3);
}

TEST_F(ZvImageRecords, ArgbInAndOut)
{
    // Half-transparent pure red.
    const std::vector<uint32_t> red(2, 0x80FF0000);
    int error = 0;
    // The fourth argument decides whether the source alpha counts. With 1 the 0x80 is kept and
    // gives kind 2; with 0, below, the same words make an opaque image.
    int withAlpha = ZvImageCreateFromARGB(red.data(), 2, 1, 1, &error);
    ASSERT_NE(withAlpha, -1);
    EXPECT_EQ(Surface(withAlpha)->alphaKind, 2);
    EXPECT_EQ(Surface(withAlpha)->pixels[0], 0xF800);
    EXPECT_EQ(Surface(withAlpha)->alpha[1], 0x80);
    EXPECT_EQ(Surface(withAlpha)->mutableFlag, 0);
    int opaque = ZvImageCreateFromARGB(red.data(), 2, 1, 0, &error);
    ASSERT_NE(opaque, -1);
    EXPECT_EQ(Surface(opaque)->alphaKind, 0);
    // Unlike a decoded opaque picture, whose alpha pointer is null, this record has a plane,
    // filled with 255.
    EXPECT_EQ(Surface(opaque)->alpha[0], 0xFF);
    uint32_t out[2] = {};
    // The rectangle is x, y, width, height.
    const int rect[4] = {0, 0, 2, 1};
    ZvImageGetARGB(withAlpha, out, 2, 2, rect);
    // RGB565 keeps five bits of red, and reading back leaves the low three at zero: 0xFF becomes
    // 0xF8. The alpha byte is stored whole and returns as 0x80.
    EXPECT_EQ(out[0], 0x80F80000u);
    ZvImageGetARGB(opaque, out, 2, 2, rect);
    EXPECT_EQ(out[1], 0xFFF80000u);
    ZvImageDestroy(withAlpha);
    ZvImageDestroy(opaque);

    // A negative scan length: the rows at falling addresses from the start.
    const std::vector<uint32_t> grid = {0xFF000008, 0xFF000010, 0xFF000018, 0xFF080000, 0xFF100000, 0xFF180000};
    // The grid's channel values are multiples of 8, so they pass through RGB565 unchanged and the
    // comparison shows only where the words land.
    int image = ZvImageCreateFromARGB(grid.data(), 3, 2, 0, &error);
    std::vector<uint32_t> words(8, 0x11111111);
    const int whole[4] = {0, 0, 3, 2};
    // Row 0 goes to words 4 to 6 and row 1, four words lower, to 0 to 2. Words 3 and 7 lie outside
    // the three-pixel rows and must keep their filler.
    ZvImageGetARGB(image, words.data() + 4, 8, -4, whole);
    EXPECT_EQ(words, (std::vector<uint32_t>{0xFF080000, 0xFF100000, 0xFF180000, 0x11111111, 0xFF000008, 0xFF000010,
                                            0xFF000018, 0x11111111}));
    ZvImageDestroy(image);

    // A new offscreen is black; its words come back opaque.
    int offscreen = ZvOffScreenCreate(3, 2);
    ASSERT_NE(offscreen, -1);
    EXPECT_EQ(Surface(offscreen)->mutableFlag, 1);
    EXPECT_EQ(Surface(offscreen)->alphaKind, 0);
    // Starts as 0 so that the expected 0xFF000000 proves the alpha byte was written.
    std::vector<uint32_t> black(6, 0);
    ZvOffScreenGetARGB(offscreen, black.data(), 6, 3, whole);
    EXPECT_EQ(black, std::vector<uint32_t>(6, 0xFF000000));
    std::vector<uint32_t> falling(8, 0x11111111);
    ZvOffScreenGetARGB(offscreen, falling.data() + 4, 8, -4, whole);
    EXPECT_EQ(falling, (std::vector<uint32_t>{0xFF000000, 0xFF000000, 0xFF000000, 0x11111111, 0xFF000000,
                                              0xFF000000, 0xFF000000, 0x11111111}));
    ZvOffScreenDestroy(offscreen);
}

TEST_F(ZvImageRecords, DecodedImagesDrawThroughAContext)
{
    // A PNG with a clear pixel and a GIF with a transparent index, drawn into
    // a black offscreen: the clear pixels leave the target as it was.
    const Bytes png = RgbaPng(2, 2, {0xFFFF0000, 0x00FFFFFF, 0xFF0000FF, 0xFF00FF00});
    int error = 0;
    const int fromPng = Create(png, &error);
    const int fromGif = Create(gif_, &error);
    ASSERT_NE(fromPng, -1);
    ASSERT_NE(fromGif, -1);
    const int offscreen = ZvOffScreenCreate(6, 2);
    const int graphics = ZvGraphicsCreate(offscreen);
    ASSERT_NE(graphics, -1);
    // The PNG fills columns 0 and 1, the GIF columns 3 to 5. Column 2 is covered by neither and
    // must stay black, which would reveal a row drawn too wide.
    ZvGraphicsDrawImage(graphics, fromPng, 0, 0, 0);
    ZvGraphicsDrawImage(graphics, fromGif, 3, 0, 0);
    const RasterSurface* target = Surface(offscreen);
    EXPECT_EQ(std::vector<uint16_t>(target->pixels, target->pixels + 12),
              (std::vector<uint16_t>{0xF800, 0, 0, 0xF800, 0, 0x001F,  //
                                     0x001F, 0x07E0, 0, 0x001F, 0, 0xF800}));
    // The context handle is an address as well and is freed directly, before the offscreen it
    // draws into.
    KmMemFreePointer(reinterpret_cast<void*>(static_cast<intptr_t>(graphics)));
    ZvOffScreenDestroy(offscreen);
    ZvImageDestroy(fromPng);
    ZvImageDestroy(fromGif);
}
