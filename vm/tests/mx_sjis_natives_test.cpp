/*
 * Checks the natives that convert between UTF-16 chars and Shift_JIS bytes, one piece at a time.
 * Tests build Java arrays, call the natives with raw slots and read the elements back from array
 * memory. A conversion returns how much source it used, -1 when the destination is full or 0 for
 * refused arguments, and puts the destination index it reached in a one-element int array. The
 * reader also has a one-byte array that keeps a lead byte until the next call.
 */
#include "mx_sjis_natives.h"

#include "services_kit_fixture.h"
#include "vmkit/java_call.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const char kWriter[] = "com/moltra/util/i18n/SJIS_Writer";
const char kReader[] = "com/moltra/util/i18n/SJIS_Reader";

class MxSjisNatives : public ServicesKit {
protected:
    void SetUp() override
    {
        ServicesKit::SetUp();
        mxSjis_registerNatives();
    }

    // The elements start a fixed distance into the object. Nothing checks the bounds, so callers
    // must stay within the array's length.
    static void* Data(VmkitObject array)
    {
        return reinterpret_cast<unsigned char*>(array) + VMKIT_ARRAY_DATA_OFFSET;
    }

    // The extra elements follow the text and give a conversion room to write; Chars(u"", 4) is
    // four empty cells.
    static VmkitObject Chars(const std::u16string& text, int extra = 0)
    {
        VmkitObject array = vmkitNewArray(VMKIT_ARRAY_CHAR, static_cast<int32_t>(text.size()) + extra);
        std::memcpy(Data(array), text.data(), text.size() * 2);
        return array;
    }
    static VmkitObject Bytes(const std::vector<unsigned char>& bytes, int extra = 0)
    {
        VmkitObject array = vmkitNewArray(VMKIT_ARRAY_BYTE, static_cast<int32_t>(bytes.size()) + extra);
        // An empty vector may have a null data pointer, which memcpy must not be given.
        if (!bytes.empty())
            std::memcpy(Data(array), bytes.data(), bytes.size());
        return array;
    }
    static VmkitObject Ints(int count) { return vmkitNewArray(VMKIT_ARRAY_INT, count); }

    static std::vector<unsigned char> ByteElements(VmkitObject array, int count)
    {
        auto* p = static_cast<unsigned char*>(Data(array));
        return std::vector<unsigned char>(p, p + count);
    }
    static std::u16string CharElements(VmkitObject array, int count)
    {
        auto* p = static_cast<char16_t*>(Data(array));
        return std::u16string(p, p + count);
    }
    static int IntElement(VmkitObject array, int index) { return static_cast<int32_t*>(Data(array))[index]; }

    // No successful conversion reports -7, so finding it afterwards proves the cell was not
    // written.
    static void IntElementReset(VmkitObject array) { static_cast<int32_t*>(Data(array))[0] = -7; }

    static uintptr_t O(VmkitObject object) { return reinterpret_cast<uintptr_t>(object); }
    static uintptr_t I(int value) { return static_cast<uintptr_t>(static_cast<uint32_t>(value)); }

    static VmkitCallResult Call(const char* klass, const char* method, const std::vector<uintptr_t>& slots)
    {
        return vmkit::CallNativeSlots(klass, method, slots);
    }
    // Reports a call that threw but goes on; tests that expect an exception use Call instead.
    static int CallInt(const char* klass, const char* method, const std::vector<uintptr_t>& slots)
    {
        VmkitCallResult result = Call(klass, method, slots);
        EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << klass << "." << method;
        return result.intValue;
    }
};

