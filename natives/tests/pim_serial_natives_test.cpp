// The serial-format natives through the kit stand-in: the export sequence
// (buffer address and length, then the bytes) and the import sequence (start,
// bytes, items, item of list, end), as the Java PIM factory runs them.
#include "pim_serial_natives.h"
#include "mx_native_method.h"
#include "mx_native_table.h"
#include "pim_model.h"
#include "services_kit_fixture.h"
#include "vmkit/java_call.h"
#include "zv_pim.h"

#include <string>
#include <vector>

namespace {

// Sends one to-do item out through the export natives and back in through the import natives.
// Export leaves the text on the native side and reports its status, address and length in an int
// array; exportBytes then copies it into a byte array. The import calls pass no handle until
// importItems returns a list, so they share one native parser state and must run in order:
// importStart, the bytes, importItems, itemOfList, importEnd. TearDown closes that state whatever
// point the test reached.
class PimSerialNatives : public ServicesKit {
protected:
    void SetUp() override
    {
        ServicesKit::SetUp();
        // Neither class declares a field: the natives are called without a receiver, and the
        // addresses travel as int arguments.
        ASSERT_EQ(vmkitDeclareClass(kPimFactoryClass, nullptr, nullptr, 0), 0);
        ASSERT_EQ(vmkitDeclareClass(kSerialFormatHandlerClass, nullptr, nullptr, 0), 0);
        ASSERT_NE(vmkitLoadClass(kPimFactoryClass), nullptr);
        ASSERT_NE(vmkitLoadClass(kSerialFormatHandlerClass), nullptr);
        size_t count = 0;
        const MxNativeEntry* table = PimSerialNatives_table(&count);
        ASSERT_EQ(mxNatives_register(table, count), 0);
    }
    void TearDown() override
    {
        // An ASSERT can leave the test before importEnd, so the serial state is closed here,
        // before the base fixture goes down.
        ZvPIMSerialClose();
        vmkitClearDeclaredClasses();
        ServicesKit::TearDown();
    }

