/*
 * Drives the imaging factory through its COM interface with pictures built in memory or written to
 * device files, and checks sizes, pixels, error codes, peak memory and object counts. The usual
 * path is Create for an image, CreateBitmapFromImage for a decoded bitmap, then LockBits and
 * UnlockBits around the reading of pixels; one test draws the image straight into a DC instead.
 * The fixture makes the factory before a test and afterwards compares the number of live imaging
 * objects with the number at the start, so a test must release whatever it obtains.
 */
#include "allocation_meter.h"
#include "com/com_control.h"
#include "core/fault.h"
#include "device_root.h"
#include "image_files.h"

#include <windows.h>
#include <imaging.h>

#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using test_support::ImageBytes;

namespace {

// A 3 x 2 picture: odd width, so RGB565 rows need padding.
const std::vector<uint32_t> kPixels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF808080};

// Encodes 0xAARRGGBB words as a PNG through libpng's simplified API. It calls the writer twice:
// once without a buffer to learn the size, once to fill a buffer of that size. The argb vector
// must hold width x height words.
ImageBytes PngFile(int width, int height, const std::vector<uint32_t>& argb)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    // A 0xAARRGGBB word lies in little-endian memory as the bytes B, G, R, A, so this format lets
    // libpng read the words as they are.
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    // With no output buffer the call just stores the needed byte count in size. The row stride of
    // 0 means tightly packed rows.
    png_image_write_to_memory(&image, nullptr, &size, 0, argb.data(), 0, nullptr);
    ImageBytes out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, argb.data(), 0, nullptr);
    // The second call sets size to the bytes really written, so the vector ends exactly where the
    // file does.
    out.resize(size);
    return out;
}

// A PNG of the IHDR and IEND alone: a header that claims width x height and
// no image data at all.
ImageBytes PngHeaderOnly(uint32_t width, uint32_t height)
{
    // A real 1 x 1 file supplies the signature and a well-formed IHDR; only the dimensions and the
    // checksum are then replaced.
    ImageBytes file = PngFile(1, 1, {0xFF000000});
    for (int i = 0; i < 4; ++i) {
        // The 8-byte signature, 4-byte length and 4-byte type put the width at offset 16 and the
        // height at 20, both big-endian. A width of 4096 (0x1000) becomes 00 00 10 00.
        file[16 + i] = uint8_t(width >> (24 - 8 * i));
        file[20 + i] = uint8_t(height >> (24 - 8 * i));
    }
    // A PNG checksum covers the chunk type and its data but not the length: 4 + 13 = 17 bytes from
    // offset 12. It has to be computed after the dimensions are patched, or the header would be
    // rejected for its CRC and not for the missing data.
    const uLong crc = crc32(0, file.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        file[29 + i] = uint8_t(crc >> (24 - 8 * i));
    // 33 bytes are the signature (8) and the whole IHDR chunk (4 + 4 + 13 + 4). Cutting here drops
    // the pixel data of the 1 x 1 picture.
    file.resize(33);
    // An IEND chunk has no data, so its length is zero and its checksum is the same in any PNG.
    file.insert(file.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
    return file;
}

// An image of another implementation: the factory must not take it for one
// of its own.
class ForeignImage final : public IImage {
public:
    // Answers for IUnknown and IImage alone, so a caller that asks for some other interface gets
    // E_NOINTERFACE and a null pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IImage) {
            *ppv = this;
            ++references;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Nothing is deleted at zero: the object lives on the test's stack, and the count exists to be
    // read by the test.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE GetImageInfo(ImageInfo* info) override
    {
        *info = {};
        // Reports a plausible size, so a factory that relied on this interface method would have
        // no reason to turn the image down.
        info->Width = info->Height = 4096;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Draw(HDC, const RECT*, const RECT*) override { return E_NOTIMPL; }
    // Starts at 1 for the test itself. A value other than 1 after a call means that the callee
    // kept or dropped a reference.
    ULONG references = 1;
};

// Keeps the top 5, 6 and 5 bits of red, green and blue without rounding; the masks also discard
// alpha. 0xFF808080 gives 0x8000 | 0x0400 | 0x0010 = 0x8410.
uint16_t Rgb565(uint32_t argb)
{
    return uint16_t((argb >> 8 & 0xF800) | (argb >> 5 & 0x07E0) | (argb >> 3 & 0x001F));
}

// Gives a test an initialized COM apartment, a device root and a factory, and turns leaked imaging
// objects into a test failure.
class ImagingFactory : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // Counted before the factory exists, so that the same number is expected once the factory
        // has been released.
        alive_ = platform::com::ImagingObjectsAlive();
        ASSERT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                   reinterpret_cast<void**>(&factory)),
                  S_OK);
    }
    void TearDown() override
    {
        // The factory has to go before the count is compared, since it was created after alive_
        // was taken.
        factory->Release();
        EXPECT_EQ(platform::com::ImagingObjectsAlive(), alive_);
        // Faults are process-wide from a test's point of view; one left armed by a test that
        // stopped early must not hit the next test.
        platform::core::ClearFaults();
        CoUninitialize();
    }
    HRESULT Create(const ImageBytes& data, IImage** image)
    {
        // BufferDisposalFlagNone leaves the buffer with the caller, which is why tests may pass
        // temporaries and free or overwrite their data afterwards.
        return factory->CreateImageFromBuffer(data.data(), UINT(data.size()), BufferDisposalFlagNone, image);
    }

    test_support::DeviceRoot device;
    IImagingFactory* factory = nullptr;
    int alive_ = 0;
};

}  // namespace