TEST_F(MxSjisNatives, WriterConvertsWithQuestionMarksAndReportsThePosition)
{
    VmkitObject src = Chars(u"A\u3042\u2015B");
    VmkitObject dst = Bytes({}, 8);
    VmkitObject position = Ints(1);
    // Four chars are used and five bytes written from index 1: 'A', the pair 82 A0 for U+3042, '?'
    // for U+2015 and 'B'. The position is the index after the last byte, 1 + 5 = 6, not the number
    // of bytes.
    EXPECT_EQ(CallInt(kWriter, "nativeConvert", {O(src), I(0), I(4), O(dst), I(1), I(8), O(position)}), 4);
    EXPECT_EQ(IntElement(position, 0), 6);
    // The zeros at both ends show that nothing was written outside the converted range.
    EXPECT_EQ(ByteElements(dst, 7), (std::vector<unsigned char>{0, 'A', 0x82, 0xA0, '?', 'B', 0}));

    // Three bytes of room: "A" fits, the next character does not.
    VmkitObject small = Bytes({}, 3);
    // Between index 1 and 3 there are two free bytes. 'A' takes one and the pair 82 A0 does not
    // fit in the other, so half a character is never written and the position stays at 2.
    EXPECT_EQ(CallInt(kWriter, "nativeConvert", {O(src), I(0), I(4), O(small), I(1), I(3), O(position)}), -1);
    EXPECT_EQ(IntElement(position, 0), 2);
}

TEST_F(MxSjisNatives, ConvertRefusesBadArgumentsWithZero)
{
    VmkitObject chars = Chars(u"AB");
    VmkitObject bytes = Bytes({'A', 'B'});
    VmkitObject position = Ints(1);
    VmkitObject pending = Bytes({}, 1);
    VmkitObject empty = Ints(0);
    // One table serves both directions, since chars and bytes both hold two elements and the same
    // ranges are wrong for either. For src and dst, only null or not null counts; the loop picks
    // the array of the right type.
    struct Case {
        const char* what;
        VmkitObject src;
        int start, end;
        VmkitObject dst;
        int dstStart, dstEnd;
        VmkitObject position;
    } cases[] = {
        {"no source", nullptr, 0, 2, nullptr, 0, 2, position},
        {"start below 0", chars, -1, 2, bytes, 0, 2, position},
        {"end past the source", chars, 0, 3, bytes, 0, 2, position},
        {"empty source range", chars, 1, 1, bytes, 0, 2, position},
        {"destination start below 0", chars, 0, 2, bytes, -1, 2, position},
        {"destination end past it", chars, 0, 2, bytes, 0, 3, position},
        {"empty destination range", chars, 0, 2, bytes, 2, 2, position},
        {"no position cell", chars, 0, 2, bytes, 0, 2, nullptr},
        {"empty position array", chars, 0, 2, bytes, 0, 2, empty},
    };
    for (const Case& c : cases) {
        IntElementReset(position);
        // The writer takes chars into bytes, the reader bytes into chars.
        VmkitObject wdst = c.dst ? bytes : nullptr;
        EXPECT_EQ(CallInt(kWriter, "nativeConvert",
                          {O(c.src), I(c.start), I(c.end), O(wdst), I(c.dstStart), I(c.dstEnd), O(c.position)}),
                  0)
            << c.what;
        VmkitObject rsrc = c.src ? bytes : nullptr;
        VmkitObject rdst = c.dst ? chars : nullptr;
        EXPECT_EQ(CallInt(kReader, "convert",
                          {O(rsrc), I(c.start), I(c.end), O(rdst), I(c.dstStart), I(c.dstEnd), O(c.position),
                           O(pending)}),
                  0)
            << c.what;
        EXPECT_EQ(IntElement(position, 0), -7) << c.what << ": nothing is reported";
    }
    // Both arrays still hold their first contents after all the refused calls, each having served
    // as source and as destination.
    EXPECT_TRUE(CharElements(chars, 2) == u"AB");
    EXPECT_EQ(ByteElements(bytes, 2), (std::vector<unsigned char>{'A', 'B'}));
    // The reader also needs its pending cell.
    EXPECT_EQ(CallInt(kReader, "convert", {O(bytes), I(0), I(2), O(chars), I(0), I(2), O(position), O(nullptr)}),
              0);
}

