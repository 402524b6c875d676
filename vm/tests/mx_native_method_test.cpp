/*
 * Exercises the helpers that native methods use to reach fields, arrays, exceptions, strings and
 * the receiver of the running call. The fixture declares the class test/Fields before a test body
 * runs, and the tests compare what the helpers return or store with the kit's own functions and
 * with raw object memory. Helpers that throw are run inside a native, and the outcome is read from
 * the call result. Helpers with a fatal end raise KitExit, which the tests catch. Calls passed as
 * function pointers share their inputs and results with the tests through globals.
 */
#include "mx_native_method.h"

#include "mx_native_memory.h"
#include "services_kit_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

class MxNativeMethod : public ServicesKit {
protected:
    void SetUp() override
    {
        // The base goes first here and last in TearDown, so the class is declared and cleared
        // within the base's lifetime.
        ServicesKit::SetUp();
        // The third value is 1 for shared alone, the field reached through the static accessors;
        // the others belong to an object. The widths mix 4, 2 and 1 bytes, which matters because
        // field ids are formed differently for word fields and small ones.
        static const VmkitFieldSpec fields[] = {
            {"count", "I", 0},
            {"flag", "Z", 0},
            {"tag", "B", 0},
            {"letter", "C", 0},
            {"small", "S", 0},
            {"last", "B", 0},
            {"next", "Ljava/lang/Object;", 0},
            {"shared", "Ljava/lang/Object;", 1},
        };
        vmkitClearDeclaredClasses();
        // The 8 must match the number of rows in fields, so change both together. A failed ASSERT
        // here also keeps the test body from running with a null klass_.
        ASSERT_EQ(vmkitDeclareClass("test/Fields", nullptr, fields, 8), 0);
        klass_ = vmkitLoadClass("test/Fields");
        ASSERT_NE(klass_, nullptr);
    }
    void TearDown() override
    {
        vmkitClearDeclaredClasses();
        ServicesKit::TearDown();
    }

    // Runs fn as a native and returns the thrown exception's class ("" when
    // it returned normally).
    static std::string Throws(void (*fn)())
    {
        VmkitCallResult result{};
        RunAsNative(fn, &result);
        // The empty string stands for every status other than VMKIT_CALL_THREW.
        return result.status == VMKIT_CALL_THREW ? ExceptionClass(result) : "";
    }

    static std::string Utf8(VmkitObject string)
    {
        // The text is read back as a terminated string from 256 bytes, which suits short messages
        // like those checked here.
        char buffer[256];
        vmkitStringToUtf8(string, buffer, sizeof buffer);
        return buffer;
    }

    static std::u16string Chars(VmkitObject string)
    {
        // The length comes from the object itself and the characters from the helper, so a window
        // start that the helper gets wrong shows up in the compared text. The string must not be
        // null, since count is read without a check.
        const auto* s = reinterpret_cast<const VmkitStringObject*>(string);
        const WCHAR* chars = mxNativeMethod_getStringChars(string);
        return std::u16string(chars, chars + s->count);
    }

    VmkitClass klass_ = nullptr;
};