// Runs the same six pixels through each format and reads them back twice, as 32-bit ARGB and as
// RGB565. Expected pixels are given per case because transparency changes them: the GIF's
// transparent index must read as 0x00000000, not as green with zero alpha.
TEST_F(ImagingFactory, DecodesEveryFormatAndLendsBothPixelFormats)
{
    std::vector<uint32_t> withAlpha = kPixels;
    withAlpha[1] = 0x00000000;  // the GIF's transparent index 1
    std::vector<uint32_t> translucent = kPixels;
    // Half-transparent blue shows that alpha survives decoding and that the blue channel is not
    // multiplied by it.
    translucent[2] = 0x800000FF;
    // The same six colours as kPixels without the alpha byte, so that indexes 0 to 5 reproduce
    // that picture.
    const std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
    const std::vector<uint8_t> indexes = {0, 1, 2, 3, 4, 5};
    const struct {
        const char* name;
        ImageBytes data;
        bool alpha;
        std::vector<uint32_t> expected;
        int tolerance;  // per channel, for the lossy format
    } cases[] = {
        {"jpeg", test_support::JpegFile(3, 2, kPixels, 100), false, kPixels, 48},
        {"gif", test_support::GifFile(3, 2, palette, indexes, -1), false, kPixels, 0},
        {"gif, transparent index", test_support::GifFile(3, 2, palette, indexes, 1), true, withAlpha, 0},
        {"gif, interlaced", test_support::GifFile(3, 2, palette, indexes, -1, true), false, kPixels, 0},
        {"bmp 24", test_support::BmpFile(3, 2, 24, kPixels), false, kPixels, 0},
        {"bmp 8", test_support::BmpFile(3, 2, 8, kPixels), false, kPixels, 0},
        {"bmp 32 with alpha", test_support::BmpFile(3, 2, 32, translucent), true, translucent, 0},
        {"png", PngFile(3, 2, translucent), true, translucent, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IImage* image = nullptr;
        // The image reads its own copy of the file: the caller's buffer is
        // overwritten and freed before the picture is decoded.
        ImageBytes buffer = c.data;
        ASSERT_EQ(Create(buffer, &image), S_OK);
        std::fill(buffer.begin(), buffer.end(), uint8_t(0xFF));
        buffer = ImageBytes();
        ImageInfo info{};
        ASSERT_EQ(image->GetImageInfo(&info), S_OK);
        EXPECT_EQ(info.Width, 3u);
        EXPECT_EQ(info.Height, 2u);
        EXPECT_EQ((info.PixelFormat & PixelFormatAlpha) != 0, c.alpha);

        IBitmapImage* bitmap = nullptr;
        // A width and height of 0 ask for the picture's own size, which the GetSize checks below
        // confirm as 3 x 2.
        ASSERT_EQ(
            factory->CreateBitmapFromImage(image, 0, 0, PixelFormatDontCare, InterpolationHintDefault, &bitmap),
            S_OK);
        // The image is released before any pixel is read, so the bitmap must stay usable without
        // the caller's reference to the image.
        image->Release();
        SIZE size{};
        EXPECT_EQ(bitmap->GetSize(&size), S_OK);
        EXPECT_EQ(size.cx, 3);
        EXPECT_EQ(size.cy, 2);

        BitmapData argb{};
        ASSERT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &argb), S_OK);
        BitmapData again{};
        // A bitmap takes one lock at a time; a second one is refused while the first is held, and
        // the first stays valid.
        EXPECT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &again), E_FAIL);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // Stride counts bytes, so y * Stride / 4 is the index of the row's first 32-bit
                // word.
                uint32_t got = static_cast<const uint32_t*>(argb.Scan0)[y * argb.Stride / 4 + x];
                uint32_t want = c.expected[size_t(y) * 3 + x];
                // Channels are compared one by one, so a JPEG error in one colour is measured
                // against the tolerance on its own. With a tolerance of 0 this is an exact match.
                for (int shift : {0, 8, 16, 24})
                    EXPECT_NEAR(int(got >> shift & 0xFF), int(want >> shift & 0xFF), c.tolerance)
                        << "pixel " << x << "," << y;
            }
        EXPECT_EQ(bitmap->UnlockBits(&argb), S_OK);

        BitmapData rgb{};
        ASSERT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat16bppRGB565, &rgb), S_OK);
        // Three 16-bit pixels take 6 bytes, and rows are rounded up to a multiple of 4, which
        // makes 8.
        EXPECT_EQ(rgb.Stride, 8);  // 3 pixels, padded to whole words
        // The JPEG case skips this loop: its channels may be off by up to 48, while the comparison
        // here is exact. Its lock and stride are still checked.
        for (int y = 0; y < 2 && c.tolerance == 0; ++y) {
            const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(rgb.Scan0) +
                                                                y * rgb.Stride);
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(row[x], Rgb565(c.expected[size_t(y) * 3 + x]));
        }
        EXPECT_EQ(bitmap->UnlockBits(&rgb), S_OK);
        // Unlocking a bitmap that is no longer locked is an error, not a harmless repeat.
        EXPECT_EQ(bitmap->UnlockBits(&rgb), E_INVALIDARG);
        // Zero shows that this was the last reference: neither the factory nor the finished locks
        // keep the bitmap alive.
        EXPECT_EQ(bitmap->Release(), 0u);
    }
}