    // Takes ready-made slots, so ints have to pass through Word and objects through Object.
    static VmkitCallResult Call(const char* className, const char* method, std::vector<uintptr_t> slots)
    {
        const VmkitCallResult result = vmkit::CallNativeSlots(className, method, slots);
        EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << className << "." << method;
        return result;
    }
    // Going through uint32_t prevents sign extension: -1 becomes 0xFFFFFFFF, not a slot with all
    // 64 bits set.
    static uintptr_t Word(int32_t value) { return static_cast<uintptr_t>(static_cast<uint32_t>(value)); }
    static uintptr_t Object(VmkitObject object) { return reinterpret_cast<uintptr_t>(object); }
    static VmkitObject Result() { return mxNativeMethod_newIntArray(std::vector<int32_t>(6, 0).data(), 6); }
    static int32_t At(VmkitObject array, int index) { return mxNativeMethod_getArrayElement(array, index); }
};

TEST_F(PimSerialNatives, ExportThenImportThroughTheNatives)
{
    char name[64] = {};
    vmkitStringToUtf8(Call(kPimFactoryClass, "getSerialHandlerClass", {}).objectValue, name, sizeof name);
    EXPECT_STREQ(name, "com.moltra.micro.pim.SerialFormatHandler");

    PimItem* todo = PimItem_create(PIM_LIST_TODO);
    ASSERT_EQ(PimItem_addField(todo, 107, PIM_TYPE_STRING, nullptr), PIM_OK);
    // The length of 8 leaves out the terminating zero. The cast is needed because the literal is
    // const and the chars pointer is not.
    PimString summary{const_cast<char16_t*>(u"Call Ann"), 8};
    ASSERT_EQ(PimItem_addStringValue(todo, 107, 0, &summary), PIM_OK);
    VmkitObject result = Result();
    // A to-do item cannot be written as a vCard, so the status in element 2 reports a bad format.
    Call(kPimFactoryClass, "export",
         {Word(0), Word(static_cast<int32_t>(reinterpret_cast<uintptr_t>(todo))),
          Object(vmkitNewStringUtf8("UTF-8")), Object(vmkitNewStringUtf8("VCARD/2.1")), Object(result)});
    EXPECT_EQ(At(result, 2), ZV_PIM_SERIAL_BAD_FORMAT);
    // The result array is used again: element 2 is the status, 3 the address of the text and 4 its
    // length.
    Call(kPimFactoryClass, "export",
         {Word(0), Word(static_cast<int32_t>(reinterpret_cast<uintptr_t>(todo))),
          Object(vmkitNewStringUtf8("UTF-8")), Object(vmkitNewStringUtf8("VCALENDAR/1.0")), Object(result)});
    ASSERT_EQ(At(result, 2), ZV_PIM_OK);
    const int32_t length = At(result, 4);
    // A destination longer than the text gets the text and keeps the rest.
    VmkitObject bytes = mxNativeMethod_newByteArray(std::string(length + 64, '.').data(), length + 64);
    Call(kPimFactoryClass, "exportBytes", {Word(At(result, 3)), Object(bytes)});
    const std::string text(static_cast<const char*>(mxNativeMethod_getArrayData(bytes)), length);
    EXPECT_EQ(std::string(static_cast<const char*>(mxNativeMethod_getArrayData(bytes)) + length, 64),
              std::string(64, '.'));
    EXPECT_EQ(
        text,
        "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VTODO\r\nSUMMARY:Call Ann\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    // The source item is freed before the import, so what comes back is built from the text alone.
    PimItem_free(todo);

    // A refused encoding does not block the next importStart.
    EXPECT_EQ(Call(kPimFactoryClass, "importStart", {Object(vmkitNewStringUtf8("latin1"))}).intValue,
              ZV_PIM_SERIAL_BAD_ENCODING);
    ASSERT_EQ(Call(kPimFactoryClass, "importStart", {Object(vmkitNewStringUtf8("UTF-8"))}).intValue, ZV_PIM_OK);
    // The first half through putBytes, the rest byte by byte; 0xFF is the
    // end of the input and changes nothing.
    const std::string half = text.substr(0, 20);
    // The 20 bytes end inside the second line, after "VER", so the parser has to keep a partial
    // line between calls.
    EXPECT_EQ(Call(kSerialFormatHandlerClass, "putBytes",
                   {Object(mxNativeMethod_newByteArray(half.data(), static_cast<int>(half.size())))})
                  .intValue,
              ZV_PIM_SERIAL_MORE_INPUT);
    EXPECT_EQ(Call(kSerialFormatHandlerClass, "putByte", {Word(0xFF)}).intValue, ZV_PIM_SERIAL_END_OF_INPUT);
    int32_t last = 0;
    // The loop stops two bytes early, leaving out the last line break: END:VCALENDAR alone
    // completes the object. The cast to unsigned char keeps byte values from turning negative.
    for (size_t i = half.size(); i < text.size() - 2; ++i)
        last = Call(kSerialFormatHandlerClass, "putByte", {Word(static_cast<unsigned char>(text[i]))}).intValue;
    EXPECT_EQ(last, ZV_PIM_SERIAL_OBJECT_PARSED);

    int32_t list = Call(kPimFactoryClass, "importItems", {Word(0), Object(result)}).intValue;
    ASSERT_NE(list, 0);
    EXPECT_EQ(At(result, 2), ZV_PIM_OK);
    ASSERT_EQ(At(result, 3), 1);
    // Index 1 is past the only item and gives 0 in element 0.
    Call(kPimFactoryClass, "itemOfList", {Word(list), Word(1), Object(result)});
    EXPECT_EQ(At(result, 0), 0);
    Call(kPimFactoryClass, "itemOfList", {Word(list), Word(0), Object(result)});
    EXPECT_EQ(At(result, 1), PIM_LIST_TODO);
    // Undoes Word: through uint32_t, an address with its top bit set is not sign-extended.
    auto* item = reinterpret_cast<PimItem*>(static_cast<uintptr_t>(static_cast<uint32_t>(At(result, 0))));
    ASSERT_NE(item, nullptr);
    uint32_t attributes = 0;
    const PimString* back = nullptr;
    ASSERT_EQ(PimItem_getStringValue(item, 107, 0, &attributes, &back), PIM_OK);
    // The comparison goes by the stored length and does not rely on a terminating zero.
    EXPECT_EQ(std::u16string(back->chars, back->length), u"Call Ann");
    EXPECT_EQ(Call(kPimFactoryClass, "importEnd", {Word(list)}).intValue, ZV_PIM_OK);
    // The item taken with itemOfList belongs to the test: importEnd has already ended the list,
    // and the item is still freed here on its own.
    PimItem_free(item);
}

}  // namespace