TEST_F(MxNativeMethod, FieldIdsFollowTheObjectLayout)
{
    struct Case {
        const char* name;
        const char* signature;
    } cases[] = {{"count", "I"},
                 {"flag", "Z"},
                 {"tag", "B"},
                 {"letter", "C"},
                 {"small", "S"},
                 {"last", "B"},
                 {"next", "Ljava/lang/Object;"}};
    // Lookup by class pointer, lookup by class name and the kit's own lookup must agree on the id.
    for (const Case& c : cases) {
        int id = mxNativeMethod_getFieldId(c.name, c.signature, klass_);
        EXPECT_EQ(id, vmkitGetFieldId(klass_, c.name, c.signature)) << c.name;
        EXPECT_EQ(mxNativeMethod_getFieldIdByClassName(c.name, c.signature, "test/Fields"), id);
    }

    // Word fields are named by word index - 1, small fields by byte offset.
    VmkitObject object = vmkitNewObject(klass_);
    ASSERT_NE(object, nullptr);
    int count = mxNativeMethod_getFieldId("count", "I", klass_);
    mxNativeMethod_setIntField(count, object, 0x11223344);
    // The added 1 skips the header word: an id of 0 means the word at byte offset 4.
    EXPECT_EQ(reinterpret_cast<int32_t*>(object)[count + 1], 0x11223344);
    EXPECT_EQ(mxNativeMethod_getIntField(count, object), 0x11223344);
    int tag = mxNativeMethod_getFieldId("tag", "B", klass_);
    // The store keeps the low byte, 0xF0, and the load extends its sign: 240 - 256 = -16.
    mxNativeMethod_setByteField(tag, object, 0x1F0);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(object)[tag], 0xF0);
    EXPECT_EQ(mxNativeMethod_getByteField(tag, object), -16);

    VmkitObject other = vmkitNewObject(klass_);
    int next = mxNativeMethod_getFieldId("next", "Ljava/lang/Object;", klass_);
    mxNativeMethod_setObjectField(next, object, other);
    // A reference is named by word like an int, so indexing by VmkitObject relies on a reference
    // taking 4 bytes.
    EXPECT_EQ(reinterpret_cast<VmkitObject*>(object)[next + 1], other);
}

// Values too wide for the field are cut to its low bytes: 0x12345 in the 2-byte letter leaves
// 0x2345, stored as 45 23, and 0x101 in flag leaves 01.
TEST_F(MxNativeMethod, SetFieldByNameStoresOnlyTheFieldsWidth)
{
    struct Case {
        const char* name;
        const char* signature;
        int value;
        std::vector<unsigned char> stored;  // little-endian bytes at the field
    } cases[] = {
        {"letter", "C", 0x12345, {0x45, 0x23}},
        {"small", "S", -2, {0xFE, 0xFF}},
        {"tag", "B", 0x1FF, {0xFF}},
        {"flag", "Z", 0x101, {0x01}},
        {"count", "I", 0x01020304, {0x04, 0x03, 0x02, 0x01}},
    };
    for (const Case& c : cases) {
        VmkitObject object = vmkitNewObject(klass_);
        ASSERT_NE(object, nullptr);
        auto* bytes = reinterpret_cast<unsigned char*>(object);
        // Every byte after the header word set to a pattern first.
        std::memset(bytes + 4, 0xA5, 28);
        // The copy includes the header word, so a store that is too wide or misplaced shows up as
        // a changed byte outside the field.
        std::vector<unsigned char> before(bytes, bytes + 32);
        mxNativeMethod_setFieldByName(object, c.name, c.signature, c.value);
        int id = vmkitGetFieldId(klass_, c.name, c.signature);
        // The width selects the form of the id. For a 4-byte field, id 0 gives offset (0 + 1) * 4
        // = 4; for narrower fields the id is already the byte offset.
        int offset = c.stored.size() == 4 ? (id + 1) * 4 : id;
        for (int i = 0; i < 32; ++i) {
            bool inField = i >= offset && i < offset + static_cast<int>(c.stored.size());
            unsigned char expected = inField ? c.stored[i - offset] : before[i];
            EXPECT_EQ(bytes[i], expected) << c.name << " byte " << i;
        }
    }
}

TEST_F(MxNativeMethod, MissingFieldsAndClassesAreFatal)
{
    ClearLog();
    // Caught by hand because the exit code is checked too; FAIL covers a lookup that comes back.
    try {
        mxNativeMethod_getFieldId("missing", "I", klass_);
        FAIL() << "returned";
    } catch (const KitExit& exit) {
        EXPECT_EQ(exit.code, VMKIT_FATAL_EXIT_CODE);
    }
    EXPECT_NE(Log().find("Could not get field. name missing type I"), std::string::npos);
    EXPECT_THROW(mxNativeMethod_getFieldIdByClassName("count", "I", "test/Unknown"), KitExit);

    // Static reference fields: null for a class that is not loaded.
    EXPECT_EQ(mxNativeMethod_getStaticObjectField("shared", "Ljava/lang/Object;", "test/Unknown"), nullptr);
    VmkitObject value = vmkitNewObject(klass_);
    // The value is written through the static's address and not by a helper, so the getter is
    // checked against independent storage.
    void* address = vmkitStaticFieldAddress(klass_, "shared", "Ljava/lang/Object;");
    ASSERT_NE(address, nullptr);
    std::memcpy(address, &value, sizeof value);
    EXPECT_EQ(mxNativeMethod_getStaticObjectField("shared", "Ljava/lang/Object;", "test/Fields"), value);
    ClearLog();
    // A class that is not loaded gives null, but a loaded class without the field is fatal.
    EXPECT_THROW(mxNativeMethod_getStaticObjectField("nothing", "I", "test/Fields"), KitExit);
    EXPECT_NE(Log().find("mxNativeMethod_getStaticObjectField: no such field"), std::string::npos);

    try {
        // The caller's code is passed through, unlike a failed lookup, which ends with
        // VMKIT_FATAL_EXIT_CODE.
        mxNativeMethod_exit(5);
        FAIL() << "returned";
    } catch (const KitExit& exit) {
        EXPECT_EQ(exit.code, 5);
    }
    EXPECT_THROW(mxNativeMethod_fatalOutOfMemory(), KitExit);
}

