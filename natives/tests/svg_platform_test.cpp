// The binding's platform functions: array and string records, the VM
// surface over an lcdui Graphics, pixel formats and the binding records.
#include "svg_fixture.h"

#include "mx_native_method.h"

#include <cstring>

namespace svg_test {
namespace {

// Fixture with one context and one handle slot. Records made by Record point at the shared slot_
// rather than at a slot of their own, so making a record for another object also redirects the
// earlier ones. A test has to finish with one array before it asks for a record of the next.
class SvgPlatform : public SvgKit {
protected:
    // A record for the object, held in a handle slot of the test's own.
    HgjArrayRecord Record(VmkitObject object)
    {
        slot_ = object;
        // A null object gives a null handle pointer, not a pointer to a slot that holds null.
        return HgjArrayRecord{context_, object ? &slot_ : nullptr, nullptr, 0, 0, 0};
    }
    void SetUp() override
    {
        SvgKit::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so its failure has
        // to be tested here before a context is made.
        if (!HasFatalFailure())
            context_ = Pointer(NewContext());
    }
    VmkitObject slot_ = nullptr;
    void* context_ = nullptr;
};

TEST_F(SvgPlatform, ArrayRegionsCopyInAndWriteBackAsTheirKindSays)
{
    HgjArrayRecord none = Record(nullptr);
    EXPECT_EQ(hgjPlatformGetArrayLength(&none), -1);
    EXPECT_EQ(hgjPlatformGetArrayLength(nullptr), -1);

    VmkitObject bytes = Bytes("abcdef");
    // The raw element pointer lets the test look at the array itself, past the record. It is read
    // again after each release, so the test relies on the array staying in place.
    auto* data = static_cast<char*>(mxNativeMethod_getArrayData(bytes));
    HgjArrayRecord r = Record(bytes);
    EXPECT_EQ(hgjPlatformGetArrayLength(&r), 6);
    // Read: a copy, never written back.
    auto* copy = static_cast<char*>(hgjPlatformGetByteArrayRegion(&r, 1, 3));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy, 3), "bcd");
    EXPECT_EQ(r.dirty, 0);
    // The change goes to the copy alone: after the release the array still reads "abcdef".
    copy[0] = 'X';
    hgjPlatformReleaseArrayRegion(&r);
    EXPECT_EQ(r.buffer, nullptr);
    EXPECT_EQ(std::string(data, 6), "abcdef");
    // Lock for write: written back at the recorded place.
    auto* target = static_cast<char*>(hgjPlatformLockByteArrayRegionForWrite(&r, 4, 2));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(r.dirty, 1);
    std::memcpy(target, "YZ", 2);
    hgjPlatformReleaseArrayRegion(&r);
    EXPECT_EQ(std::string(data, 6), "abcdYZ");

    // Ints: offset 2, count 3 is bytes 8-19.
    VmkitObject ints = Ints({10, 11, 12, 13, 14, 15});
    HgjArrayRecord i = Record(ints);
    auto* words = static_cast<int32_t*>(hgjPlatformGetIntArrayRegion(&i, 2, 3));
    ASSERT_NE(words, nullptr);
    EXPECT_EQ((std::vector<int32_t>(words, words + 3)), (std::vector<int32_t>{12, 13, 14}));
    // The record keeps bytes, not elements: 2 * 4 = 8 and 3 * 4 = 12.
    EXPECT_EQ(i.offset, 8);
    EXPECT_EQ(i.length, 12);
    hgjPlatformReleaseArrayRegion(&i);
    // A sub-array region is always written back.
    HgjSubArrayRecord sub{context_, 0, 0, &slot_, nullptr, 0, 0};
    words = static_cast<int32_t*>(hgjPlatformGetIntSubArrayRegion(&sub, 4, 2));
    ASSERT_NE(words, nullptr);
    // Element 1 of a region that starts at 4 is element 5 of the array, so the 15 there becomes
    // 99.
    words[1] = 99;
    hgjPlatformReleaseIntSubArrayRegion(&sub);
    EXPECT_EQ(static_cast<const int32_t*>(mxNativeMethod_getArrayData(ints))[5], 99);

