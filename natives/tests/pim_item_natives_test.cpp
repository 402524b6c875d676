// The PIM item and list natives through the kit stand-in, as the Java PIM
// classes run them over the Pocket Outlook stand-in: a list's definitions,
// a new item filled, added, found, read, changed, committed and deleted;
// the string and array rules, result-array statuses and cursors; the
// categories, list names and name lists.
#include "pim_item_natives.h"
#include "device_root.h"
#include "mx_native_method.h"
#include "mx_native_table.h"
#include "pim/pim_store.h"
#include "pim_model.h"
#include "pim_serial_natives.h"
#include "services_kit_fixture.h"
#include "vmkit/java_call.h"
#include "zv_pim.h"

#include <windows.h>
#include <objbase.h>

#include <string>
#include <vector>

namespace {

// Calls registered native methods by class and method name, passing each argument as a raw machine
// word and reading back a return value, an int result array or a filled destination array. The
// fixture declares and loads the classes and then registers the native table, so a test can start
// calling at once. Handles returned by one call, such as a connection, definitions, an item or an
// enumeration, go as words into later calls, so the steps inside a test depend on their order.
// Native addresses travel as 32-bit ints, and some of them have to be freed or finalized by the
// test itself.
const char* const kClasses[] = {kPimItemBaseClass,
                                kPimEventClass,
                                kPimConnectionClass,
                                kPimFieldsClass,
                                kPimAttributesClass,
                                kPimFrequenciesClass,
                                kPimListClass,
                                kPimEventListClass,
                                kPimToDoListClass,
                                kPimItemEnumerationClass,
                                kPimValueEnumerationClass,
                                kPimCategoriesClass,
                                kPimCommonClass,
                                kPimFactoryClass};

// Holds the class setup and the helpers that turn C++ values into slot words and VM arrays back
// into C++ values, so the tests can compare plain vectors and strings.
class PimItemNatives : public ServicesKit {
protected:
    void SetUp() override
    {
        ServicesKit::SetUp();
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // The item, connection and definitions classes need real int or boolean fields, because
        // the finalizer calls in the tests set those fields by name on hand-made objects.
        VmkitFieldSpec itemFields[] = {{"_pItem", "I", 0}};
        VmkitFieldSpec connectionFields[] = {
            {"_connectionId", "I", 0}, {"_connected", "Z", 0}, {"_hResultSetIds", "I", 0}};
        VmkitFieldSpec defsFields[] = {{"_pFields", "I", 0}};
        ASSERT_EQ(vmkitDeclareClass(kPimItemBaseClass, nullptr, itemFields, 1), 0);
        ASSERT_EQ(vmkitDeclareClass(kPimConnectionClass, nullptr, connectionFields, 3), 0);
        ASSERT_EQ(vmkitDeclareClass(kPimFieldsClass, nullptr, defsFields, 1), 0);
        for (const char* name : kClasses) {
            // This compares pointers, not text, so it relies on kClasses holding the very same
            // constants. It keeps the three classes already declared with fields from being
            // declared again without them.
            if (name != kPimItemBaseClass && name != kPimConnectionClass && name != kPimFieldsClass) {
                ASSERT_EQ(vmkitDeclareClass(name, nullptr, nullptr, 0), 0) << name;
            }
        }
        for (const char* name : kClasses)
            ASSERT_NE(vmkitLoadClass(name), nullptr) << name;
        size_t count = 0;
        const MxNativeEntry* table = PimItemNatives_table(&count);
        ASSERT_EQ(mxNatives_register(table, count), 0);
    }
    void TearDown() override
    {
        // The Pocket Outlook objects have to be released while COM is still initialized, so this
        // must stay ahead of CoUninitialize.
        ReleasePOutlookApp();
        vmkitClearDeclaredClasses();
        CoUninitialize();
        ServicesKit::TearDown();
    }