// Headers that claim large pictures: a file is refused before any pixel
// memory is taken when it is beyond the limit or its data is missing, and a
// picture that is there takes its own size and a bounded working set, only
// when a bitmap asks for it. The meter sees every allocation of the process.
TEST_F(ImagingFactory, DamagedAndOversizedDataIsRefusedBeforeAllocating)
{
    // A valid small file whose header is then altered. BMP keeps the width at offset 18 and the
    // height at 22, both little-endian, hence 0x88 before 0x13.
    ImageBytes bigBmp = test_support::BmpFile(2, 2, 24, {0, 0, 0, 0});
    bigBmp[18] = 0x88;  // width 0x1388 = 5000, height 5000
    bigBmp[19] = 0x13;
    bigBmp[22] = 0x88;
    bigBmp[23] = 0x13;
    const ImageBytes smallBmp = test_support::BmpFile(4, 4, 24, std::vector<uint32_t>(16, 0));
    ImageBytes bigGif = test_support::GifFile(2, 2, {0, 0xFFFFFF}, {0, 1, 1, 0}, -1);
    // Offsets 6 to 9 are the two 16-bit sides of the GIF's logical screen, which decides the
    // picture's size whatever the size of the frame inside.
    bigGif[6] = bigGif[7] = bigGif[8] = bigGif[9] = 0xFF;  // a 65535 x 65535 screen
    ImageBytes bigPng = PngFile(2, 2, {0, 0, 0, 0});
    // Offset 16 is the top byte of the big-endian width, so the width of 2 becomes 0x01000002 =
    // 16,777,218.
    bigPng[16] = 0x01;  // 0x1000002 x 2 (the CRC no longer matters: refused first)
    using test_support::JpegCoding;
    constexpr int64_t kWorkingSet = 1 << 20;
    // One decoded picture of 4096 x 4096 at 4 bytes a pixel: 67,108,864 bytes, or 64 MiB.
    constexpr int64_t kScreen = int64_t(4096) * 4096 * 4;
    // Two PNG cases bracket the pixel limit: 4096 x 4096 (16,777,216 pixels) gets past the size
    // check and fails with E_FAIL for its missing data, while 4097 x 4096 is refused with
    // E_OUTOFMEMORY. The bitmap column is not read when image is a failure; S_OK merely fills it.
    const struct {
        const char* name;
        ImageBytes data;
        HRESULT image;   // of CreateImageFromBuffer
        HRESULT bitmap;  // of CreateBitmapFromImage, when there is an image
        int64_t peak;    // the most memory the two may take
    } cases[] = {
        {"seven bytes", {1, 2, 3, 4, 5, 6, 7}, E_FAIL, S_OK, kWorkingSet},
        {"bmp 5000 x 5000", bigBmp, E_OUTOFMEMORY, S_OK, kWorkingSet},
        {"gif screen 65535 x 65535", bigGif, E_OUTOFMEMORY, S_OK, kWorkingSet},
        {"png 16 million x 2", bigPng, E_OUTOFMEMORY, S_OK, kWorkingSet},
        {"jpeg start of header only", ImageBytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, E_FAIL, S_OK, kWorkingSet},
        {"bmp pixels missing", ImageBytes(smallBmp.begin(), smallBmp.end() - 1), E_FAIL, S_OK, kWorkingSet},
        {"png 4096 x 4096, IHDR and IEND only", PngHeaderOnly(4096, 4096), E_FAIL, S_OK, kWorkingSet},
        {"jpeg 4096 x 4096, baseline headers only", test_support::JpegHeaders(4096, 4096, JpegCoding::Baseline),
         E_FAIL, S_OK, kWorkingSet},
        {"jpeg 4096 x 4096, progressive headers only",
         test_support::JpegHeaders(4096, 4096, JpegCoding::Progressive), E_FAIL, S_OK, kWorkingSet},
        {"gif screen 4096 x 4096, image data missing", test_support::GifScreenAroundOnePixel(4096, 4096, false),
         E_FAIL, S_OK, kWorkingSet},
        {"jpeg of 1000 scans", test_support::JpegWithScans(1000), S_OK, E_FAIL, kWorkingSet},
        {"gif screen 4096 x 4096 around one pixel", test_support::GifScreenAroundOnePixel(4096, 4096, true), S_OK,
         S_OK, kScreen + kWorkingSet},
        {"png 4096 x 4096 without data, its pixels out of the limit", PngHeaderOnly(4097, 4096), E_OUTOFMEMORY,
         S_OK, kWorkingSet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created after the table's files have been built and directly before the calls under
        // test, once per case.
        test_support::AllocationMeter meter;
        // A pointer that is not null going in proves that a failing call clears its output;
        // starting from nullptr would hide a call that never writes it.
        IImage* image = reinterpret_cast<IImage*>(1);
        ASSERT_EQ(Create(c.data, &image), c.image);
        if (FAILED(c.image)) {
            EXPECT_EQ(image, nullptr);
        } else {
            // A picture that failed fails again when it is asked for again.
            for (int attempt = 0; attempt < 2; ++attempt) {
                // The bitmap is released within each pass. For the 4096 x 4096 GIF the bound has
                // room for one decoded picture, so two kept at once would break it.
                IBitmapImage* bitmap = nullptr;
                EXPECT_EQ(factory->CreateBitmapFromImage(image, 0, 0, PixelFormatDontCare, InterpolationHintDefault,
                                                         &bitmap),
                          c.bitmap)
                    << attempt;
                if (bitmap)
                    bitmap->Release();
            }
            image->Release();
        }
        EXPECT_LE(meter.Peak(), c.peak);
    }

    // Every prefix of every format fails cleanly or decodes; none reads past
    // its end (the sanitizer build watches).
    const std::vector<uint32_t> pixels(64, 0xFF336699);
    for (const ImageBytes& file :
         {test_support::JpegFile(8, 8, pixels),
          test_support::JpegFile(8, 8, pixels, 95, test_support::JpegCoding::Progressive),
          test_support::GifFile(8, 8, {0x112233, 0x445566}, std::vector<uint8_t>(64, 1), 0),
          test_support::BmpFile(8, 8, 8, pixels), PngFile(8, 8, pixels)}) {
        // Stops one byte short of the whole file, so each input here is truncated.
        for (size_t n = 1; n < file.size(); ++n) {
            // A separate vector of just n bytes puts the end of the allocation at the cut; passing
            // the full file with a smaller size would hide reads past n.
            ImageBytes cut(file.begin(), file.begin() + n);
            IImage* image = nullptr;
            HRESULT hr = Create(cut, &image);
            // E_OUTOFMEMORY is not accepted here, because none of these files claims more than 8 x
            // 8 pixels.
            ASSERT_TRUE(hr == S_OK || hr == E_FAIL) << n;
            if (!image)
                continue;
            IBitmapImage* bitmap = nullptr;
            hr = factory->CreateBitmapFromImage(image, 0, 0, PixelFormatDontCare, InterpolationHintDefault,
                                                &bitmap);
            ASSERT_TRUE(hr == S_OK || hr == E_FAIL) << n;
            if (bitmap)
                bitmap->Release();
            image->Release();
        }
    }
}

// Arms a fault for one method at a time and runs the whole sequence of calls up to it. The leak
// check is the fixture's count of live objects in TearDown; the body just releases whatever was
// handed out before the failure.
TEST_F(ImagingFactory, InjectedFailuresLeaveNoObjectBehind)
{
    const ImageBytes gif = test_support::GifFile(3, 2, {0xFF0000, 0x00FF00}, {0, 1, 0, 1, 0, 1}, 1);
    for (const char* call :
         {"CreateImageFromBuffer", "GetImageInfo", "CreateBitmapFromImage", "LockBits", "UnlockBits"}) {
        SCOPED_TRACE(call);
        // The argument 1 makes the first call of that name fail. The others succeed, so the
        // sequence gets as far as the chosen method.
        platform::core::FailNthCall(call, 1);
        IImage* image = nullptr;
        IBitmapImage* bitmap = nullptr;
        ImageInfo info{};
        BitmapData data{};
        HRESULT hr = Create(gif, &image);
        if (SUCCEEDED(hr))
            hr = image->GetImageInfo(&info);
        if (SUCCEEDED(hr))
            hr = factory->CreateBitmapFromImage(image, 0, 0, PixelFormatDontCare, InterpolationHintDefault,
                                                &bitmap);
        if (SUCCEEDED(hr))
            hr = bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data);
        if (SUCCEEDED(hr))
            hr = bitmap->UnlockBits(&data);
        // Also guards the test itself: if a name matched no method, the sequence would run through
        // and hr would be S_OK.
        EXPECT_TRUE(FAILED(hr));
        // After the failed UnlockBits the bitmap may still be locked when it is released, and it
        // must go away all the same.
        if (bitmap)
            bitmap->Release();
        if (image)
            image->Release();
        platform::core::ClearFaults();
    }
}