    // Ranges outside the array give no buffer and touch nothing.
    HgjArrayRecord b = Record(bytes);
    // The array has six bytes. {5, 2} would end at 7 and {6, 1} starts right at the end. With
    // 0x7FFFFFFF + 2 the sum wraps negative in 32 bits, so a plain test of offset + length against
    // 6 would let it through.
    const struct {
        int32_t offset, length;
    } outside[] = {{5, 2}, {-1, 1}, {0, 7}, {6, 1}, {2, -1}, {0x7FFFFFFF, 2}};
    for (const auto& o : outside) {
        EXPECT_EQ(hgjPlatformGetByteArrayRegion(&b, o.offset, o.length), nullptr) << o.offset << "," << o.length;
        EXPECT_EQ(hgjPlatformLockByteArrayRegionForWrite(&b, o.offset, o.length), nullptr);
        EXPECT_EQ(b.buffer, nullptr);
    }
    // This points the slot at the ints, so b no longer stands for the byte array from here on.
    HgjArrayRecord n = Record(ints);
    EXPECT_EQ(hgjPlatformGetIntArrayRegion(&n, 4, 3), nullptr);
    // 0x40000000 * 4 is 2^32, which wraps to 0 in 32 bits; an index scaled before the range check
    // would look like the start of the array.
    EXPECT_EQ(hgjPlatformLockIntArrayRegionForWrite(&n, 0x40000000, 1), nullptr);
}

TEST_F(SvgPlatform, StringsComeAsUtf8UntilReleased)
{
    // Five UTF-16 units, the last two a surrogate pair. They become 1 + 2 + 3 + 4 = 10 bytes, with
    // the pair as a single four-byte sequence and not two of three bytes.
    const char16_t units[] = u"h\u00e9\u20ac\U0001F600";
    VmkitObject string = vmkitNewString(reinterpret_cast<const uint16_t*>(units), 5);
    slot_ = string;
    HgjStringRecord record{context_, &slot_, nullptr};
    const char* text = hgjPlatformGetStringUTF8(&record);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // The expected value is the handle pointer the record was built with, not the string object.
    EXPECT_EQ(CommonReturnSecondWord(&record), &slot_);
    hgjPlatformReleaseStringUTF8(&record);
    EXPECT_EQ(record.text, nullptr);
    HgjStringRecord none{context_, nullptr, nullptr};
    EXPECT_EQ(hgjPlatformGetStringUTF8(&none), nullptr);
}