TEST_F(MxSjisNatives, ReaderCarriesALeadByteBetweenCalls)
{
    VmkitObject first = Bytes({'A', 0x82});
    VmkitObject dst = Chars(u"", 4);
    VmkitObject position = Ints(1);
    VmkitObject pending = Bytes({}, 1);
    // Both bytes are used but just one char is written: 'A' goes out, and 0x82 waits in pending
    // for its second byte.
    EXPECT_EQ(CallInt(kReader, "convert", {O(first), I(0), I(2), O(dst), I(0), I(4), O(position), O(pending)}), 2);
    EXPECT_EQ(IntElement(position, 0), 1);
    EXPECT_EQ(ByteElements(pending, 1)[0], 0x82);

    VmkitObject second = Bytes({0xA0, 0x85, 0x40});
    // 0xA0 completes the waiting 0x82 to U+3042, and 85 40 has no character and becomes a single
    // U+FFFD. The result 3 counts this call's bytes alone, while the position runs on from index 1
    // to 3.
    EXPECT_EQ(CallInt(kReader, "convert", {O(second), I(0), I(3), O(dst), I(1), I(4), O(position), O(pending)}), 3);
    EXPECT_EQ(IntElement(position, 0), 3);
    EXPECT_TRUE(CharElements(dst, 3) == u"A\u3042\uFFFD");

    // No room left for the next character.
    VmkitObject third = Bytes({'C', 'D'});
    // With zero in the cell no lead byte is waiting, so 'C' is read on its own.
    static_cast<unsigned char*>(Data(pending))[0] = 0;  // the Java side used it
    // One cell is left: 'C' fills index 3, 'D' finds no room, and the position still reports the 4
    // reached.
    EXPECT_EQ(CallInt(kReader, "convert", {O(third), I(0), I(2), O(dst), I(3), I(4), O(position), O(pending)}), -1);
    EXPECT_EQ(IntElement(position, 0), 4);
    EXPECT_TRUE(CharElements(dst, 4) == u"A\u3042\uFFFDC");
}

TEST_F(MxSjisNatives, SizeOfEstimates)
{
    VmkitObject chars = Chars(u"xA\u3042\uFF9F");
    VmkitObject bytes = Bytes({'x', 0x82, 0xA0, 'A', 0x82});
    // The writer counts one byte for 'A' and two for U+3042, giving 3; the reader counts 82 A0 as
    // one char and 'A' as another, giving 2. A length of 0 or less gives 0 even when the offset,
    // such as 9, lies outside the array.
    struct Case {
        const char* klass;
        VmkitObject array;
        int offset, length, size;
    } cases[] = {
        {kWriter, chars, 1, 2, 3}, {kWriter, chars, 3, 1, 2},  // estimated; the real code is one byte
        {kWriter, chars, 0, 0, 0}, {kWriter, chars, 2, -1, 0},
        {kReader, bytes, 1, 3, 2}, {kReader, bytes, 4, 1, 1},  // a lead byte at the end counts as one
        {kReader, bytes, 9, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallInt(c.klass, "sizeOf", {O(c.array), I(c.offset), I(c.length)}), c.size)
            << c.klass << " " << c.offset << "+" << c.length;

    // In the last case offset + length exceeds the int range, so a bounds check on a wrapped,
    // negative sum would let it through.
    struct Bad {
        const char* klass;
        VmkitObject array;
        int offset, length;
        const char* exception;
    } bad[] = {
        {kWriter, nullptr, 0, 1, "java/lang/NullPointerException"},
        {kWriter, chars, 3, 2, "java/lang/ArrayIndexOutOfBoundsException"},
        {kReader, bytes, -1, 2, "java/lang/ArrayIndexOutOfBoundsException"},
        {kReader, bytes, 1, 0x7FFFFFFF, "java/lang/ArrayIndexOutOfBoundsException"},
    };
    for (const Bad& b : bad) {
        VmkitCallResult result = Call(b.klass, "sizeOf", {O(b.array), I(b.offset), I(b.length)});
        EXPECT_EQ(result.status, VMKIT_CALL_THREW);
        EXPECT_EQ(ExceptionClass(result), b.exception);
    }
}

}  // namespace