// Lambdas without captures convert to plain function pointers but can't carry local state, so they
// use these instead. The values stay from one test to the next, so a test must assign what it
// reads.
VmkitObject g_array;
VmkitObject g_object;
int g_int;

TEST_F(MxNativeMethod, ArrayHelpersCheckNullAndBoundsBeforeTouchingMemory)
{
    const int32_t values[] = {7, -8, 9};
    g_array = mxNativeMethod_newIntArray(values, 3);
    ASSERT_NE(g_array, nullptr);
    EXPECT_EQ(mxNativeMethod_getArrayLength(g_array), 3);
    EXPECT_EQ(mxNativeMethod_getArrayElement(g_array, 1), -8);
    mxNativeMethod_setArrayElement(g_array, 2, 99);
    EXPECT_EQ(static_cast<int32_t*>(mxNativeMethod_getArrayData(g_array))[2], 99);

    struct Case {
        const char* what;
        void (*call)();
        const char* exception;
    } cases[] = {
        {"get past the end", [] { g_int = mxNativeMethod_getArrayElement(g_array, 3); },
         "java/lang/ArrayIndexOutOfBoundsException"},
        {"get below 0", [] { g_int = mxNativeMethod_getArrayElement(g_array, -1); },
         "java/lang/ArrayIndexOutOfBoundsException"},
        {"set past the end", [] { mxNativeMethod_setArrayElement(g_array, 3, 1); },
         "java/lang/ArrayIndexOutOfBoundsException"},
        {"object set past the end", [] { mxNativeMethod_setObjectArrayElement(g_array, 3, nullptr); },
         "java/lang/ArrayIndexOutOfBoundsException"},
        {"get from null", [] { g_int = mxNativeMethod_getArrayElement(nullptr, 0); },
         "java/lang/NullPointerException"},
        {"length of null", [] { g_int = mxNativeMethod_getArrayLength(nullptr); },
         "java/lang/NullPointerException"},
        {"data of null", [] { g_int = mxNativeMethod_getArrayData(nullptr) != nullptr; },
         "java/lang/NullPointerException"},
        {"int field of null", [] { g_int = mxNativeMethod_getIntField(0, nullptr); },
         "java/lang/NullPointerException"},
        {"set by name on null", [] { mxNativeMethod_setFieldByName(nullptr, "count", "I", 1); },
         "java/lang/NullPointerException"},
        {"negative byte array", [] { g_object = mxNativeMethod_newByteArray(nullptr, -1); },
         "java/lang/NegativeArraySizeException"},
        {"negative int array", [] { g_object = mxNativeMethod_newIntArray(nullptr, -3); },
         "java/lang/NegativeArraySizeException"},
    };
    for (const Case& c : cases) {
        // Marker values for the result. If the helper unwinds, the assignment in the lambda
        // doesn't happen and the marker stays; if it returns with the exception pending, the
        // result must be 0 or null. Both outcomes are accepted.
        g_int = 12345;
        g_object = g_array;
        EXPECT_EQ(Throws(c.call), c.exception) << c.what;
        EXPECT_TRUE(g_int == 12345 || g_int == 0) << c.what;
        EXPECT_TRUE(g_object == g_array || g_object == nullptr) << c.what;
    }
    // The refused stores at index 3 must leave the last valid element, index 2, as it was.
    EXPECT_EQ(static_cast<int32_t*>(mxNativeMethod_getArrayData(g_array))[2], 99);

    // Object arrays store through the barrier.
    g_array = vmkitNewArray(VMKIT_ARRAY_OBJECT, 2);
    g_object = vmkitNewObject(klass_);
    EXPECT_EQ(Throws([] { mxNativeMethod_setObjectArrayElement(g_array, 1, g_object); }), "");
    EXPECT_EQ(static_cast<VmkitObject*>(mxNativeMethod_getArrayData(g_array))[1], g_object);

    // A full heap leaves OutOfMemoryError pending.
    vmkitSetHeapLimit(vmkitHeapUsed());
    EXPECT_EQ(Throws([] { g_object = mxNativeMethod_newByteArray(nullptr, 64); }), "java/lang/OutOfMemoryError");
    // g_object held an object before the call, so null here shows that the helper did return, with
    // the exception left pending.
    EXPECT_EQ(g_object, nullptr);
    // A limit of 0 lifts the restriction, which the allocation below needs.
    vmkitSetHeapLimit(0);

    const unsigned char source[] = {1, 2, 3};
    VmkitObject bytes = mxNativeMethod_newByteArray(source, 3);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(0, std::memcmp(mxNativeMethod_getArrayData(bytes), source, 3));
}