TEST_F(SvgPlatform, TheSurfaceOfAGraphicsAndItsPixelFormats)
{
    Canvas canvas(176, 208);
    MakeGraphics(canvas);
    HgjVmSurface* surface = hgjPlatformCreateVMSurface();
    ASSERT_NE(surface, nullptr);
    slot_ = canvas.graphics;
    ASSERT_EQ(hgjPlatformEnterGraphicsVMSurface(context_, surface, 0, &slot_), 1);
    // KmGemRenderBegin refuses a second begin before the end.
    HgjVmSurface* other = hgjPlatformCreateVMSurface();
    EXPECT_EQ(hgjPlatformEnterGraphicsVMSurface(context_, other, 0, &slot_), 0);
    int32_t rect[4] = {};
    hgjPlatformGetVMSurfaceRect(context_, surface, rect);
    EXPECT_EQ((std::vector<int32_t>(rect, rect + 4)), (std::vector<int32_t>{0, 0, 176, 208}));
    // The lock gives the canvas's own pixel memory, so drawing through it needs no copy back.
    EXPECT_EQ(hgjPlatformLockVMSurfaceBuffer(context_, surface), canvas.pixels.data());
    EXPECT_EQ(hgjPlatformLockVMSurfaceOSSurface(context_, surface), nullptr);
    hgjPlatformLeaveGraphicsVMSurface(context_, surface);
    // The surface refused above is accepted once the first one has left the graphics.
    EXPECT_EQ(hgjPlatformEnterGraphicsVMSurface(context_, other, 0, &slot_), 1);
    hgjPlatformLeaveGraphicsVMSurface(context_, other);

    const struct {
        uint16_t format;
        int32_t answer;
        // 0xEE is the fill byte and marks a field the call must leave alone, such as alpha in the
        // formats without it. In format 2 the 5, 6, 5 bits sit at shifts 11, 5 and 0, which fills
        // 16 bits.
        uint8_t bits[8];  // red, green, blue, alpha bits, then the shifts
    } formats[] = {
        {1, 1, {5, 5, 5, 0xEE, 10, 5, 0, 0xEE}},
        {2, 1, {5, 6, 5, 0xEE, 11, 5, 0, 0xEE}},
        {3, 1, {8, 8, 8, 0xEE, 16, 8, 0, 0xEE}},
        {4, 1, {8, 8, 8, 8, 16, 8, 0, 24}},
        {5, 1, {4, 4, 4, 4, 8, 4, 0, 12}},
        {6, 0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {0, 0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const auto& f : formats) {
        // The format is written straight into the surface, which has already left the graphics, so
        // one surface serves all the cases.
        surface->format = f.format;
        surface->rowPitch = 352;
        HgjPixelFormat out;
        std::memset(&out, 0xEE, sizeof out);
        EXPECT_EQ(hgjPlatformGetVMSurfacePixelFormat(context_, surface, &out), f.answer) << f.format;
        const uint8_t got[8] = {out.redBits,  out.greenBits,  out.blueBits,  out.alphaBits,
                                out.redShift, out.greenShift, out.blueShift, out.alphaShift};
        EXPECT_EQ(std::memcmp(got, f.bits, 8), 0) << f.format;
        // A refused format leaves the pitch as four fill bytes, 0xEEEEEEEE.
        EXPECT_EQ(out.rowPitch, f.answer ? 352u : 0xEEEEEEEEu) << f.format;
    }
    std::free(surface);
    std::free(other);
}

TEST_F(SvgPlatform, BindingRecordsAndTheirErrorTexts)
{
    uintptr_t egl[HGJ_EGL_RECORD_WORDS] = {};
    uintptr_t vg[HGJ_VG_RECORD_WORDS] = {};
    EXPECT_EQ(hgjPlatformBindEGL(egl, 0), 1);
    EXPECT_EQ(hgjPlatformBindOpenVG(vg, 0), 1);
    EXPECT_EQ(egl[1], reinterpret_cast<uintptr_t>(&hgjPlatformEGLErrorText));
    EXPECT_EQ(egl[2], 130u);
    EXPECT_EQ(egl[37], reinterpret_cast<uintptr_t>(hgjKitEglGetProcAddress("eglCreateUserMemorySurfaceHG")));
    EXPECT_EQ(egl[38], reinterpret_cast<uintptr_t>(hgjKitEglGetProcAddress("eglUpdateUserMemorySurfacePointerHG")));
    // The two comparisons above would also pass if both sides were null, so the words are checked
    // against zero as well.
    EXPECT_NE(egl[37], 0u);
    EXPECT_NE(egl[38], 0u);
    EXPECT_EQ(egl[39], 3u);
    EXPECT_STREQ(reinterpret_cast<const char*>(egl[40]), "1.1");
    // The OR is zero only when both words are.
    EXPECT_EQ(egl[41] | egl[42], 0u);
    EXPECT_EQ(vg[1], reinterpret_cast<uintptr_t>(&hgjPlatformVGErrorText));
    for (int i = 2; i < HGJ_VG_RECORD_WORDS; ++i)
        EXPECT_NE(vg[i], 0u) << i;

    const struct {
        int32_t error;
        // 0x2FFF and 0x300F lie on either side of the known codes, so both ends of the range are
        // tried.
        const char* text;  // null: no error
    } eglCases[] = {{0x3000, nullptr},
                    {0x3001, "HGJ: EGL not initialized"},
                    {0x3007, "HGJ: EGL bad current surface"},
                    {0x300E, "HGJ: EGL context lost"},
                    {0x300F, "HGJ: EGL unknown error code"},
                    {0x2FFF, "HGJ: EGL unknown error code"}};
    for (const auto& c : eglCases) {
        hgjStandinSetEglError(c.error);
        // Starting from null lets the no-error case show that no text is set; EXPECT_STREQ takes
        // two null pointers as equal.
        const char* text = nullptr;
        EXPECT_EQ(hgjPlatformEGLErrorText(egl, &text), c.text ? 1 : 0) << c.error;
        EXPECT_STREQ(text, c.text) << c.error;
    }
    const struct {
        int32_t error;
        const char* text;
    } vgCases[] = {{0, nullptr},
                   {0x1000, "HGJ: VG bad handle"},
                   {0x1003, "HGJ: VG path capability error"},
                   {0x1006, "HGJ: VG image in use"},
                   {0x1007, "HGJ: VG unknown error code"}};
    for (const auto& c : vgCases) {
        hgjStandinSetVgError(c.error);
        const char* text = nullptr;
        EXPECT_EQ(hgjPlatformVGErrorText(vg, &text), c.text ? 1 : 0) << c.error;
        EXPECT_STREQ(text, c.text) << c.error;
    }
    // The last cases left unknown codes set, so both errors go back to none.
    hgjStandinSetEglError(0x3000);
    hgjStandinSetVgError(0);

    // The starting values differ from the expected 1, 0, 0, so an output that is never written
    // fails.
    int32_t major = 0, minor = 9, micro = 9;
    hgjPlatformGetVersion(&major, &minor, &micro);
    EXPECT_EQ((std::vector<int32_t>{major, minor, micro}), (std::vector<int32_t>{1, 0, 0}));
    for (int32_t api : {0, 1, 3, -1})
        EXPECT_EQ(hgjPlatformQueryClientAPI(api), -1) << api;
    EXPECT_EQ(hgjPlatformQueryClientAPI(2), 0);
}

}  // namespace
}  // namespace svg_test