    // Calls one native with its slots in order. A call that does not return normally is recorded
    // with EXPECT, since ASSERT cannot be used in a function that returns a value; the test then
    // carries on with whatever the result holds.
    static VmkitCallResult Call(const char* className, const char* method, std::vector<uintptr_t> slots)
    {
        const VmkitCallResult result = vmkit::CallNativeSlots(className, method, slots);
        EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << className << "." << method;
        return result;
    }
    static int32_t Int(const char* className, const char* method, std::vector<uintptr_t> slots)
    {
        return Call(className, method, std::move(slots)).intValue;
    }
    // Going through uint32_t stops a negative value from being sign-extended where a word is wider
    // than 32 bits: W(-1) is 0xFFFFFFFF, not all ones across the word.
    static uintptr_t W(int32_t value) { return static_cast<uintptr_t>(static_cast<uint32_t>(value)); }
    static uintptr_t O(VmkitObject object) { return reinterpret_cast<uintptr_t>(object); }
    // A null text becomes the word 0, a null reference, which is how the tests pass a missing
    // String.
    static uintptr_t S(const char* text) { return O(text ? vmkitNewStringUtf8(text) : nullptr); }
    // Eight ints, each preset to 7, so a slot that a native leaves alone can be told from one it
    // writes. The failed addToStore and the category limits checks depend on this filler.
    static VmkitObject Result() { return mxNativeMethod_newIntArray(std::vector<int32_t>(8, 7).data(), 8); }
    static int32_t At(VmkitObject array, int index) { return mxNativeMethod_getArrayElement(array, index); }
    static std::string Utf8(VmkitObject string)
    {
        // Null gets its own marker so that it cannot be confused with an empty string; the name
        // array read back later contains both.
        if (!string)
            return "<null>";
        char text[256] = {};
        vmkitStringToUtf8(string, text, sizeof text);
        return text;
    }
    // Builds an object array with one String per text and a null element for each null pointer. An
    // empty list gives an array of length 0.
    static VmkitObject Strings(std::vector<const char*> texts)
    {
        VmkitObject array = vmkitNewArray(VMKIT_ARRAY_OBJECT, static_cast<int32_t>(texts.size()));
        for (size_t i = 0; i < texts.size(); ++i)
            mxNativeMethod_setObjectArrayElement(array, static_cast<int>(i),
                                                 texts[i] ? vmkitNewStringUtf8(texts[i]) : nullptr);
        return array;
    }
    static std::vector<std::string> StringsOf(VmkitObject array)
    {
        std::vector<std::string> out;
        // The raw element pointer is fetched once, before the loop, so nothing inside the loop may
        // move the array.
        auto* elements = static_cast<VmkitObject*>(mxNativeMethod_getArrayData(array));
        for (int i = 0; i < mxNativeMethod_getArrayLength(array); ++i)
            out.push_back(Utf8(elements[i]));
        return out;
    }
    static std::vector<int32_t> IntsOf(VmkitObject array)
    {
        std::vector<int32_t> out;
        // The null test comes first, so a null array gives an empty vector and its length is not
        // asked for.
        for (int i = 0; array && i < mxNativeMethod_getArrayLength(array); ++i)
            out.push_back(At(array, i));
        return out;
    }