// A progressive picture whose coefficient buffer alone passes the decoders'
// working set (4:2:0, 3,400 x 3,400: 34.7 MB of coefficients) is within the
// pixel limit and decodes.
TEST_F(ImagingFactory, ALargeProgressiveJpegWithinThePixelLimitDecodes)
{
    // 3400 x 3400 is 11,560,000 pixels, under the 16,777,216 of a 4096 x 4096 picture. With 4:2:0
    // that means 1.5 samples a pixel at 2 bytes each, which gives the 34.7 MB.
    constexpr int kSide = 3400;
    IImage* image = nullptr;
    {
        // The inner block frees these 46 MB of source pixels, and the encoded file with them,
        // before the picture is decoded.
        const std::vector<uint32_t> pixels(size_t(kSide) * kSide, 0xFF336699);
        ASSERT_EQ(
            Create(test_support::JpegFile(kSide, kSide, pixels, 50, test_support::JpegCoding::Progressive), &image),
            S_OK);
    }
    IBitmapImage* bitmap = nullptr;
    ASSERT_EQ(factory->CreateBitmapFromImage(image, 0, 0, PixelFormatDontCare, InterpolationHintDefault, &bitmap),
              S_OK);
    SIZE size{};
    EXPECT_EQ(bitmap->GetSize(&size), S_OK);
    EXPECT_EQ(size.cx, kSide);
    EXPECT_EQ(size.cy, kSide);
    bitmap->Release();
    image->Release();
}