TEST_F(MxNativeMethod, ExceptionsAreThrownByClassName)
{
    VmkitCallResult result{};
    // The helper reports 0 when the exception was raised, and the exception then reaches the
    // caller through the call result.
    RunAsNative([] { g_int = mxNativeMethod_throwExceptionWithMessage("java/io/IOException", "disk"); }, &result);
    ASSERT_EQ(result.status, VMKIT_CALL_THREW);
    EXPECT_EQ(g_int, 0);
    EXPECT_EQ(ExceptionClass(result), "java/io/IOException");
    EXPECT_EQ(Utf8(vmkitThrowableMessage(result.exception)), "disk");

    EXPECT_EQ(Throws([] { mxNativeMethod_throwOutOfMemoryError(); }), "java/lang/OutOfMemoryError");
    RunAsNative([] { g_int = mxNativeMethod_throwException("test/NoSuchThrowable"); }, &result);
    // An unknown exception class is reported by -1 and throws nothing, so the native returns
    // normally. The status was VMKIT_CALL_THREW from the first call and must have been
    // overwritten.
    EXPECT_EQ(g_int, -1);
    EXPECT_EQ(result.status, VMKIT_CALL_RETURNED);
}

TEST_F(MxNativeMethod, ThisOfTheRunningNative)
{
    g_object = vmkitNewObject(klass_);
    // Static so that the lambda can reach it without a capture; it is set to null by hand because
    // a static keeps its value if the test is repeated.
    static VmkitObject seen;
    seen = nullptr;
    vmkitRegisterNative("test/Fields", "self", nullptr, [] { seen = mxNativeMethod_getThis(); });
    // The fourth value is the receiver, the object that mxNativeMethod_getThis has to give back
    // inside the native.
    VmkitCall call{"test/Fields", "self", nullptr, g_object, nullptr, 0};
    EXPECT_EQ(vmkitInvoke(&call, nullptr), VMKIT_CALL_RETURNED);
    EXPECT_EQ(seen, g_object);
    EXPECT_EQ(mxNativeMethod_findClass("test/Fields"), klass_);
    // A missing class is an ordinary null here, whereas mxNativeMethod_getFieldIdByClassName
    // treats it as fatal.
    EXPECT_EQ(mxNativeMethod_findClass("test/NotLoaded"), nullptr);
}