    test_support::DeviceRoot root_;
};

// What a MIDlet does with a contact list, native by native; the store then
// holds exactly what was written.
TEST_F(PimItemNatives, ContactLifeCycleThroughTheNatives)
{
    VmkitObject result = Result();
    Call(kPimConnectionClass, "open", {W(0), W(1), W(3), S("CONTACT"), O(result)});
    // This call puts its status in slot 2 and the new connection in slot 3. The lookups on loaded
    // definitions further down put their status in slot 0, so check which slot a native uses
    // before adding a check.
    ASSERT_EQ(At(result, 2), ZV_PIM_OK);
    const int32_t connection = At(result, 3);
    const int32_t defs = Int(kPimFieldsClass, "loadDefinitions", {W(0), W(connection), O(result)});
    ASSERT_NE(defs, 0);
    EXPECT_EQ(At(result, 2), ZV_PIM_OK);
    EXPECT_EQ(IntsOf(Call(kPimFieldsClass, "fieldIds", {W(defs), O(result)}).objectValue),
              (std::vector<int32_t>{106, 100, 101, 103, 108, 115, 118, 116, 117}));
    EXPECT_EQ(Utf8(Call(kPimFieldsClass, "label", {W(defs), W(115), O(result)}).objectValue), "TEL");
    // Size 7 makes 0 to 6 the valid element indexes. Index 5 has a label, while index 7 is past
    // the end and is refused as an invalid argument.
    EXPECT_EQ(Int(kPimFieldsClass, "arraySize", {W(defs), W(100), O(result)}), 7);
    EXPECT_EQ(Utf8(Call(kPimFieldsClass, "elementLabel", {W(defs), W(100), W(5), O(result)}).objectValue),
              "POSTALCODE");
    EXPECT_EQ(Utf8(Call(kPimFieldsClass, "elementLabel", {W(defs), W(100), W(7), O(result)}).objectValue),
              "<null>");
    EXPECT_EQ(At(result, 0), ZV_PIM_INVALID_ARGUMENT);
    // Index 1 is inside the size of 7 but is not an element this definition supports, so the
    // status is a field mismatch and not an invalid argument.
    Call(kPimFieldsClass, "elementLabel", {W(defs), W(100), W(1), O(result)});
    EXPECT_EQ(At(result, 0), PIM_FIELD_MISMATCH);
    EXPECT_EQ(Int(kPimFieldsClass, "supportsAttribute", {W(defs), W(115), W(16)}), 1);
    // Element 3 is missing from the supported elements of field 106, although the array has five
    // places. This explains the null at index 3 when the name is read back below.
    EXPECT_EQ(IntsOf(Call(kPimFieldsClass, "arrayElements", {W(defs), W(106), O(result)}).objectValue),
              (std::vector<int32_t>{0, 1, 2, 4}));

    const int32_t attributes = Int(kPimAttributesClass, "loadAttributes", {W(0), W(connection), O(result)});
    EXPECT_EQ(At(result, 2), ZV_PIM_OK);
    EXPECT_EQ(Utf8(Call(kPimAttributesClass, "label", {W(attributes), W(16), O(result)}).objectValue), "MOBILE");
    EXPECT_EQ(Utf8(Call(kPimAttributesClass, "label", {W(attributes), W(2), O(result)}).objectValue), "<null>");
    EXPECT_EQ(At(result, 0), PIM_FIELD_MISMATCH);
    // The handle is turned back into a pointer through uint32_t, the reverse of W, so that an
    // address with its top bit set is not sign-extended.
    PimAttributeDefList_free(reinterpret_cast<PimList*>(static_cast<uintptr_t>(static_cast<uint32_t>(attributes))));

    const int32_t item = Int(kPimFieldsClass, "newItem", {W(defs), W(1)});
    ASSERT_NE(item, 0);
    // An item with no values gives an array of length 0, not null, so the pointer and the length
    // are checked separately.
    VmkitObject inUse = Call(kPimItemBaseClass, "fieldsInUse", {W(item), O(result)}).objectValue;
    ASSERT_NE(inUse, nullptr);
    EXPECT_EQ(mxNativeMethod_getArrayLength(inUse), 0);
    // Finding no matching value is not an error: the index is -1 while the status in slot 0 is
    // still PIM_OK.
    EXPECT_EQ(Int(kPimItemBaseClass, "valueWithAttribute", {W(115), W(16), W(item), O(result)}), -1);
    EXPECT_EQ(At(result, 0), PIM_OK);
    // A NAME array must have the definition's size (5) and one non-null element.
    EXPECT_EQ(Int(kPimItemBaseClass, "addStringArray",
                  {W(item), W(106), W(0), O(Strings({"Lee", "Ann", nullptr, nullptr, nullptr}))}),
              PIM_OK);
    // The first array has four elements where five are needed, and the second has five but all of
    // them null. Each breaks one half of the rule, so a failure shows which check has gone.
    for (VmkitObject bad : {Strings({"a", "b", "c", "d"}), Strings({nullptr, nullptr, nullptr, nullptr, nullptr})})
        EXPECT_EQ(Int(kPimItemBaseClass, "setStringArray", {W(item), W(106), W(0), W(0), O(bad)}),
                  PIM_INVALID_ARGUMENT);
    EXPECT_EQ(Int(kPimItemBaseClass, "addString", {W(item), W(115), W(16), S("+111")}), PIM_OK);
    // Field 115 already holds "+111" and takes only one value here, so a second add is out of
    // range even with the same attribute.
    EXPECT_EQ(Int(kPimItemBaseClass, "addString", {W(item), W(115), W(16), S("+222")}), PIM_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(Int(kPimItemBaseClass, "addString", {W(item), W(108), W(0), S(nullptr)}), PIM_NO_MEMORY);
    // The range runs past the end of the array: 1 + 2 = 3 against 2 bytes, so the call is refused
    // as an invalid argument.
    EXPECT_EQ(Int(kPimItemBaseClass, "addBinary",
                  {W(item), W(108), W(0), O(mxNativeMethod_newByteArray("ab", 2)), W(1), W(2)}),
              PIM_INVALID_ARGUMENT);
    // One shared attribute bit is enough for a match. The mask 16 | 8 is 24 and the stored value
    // has only 16, yet index 0 is returned.
    EXPECT_EQ(Int(kPimItemBaseClass, "valueWithAttribute", {W(115), W(16 | 8), W(item), O(result)}), 0);
    // Months count from zero, so 4 is May; the store dump further down shows the same date as
    // 1980-05-17.
    int32_t date[7] = {1980, 4, 17, 0, 0, 0, 0};
    EXPECT_EQ(
        Int(kPimItemBaseClass, "addDateFields", {W(item), W(101), W(0), O(mxNativeMethod_newIntArray(date, 7))}),
        PIM_OK);
    // The values were added in the order 106, 115, 101, but the ids come back as 106, 101, 115,
    // the order in which fieldIds lists them.
    EXPECT_EQ(IntsOf(Call(kPimItemBaseClass, "fieldsInUse", {W(item), O(result)}).objectValue),
              (std::vector<int32_t>{106, 101, 115}));

    // A fresh array brings back the filler 7, so the next check can show that a failed add writes
    // no handle into slot 3.
    result = Result();
    Call(kPimItemBaseClass, "addToStore", {W(0), W(999), W(item), O(result)});
    EXPECT_EQ(At(result, 2), ZV_PIM_FAILED);
    EXPECT_EQ(At(result, 3), 7) << "left untouched";
    Call(kPimItemBaseClass, "addToStore", {W(0), W(connection), W(item), O(result)});
    ASSERT_EQ(At(result, 2), ZV_PIM_OK);
    // The test never set field 117, so its eight characters were put into the item by the
    // successful add.
    EXPECT_EQ(Utf8(Call(kPimItemBaseClass, "getString", {W(item), W(117), W(0), O(result)}).objectValue).size(),
              8u);
    // The finalizer takes the item's address from _pItem, so the item is handed over here. It must
    // not be used or freed afterwards, unlike read, which the test frees itself.
    Call(kPimItemBaseClass, "finalize", {O([&] {
             VmkitObject self = vmkitNewObject(vmkitLoadClass(kPimItemBaseClass));
             mxNativeMethod_setFieldByName(self, "_pItem", "I", item);
             return self;
         }())});

    // Find it by text, read it into a fresh item, change and commit it.
    Call(kPimListClass, "enumerateByText", {W(0), W(connection), S("lee"), O(result)});
    ASSERT_EQ(At(result, 2), ZV_PIM_OK);
    const int32_t enumeration = At(result, 3);
    Call(kPimItemEnumerationClass, "nextItem", {W(0), W(connection), W(enumeration), O(result)});
    ASSERT_EQ(At(result, 2), ZV_PIM_OK);
    // The store item handle is copied out at once because the same result array is reused by the
    // next call.
    const int32_t storeItem = At(result, 3);
    Call(kPimItemEnumerationClass, "nextItem", {W(0), W(connection), W(enumeration), O(result)});
    EXPECT_EQ(At(result, 2), ZV_PIM_NO_MORE_ITEMS);
    const int32_t read = Int(kPimFieldsClass, "newItem", {W(defs), W(1)});
    Call(kPimItemBaseClass, "readItem", {W(0), W(connection), W(storeItem), W(read), O(result)});
    ASSERT_EQ(At(result, 2), ZV_PIM_OK);
    EXPECT_EQ(Int(kPimItemBaseClass, "stringArraySize", {W(read), W(106), W(0), O(result)}), 5);
    // Every element starts as "x", so the comparison also proves that the native overwrites the
    // places that end up empty or null.
    VmkitObject name = Strings({"x", "x", "x", "x", "x"});
    EXPECT_EQ(Int(kPimItemBaseClass, "getStringArray", {W(read), W(106), W(0), O(name)}), PIM_OK);
    // Indexes 2 and 4 were added as null and return from the store as empty strings. Index 3 is
    // outside the supported elements 0, 1, 2 and 4, so it returns as null.
    EXPECT_EQ(StringsOf(name), (std::vector<std::string>{"Lee", "Ann", "", "<null>", ""}));
    EXPECT_EQ(Int(kPimItemBaseClass, "getAttributes", {W(read), W(115), W(0), O(result)}), 16);
    int32_t back[7] = {};
    VmkitObject backArray = mxNativeMethod_newIntArray(back, 7);
    EXPECT_EQ(Int(kPimItemBaseClass, "getDateFields", {W(read), W(101), W(0), O(backArray)}), PIM_OK);
    EXPECT_EQ(IntsOf(backArray), (std::vector<int32_t>{1980, 4, 17, 0, 0, 0, 0}));
    // The arguments after the field are index 0 and attribute 8. Changing the attribute from 16 to
    // 8 makes the number land in HomeTelephoneNumber in the dump.
    EXPECT_EQ(Int(kPimItemBaseClass, "setString", {W(read), W(115), W(0), W(8), S("+333")}), PIM_OK);
    Call(kPimItemBaseClass, "commitToStore", {W(0), W(connection), W(storeItem), W(read), O(result)});
    EXPECT_EQ(At(result, 2), ZV_PIM_OK);
    std::string dump = sim::pim::Dump();
    // Element 0 of the name array is the last name and element 1 the first name, so {"Lee", "Ann"}
    // is stored as LastName=Lee and FirstName=Ann.
    EXPECT_NE(dump.find("FirstName=Ann\tLastName=Lee\t"), std::string::npos) << dump;
    EXPECT_NE(dump.find("HomeTelephoneNumber=+333"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Birthday=1980-05-17T00:00:00"), std::string::npos) << dump;

    Call(kPimItemBaseClass, "deleteFromStore", {W(0), W(connection), W(storeItem), O(result)});
    EXPECT_EQ(At(result, 2), ZV_PIM_OK);
    EXPECT_EQ(sim::pim::Dump(), "");
    // The enumeration can still be closed after the item it returned has been deleted.
    Call(kPimItemEnumerationClass, "close", {W(0), W(connection), W(enumeration), O(result)});
    EXPECT_EQ(At(result, 2), ZV_PIM_OK);
    PimItem_free(reinterpret_cast<PimItem*>(static_cast<uintptr_t>(static_cast<uint32_t>(read))));

    // The finalizer closes the enumerations the connection recorded, then
    // the connection, and logs off.
    const int32_t ids = Int(kPimConnectionClass, "newIdList", {});
    Call(kPimListClass, "enumerateAll", {W(0), W(connection), O(result)});
    // The new enumeration is recorded in the id list, and that list reaches the finalizer through
    // _hResultSetIds below.
    EXPECT_EQ(Int(kPimConnectionClass, "addId", {W(ids), W(At(result, 3))}), PIM_OK);
    VmkitObject self = vmkitNewObject(vmkitLoadClass(kPimConnectionClass));
    mxNativeMethod_setFieldByName(self, "_connectionId", "I", connection);
    mxNativeMethod_setFieldByName(self, "_connected", "Z", 1);
    mxNativeMethod_setFieldByName(self, "_hResultSetIds", "I", ids);
    Call(kPimConnectionClass, "initialize", {});
    Call(kPimConnectionClass, "finalize", {O(self)});
    EXPECT_EQ(sim::pim::LogonCount(), sim::pim::LogoffCount());
    // Slot 3 still holds the enumeration from enumerateAll. Closing it must fail now, which proves
    // that the finalizer has already closed it.
    Call(kPimItemEnumerationClass, "close", {W(0), W(connection), W(At(result, 3)), O(result)});
    EXPECT_EQ(At(result, 2), ZV_PIM_FAILED);
    Call(kPimFieldsClass, "initialize", {});
    VmkitObject fields = vmkitNewObject(vmkitLoadClass(kPimFieldsClass));
    // The definitions outlive the connection they were loaded from and are handed to their own
    // finalizer last.
    mxNativeMethod_setFieldByName(fields, "_pFields", "I", defs);
    Call(kPimFieldsClass, "finalize", {O(fields)});
}

// Making each String can collect and move the destination array; every
// String still lands in the array where it lies by then.
TEST_F(PimItemNatives, StringsFillTheDestinationArrayAfterItMoves)
{
    PimItem* item = PimItem_create(PIM_LIST_CONTACT);
    // The field has no definition, so this test does not depend on a connection or on the
    // supported elements of a list.
    ASSERT_EQ(PimItem_addField(item, 106, PIM_TYPE_STRING_ARRAY, nullptr), PIM_OK);
    const uintptr_t address = W(static_cast<int32_t>(reinterpret_cast<uintptr_t>(item)));
    ASSERT_EQ(Int(kPimItemBaseClass, "addStringArray",
                  {address, W(106), W(0), O(Strings({"Doe", "John", "", nullptr, "Jr."}))}),
              PIM_OK);
    ASSERT_EQ(Int(kPimItemBaseClass, "addCategory", {address, S("Work")}), PIM_OK);
    ASSERT_EQ(Int(kPimItemBaseClass, "addCategory", {address, S("Home")}), PIM_OK);

    // The array is held in a registered root slot so that a collection can update the reference
    // when it moves the array.
    VmkitObject slots[1] = {};
    VmkitRootBlock roots{nullptr, 1, 1, slots};
    vmkitRegisterRoots(&roots);
    vmkitSetMovingCollections(1);
    struct Case {
        const char* method;
        std::vector<uintptr_t> words;
        std::vector<std::string> expected;
    };
    // In the first case the empty and the null element both read back as empty strings. In the
    // second, two categories go into three places, so the last "x" has to survive.
    for (const Case& c : {Case{"getStringArray", {address, W(106), W(0)}, {"Doe", "John", "", "", "Jr."}},
                          Case{"categories", {address}, {"Work", "Home", "x"}}}) {
        slots[0] = Strings(std::vector<const char*>(c.expected.size(), "x"));
        std::vector<uintptr_t> words = c.words;
        words.push_back(O(slots[0]));
        const int32_t collections = vmkitGcCount();
        // Forced collections are switched on just around the native call, so the ones counted
        // below come from the Strings it makes.
        vmkitCollectBeforeAllocation(1);
        EXPECT_EQ(Int(kPimItemBaseClass, c.method, words), PIM_OK) << c.method;
        vmkitCollectBeforeAllocation(0);
        // Without this check the test could pass with no collection at all, and so without having
        // tested a moved array.
        EXPECT_GT(vmkitGcCount(), collections) << c.method;
        // The array is read through the root slot, because the word passed to the call may hold
        // its old address.
        EXPECT_EQ(StringsOf(slots[0]), c.expected) << c.method;
    }
    // The roots live on this stack frame, so they have to be unregistered before the test returns.
    vmkitSetMovingCollections(0);
    vmkitUnregisterRoots(&roots);
    PimItem_free(item);
}

TEST_F(PimItemNatives, CategoriesListNamesAndNameLists)
{
    VmkitObject result = Result();
    Call(kPimCategoriesClass, "limits", {W(0), W(0), O(result)});
    // Only slots 2 to 5 are written; the 7s in the other four show that the native stays inside
    // its own part of the array.
    EXPECT_EQ(IntsOf(result), (std::vector<int32_t>{7, 7, 0, 0, 0, 1, 7, 7}));
    for (auto [method, slots] : std::vector<std::pair<const char*, std::vector<uintptr_t>>>{
             {"testName", {W(0), W(0), S("Work"), O(result)}},
             {"add", {W(0), W(0), S("Work"), O(result)}},
             {"delete", {W(0), W(0), S("Work"), W(1), O(result)}},
             {"rename", {W(0), W(0), S("Work"), S("Home"), O(result)}}}) {
        // Slot 2 is cleared before each call, otherwise the failure left by the previous method
        // would satisfy the check.
        mxNativeMethod_setArrayElement(result, 2, 0);
        Call(kPimCategoriesClass, method, slots);
        EXPECT_EQ(At(result, 2), ZV_PIM_FAILED) << method;
    }
    const int32_t categories = Int(kPimCategoriesClass, "list", {W(0), W(0), O(result)});
    EXPECT_EQ(At(result, 2), ZV_PIM_FAILED);
    EXPECT_EQ(At(result, 3), 0);
    // The result of the failed list call can still be passed on: with a count of 0 and an empty
    // destination the copy succeeds.
    EXPECT_EQ(Int(kPimCommonClass, "namesToArray", {W(categories), O(Strings({}))}), PIM_OK);

    const int32_t names = Int(kPimFactoryClass, "listNames", {W(0), W(2), O(result)});
    EXPECT_EQ(At(result, 2), ZV_PIM_OK);
    ASSERT_EQ(At(result, 3), 1);
    // The destination is one longer than the single name, so "y" must stay and the copy must stop
    // at the end of the list.
    VmkitObject dest = Strings({"x", "y"});
    EXPECT_EQ(Int(kPimCommonClass, "namesToArray", {W(names), O(dest)}), PIM_OK);
    EXPECT_EQ(StringsOf(dest), (std::vector<std::string>{"EVENT", "y"}));
    Int(kPimFactoryClass, "listNames", {W(0), W(7), O(result)});
    EXPECT_EQ(At(result, 2), ZV_PIM_INVALID_ARGUMENT);

    const int32_t holder = Int(kPimFactoryClass, "defaultListName", {W(0), W(3), O(result)});
    EXPECT_EQ(At(result, 2), ZV_PIM_OK);
    EXPECT_EQ(Utf8(Call(kPimFactoryClass, "holderToString", {W(holder), O(result)}).objectValue), "TODO");
    const int32_t formats = Int(kPimFactoryClass, "serialFormats", {W(1), O(result)});
    // Here the status is in slot 0 and the count in slot 1, not in slots 2 and 3 as for listNames.
    EXPECT_EQ(At(result, 0), ZV_PIM_OK);
    EXPECT_EQ(At(result, 1), 1);
    dest = Strings({"x"});
    EXPECT_EQ(Int(kPimCommonClass, "namesToArray", {W(formats), O(dest)}), PIM_OK);
    EXPECT_EQ(StringsOf(dest), (std::vector<std::string>{"VCARD/2.1"}));

    const int32_t table = Int(kPimFrequenciesClass, "load", {W(0), W(0), O(result)});
    EXPECT_EQ(At(result, 2), PIM_OK);
    // No field is reported for any of these frequencies, and the answer is then a null reference
    // and not an empty array.
    for (int32_t frequency : {16, 17, 18, 19, 5})
        EXPECT_EQ(Call(kPimFrequenciesClass, "fieldsOfFrequency", {W(table), W(frequency), O(result)}).objectValue,
                  nullptr);
    PimFrequencyTable_free(
        reinterpret_cast<PimFrequencyTable*>(static_cast<uintptr_t>(static_cast<uint32_t>(table))));

    // Value enumeration cursors start at -1.
    PimList* list = PimList_create();
    // A record is two ints, and next returns the second, so 42 is expected and not 5.
    int32_t record[2] = {5, 42};
    PimList_add(list, record);
    const int32_t address = static_cast<int32_t>(reinterpret_cast<uintptr_t>(list));
    // The cursor is the index of the value returned last. With one record, -1 still has a value
    // ahead, while 0 is already at the end, so next reports that there are no more items.
    EXPECT_EQ(Int(kPimValueEnumerationClass, "hasMore", {W(address), W(-1)}), 1);
    EXPECT_EQ(Call(kPimValueEnumerationClass, "next", {W(address), W(-1), O(result)}).longValue, 42);
    EXPECT_EQ(Int(kPimValueEnumerationClass, "hasMore", {W(address), W(0)}), 0);
    Call(kPimValueEnumerationClass, "next", {W(address), W(0), O(result)});
    EXPECT_EQ(At(result, 0), ZV_PIM_NO_MORE_ITEMS);
    PimList_free(list);
}

}  // namespace