// Passes the factory an object that implements IImage but did not come from it. The call must
// fail, clear the output pointer and leave the foreign object's reference count alone.
TEST_F(ImagingFactory, BitmapsAreMadeOnlyFromTheFactorysOwnImages)
{
    ForeignImage foreign;
    IBitmapImage* bitmap = reinterpret_cast<IBitmapImage*>(1);
    EXPECT_EQ(
        factory->CreateBitmapFromImage(&foreign, 0, 0, PixelFormatDontCare, InterpolationHintDefault, &bitmap),
        E_INVALIDARG);
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_EQ(foreign.references, 1u);

    // A progressive file of an honest number of scans decodes.
    std::vector<uint32_t> pixels(64, 0xFF336699);
    IImage* image = nullptr;
    // The counterpart of the 1000-scan JPEG that is refused a bitmap: the limit on scans must not
    // catch an ordinary progressive file.
    ASSERT_EQ(Create(test_support::JpegFile(8, 8, pixels, 95, test_support::JpegCoding::Progressive), &image),
              S_OK);
    EXPECT_EQ(factory->CreateBitmapFromImage(image, 0, 0, PixelFormatDontCare, InterpolationHintDefault, &bitmap),
              S_OK);
    bitmap->Release();
    image->Release();
}

namespace {

TEST_F(ImagingFactory, ImagesComeFromDeviceFiles)
{
    const ImageBytes png = PngFile(3, 2, kPixels);
    // DeviceFile turns a device path into the host path behind it, so the test can write with
    // standard streams what the factory then opens by its device name.
    const std::filesystem::path host = device.DeviceFile("\\My Documents\\pic.png");
    std::filesystem::create_directories(host.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // the factory opens the file.
    std::ofstream(host, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    // Opening and closing the stream creates a file of zero bytes.
    std::ofstream(device.DeviceFile("\\My Documents\\empty.png"), std::ios::binary);
    std::ofstream(device.DeviceFile("\\My Documents\\text.png"), std::ios::binary) << "not a picture";

    IImage* image = nullptr;
    ASSERT_EQ(factory->CreateImageFromFile(u"\\My Documents\\pic.png", &image), S_OK);
    ImageInfo info{};
    ASSERT_EQ(image->GetImageInfo(&info), S_OK);
    EXPECT_EQ(info.Width, 3u);
    EXPECT_EQ(info.Height, 2u);
    // A bitmap of the image's own size is no scaling; its 32-bit RGB lock
    // lends the decoded words, alpha byte and all. Any other size is refused.
    IBitmapImage* bitmap = nullptr;
    // Just the height differs from the picture's 3 x 2, which is enough to be refused.
    EXPECT_EQ(factory->CreateBitmapFromImage(image, 3, 3, PixelFormat32bppARGB, InterpolationHintDefault, &bitmap),
              E_NOTIMPL);
    ASSERT_EQ(factory->CreateBitmapFromImage(image, 3, 2, PixelFormat32bppARGB, InterpolationHintDefault, &bitmap),
              S_OK);
    BitmapData rgb{};
    const RECT whole{0, 0, 3, 2};
    ASSERT_EQ(bitmap->LockBits(&whole, ImageLockModeRead, PixelFormat32bppRGB, &rgb), S_OK);
    // i / 3 is the row and i % 3 the column. With a stride of 12 bytes, i = 4 reads word 1 * 12 /
    // 4 + 1 = 4.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(static_cast<const uint32_t*>(rgb.Scan0)[(i / 3) * rgb.Stride / 4 + i % 3], kPixels[i]) << i;
    EXPECT_EQ(bitmap->UnlockBits(&rgb), S_OK);
    bitmap->Release();
    image->Release();

    // A missing file is reported with its Win32 error, whereas a file that exists but holds no
    // picture gives E_FAIL, the same as bad data in a buffer.
    const struct {
        const char16_t* name;
        HRESULT hr;
    } refused[] = {
        {u"\\My Documents\\none.png", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {u"\\My Documents\\empty.png", E_FAIL},
        {u"\\My Documents\\text.png", E_FAIL},
        {nullptr, E_INVALIDARG},
    };
    for (const auto& c : refused) {
        image = reinterpret_cast<IImage*>(1);
        EXPECT_EQ(factory->CreateImageFromFile(c.name, &image), c.hr);
        EXPECT_EQ(image, nullptr);
    }
}

// The image drawn into a 32-bit bitmap of a memory DC: scaled by nearest
// neighbour and blended by its alpha over the gray already there; pixels
// outside the destination rectangle keep theirs.
TEST_F(ImagingFactory, DrawBlendsTheImageOverTheDestination)
{
    std::vector<uint32_t> pixels = kPixels;
    pixels[2] = 0x800000FF;  // half blue
    pixels[4] = 0x00000000;  // clear
    IImage* image = nullptr;
    ASSERT_EQ(Create(PngFile(3, 2, pixels), &image), S_OK);

    HDC memory = CreateCompatibleDC(nullptr);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = 8;
    // A negative height makes the bitmap top-down, so that px[y * 8 + x] addresses row y from the
    // top. A positive height would turn the expected rows upside down.
    bmi.bmiHeader.biHeight = -4;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP target = CreateDIBSection(memory, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(target, nullptr);
    // The previous bitmap is kept so that it can be selected back at the end.
    HGDIOBJ old = SelectObject(memory, target);
    auto* px = static_cast<uint32_t*>(bits);
    const uint32_t gray = 0x404040;
    auto fill = [&] { std::fill(px, px + 32, gray); };
    // Source times alpha plus destination times (255 - alpha), with 127 added to round to nearest:
    // (32640 + 8128 + 127) / 255 = 160 = 0xA0.
    const uint32_t blend = (0xFF * 0x80 + 0x40 * 0x7F + 127) / 255;
    // Red and green of the half blue pixel are 0, so just the gray's share remains: (8128 + 127) /
    // 255 = 32 = 0x20. halfBlue is therefore 0x2020A0.
    const uint32_t under = (0x40 * 0x7F + 127) / 255;
    const uint32_t halfBlue = under << 16 | under << 8 | blend;
    // Per pixel of the 8 x 4 bitmap: R red, G green, B half blue over dark
    // gray, W white, M mid gray, . dark gray.
    auto expect = [&](const std::vector<std::string>& rows) {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                uint32_t want = gray;
                switch (rows[size_t(y)][size_t(x)]) {
                case 'R': want = 0xFF0000; break;
                case 'G': want = 0x00FF00; break;
                case 'B': want = halfBlue; break;
                case 'W': want = 0xFFFFFF; break;
                case 'M': want = 0x808080; break;
                default: break;
                }
                // The top byte of a 32-bit BI_RGB pixel carries no colour, so it is left out of
                // the comparison.
                EXPECT_EQ(px[y * 8 + x] & 0xFFFFFF, want) << x << "," << y;
            }
    };

    fill();
    // Right and bottom are exclusive: this is 3 x 2 pixels, the picture's own size, so it is drawn
    // one to one. The dot between W and M is the fully transparent pixel, where the gray shows
    // through.
    const RECT whole{1, 1, 4, 3};
    ASSERT_EQ(image->Draw(memory, &whole, nullptr), S_OK);
    expect({"........", ".RGB....", ".W.M....", "........"});

    fill();
    // 6 x 4 is twice the size both ways, so each source pixel fills a 2 x 2 block. Column 4 maps
    // to source column (4 - 2) / 2 = 1, the green one.
    const RECT doubled{2, 0, 8, 4};
    ASSERT_EQ(image->Draw(memory, &doubled, nullptr), S_OK);
    expect({"..RRGGBB", "..RRGGBB", "..WW..MM", "..WW..MM"});

    fill();
    // Takes just the green and half blue pixels of the top row. The target has the same width but
    // twice the height, so that row appears twice.
    const RECT part{1, 0, 3, 1};
    const RECT into{0, 0, 2, 2};
    ASSERT_EQ(image->Draw(memory, &into, &part), S_OK);
    expect({"GB......", "GB......", "........", "........"});

    // Ends at column 4 of a picture 3 wide. A source rectangle that leaves the picture is refused,
    // not clipped.
    const RECT outside{2, 0, 4, 1};
    // Left equals right, so the rectangle has no width; an empty destination is an error and not a
    // drawing of nothing.
    const RECT empty{3, 3, 3, 4};
    EXPECT_EQ(image->Draw(memory, &into, &outside), E_INVALIDARG);
    EXPECT_EQ(image->Draw(memory, &empty, nullptr), E_INVALIDARG);
    EXPECT_EQ(image->Draw(nullptr, &into, nullptr), E_INVALIDARG);

    // GDI does not delete a bitmap that is selected into a DC, so the old one goes back first.
    SelectObject(memory, old);
    DeleteObject(target);
    DeleteDC(memory);
    image->Release();
}

}  // namespace