TEST_F(MxNativeMethod, StringsFromUtf8ReplaceMalformedSequences)
{
    // C3 A9 decodes to (3 << 6) + 0x29 = 0xE9. In C3 28 41 the lead byte claims one more byte, so
    // C3 and 28 together become a single U+FFFD and the "(" is lost, while 41 survives as A. A
    // lone 80 gives an empty string, not a replacement character.
    struct Case {
        std::vector<unsigned char> bytes;
        std::u16string text;
    } cases[] = {
        {{0xC3, 0xA9}, u"\u00e9"}, {{0xC3, 0x28, 0x41}, u"\ufffdA"}, {{'o', 'k'}, u"ok"}, {{0x80}, u""}, {{}, u""},
    };
    for (const Case& c : cases) {
        // The length is passed separately because the vector's bytes have no terminator. In the
        // empty case the pointer may be null, with length 0.
        VmkitObject string = mxNativeMethod_newStringUtf8(reinterpret_cast<const char*>(c.bytes.data()),
                                                          static_cast<int>(c.bytes.size()));
        ASSERT_NE(string, nullptr);
        EXPECT_EQ(Chars(string), c.text);
    }
    const char16_t text[] = u"h\u00e9";
    // The cast relies on WCHAR being 16 bits wide like char16_t, and the 2 counts characters, not
    // bytes.
    EXPECT_EQ(Chars(mxNativeMethod_newString(reinterpret_cast<const WCHAR*>(text), 2)), u"h\u00e9");

    // No room for the String is fatal.
    vmkitSetHeapLimit(vmkitHeapUsed());
    // The array helpers throw OutOfMemoryError in the same situation; the string helpers end the
    // VM.
    EXPECT_THROW(mxNativeMethod_newString(reinterpret_cast<const WCHAR*>(text), 2), KitExit);
    EXPECT_THROW(mxNativeMethod_newStringUtf8("abc", 3), KitExit);
}

TEST_F(MxNativeMethod, NativeCopiesOfStringsKeepTheStringsWindow)
{
    VmkitObject string = vmkitNewStringUtf8("hello world");
    ASSERT_NE(string, nullptr);
    auto* s = reinterpret_cast<VmkitStringObject*>(string);
    // Narrows the string to characters 6 to 10 of its 11, as a substring sharing the array would.
    s->offset = 6;
    s->count = 5;
    EXPECT_EQ(Chars(string), u"world");

    mxNativeString* copy = mxNativeMethod_copyString(string);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->count, 5);
    // The copy holds just the window, so the offset drops from 6 to 0 and the array length equals
    // count.
    EXPECT_EQ(copy->offset, 0);
    EXPECT_EQ(copy->value->length, 5);
    const WCHAR* chars = mxNativeMethod_getStringChars(copy);
    EXPECT_EQ(std::u16string(chars, chars + 5), u"world");
    // The copy lives in native memory.
    EXPECT_GE(reinterpret_cast<unsigned char*>(copy), Area());
    EXPECT_LT(reinterpret_cast<unsigned char*>(copy), Area() + kNativeShare);
    mxNativeMethod_freeString(copy);

    EXPECT_EQ(mxNativeMethod_copyString(nullptr), nullptr);
    // A window outside the character array is not copied.
    s->count = 6;
    EXPECT_EQ(mxNativeMethod_copyString(string), nullptr);

    // Short native memory gives null.
    s->count = 5;
    while (mxMemory_allocFromChunks(8)) {
    }
    // The loop has used up the native chunks down to 8 bytes; closing the heap as well leaves no
    // room there either.
    vmkitSetHeapLimit(vmkitHeapUsed());
    EXPECT_EQ(mxNativeMethod_copyString(string), nullptr);
}

TEST(MxStrEqualN, LengthsAndBytesMustBothMatch)
{
    EXPECT_TRUE(mxStrEqualN("abc", 3, "abc", 3));
    EXPECT_FALSE(mxStrEqualN("abc", 3, "abcd", 4));
    EXPECT_FALSE(mxStrEqualN("abc", 3, "abd", 3));
    // The lengths given decide how much is compared: ab equals ab, and the differing third byte is
    // not looked at.
    EXPECT_TRUE(mxStrEqualN("abc", 2, "abd", 2));
    int status = 1;
    mxSetStatus(&status, -4);
    EXPECT_EQ(status, -4);
    // A null pointer must be accepted; there is nothing to compare, so a failure would show as a
    // crash.
    mxSetStatus(nullptr, 3);
}

}  // namespace
