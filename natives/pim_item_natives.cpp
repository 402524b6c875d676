/*
 * Answers Java calls on PIM items, field definitions, connections, searches and name lists by
 * passing them to the PimItem and ZvPIM functions. A native pops its arguments last to first,
 * turns int words back into native pointers with Address, and returns a value, a status or both.
 * Store calls that take a context put their status in element 2 of the result array; work on
 * native records uses element 0. Java objects keep native records in int fields whose ids sit in
 * g_pimItemFields, so a class's initialize must run before its finalize. Making Java objects may
 * move others, hence the handle slots.
 */
#include "pim_item_natives.h"

#include "km_service.h"
#include "mx_native_memory.h"
#include "mx_sections.h"
#include "pim_native_util.h"
#include "pim_serial_natives.h"
#include "zv_pim.h"

#include <cstring>

namespace {

// Java field ids, looked up by the initialize natives and used by the finalize natives to find and
// clear native records. The lookup goes by name and signature, so renaming one of these Java
// fields means changing its lookup too.
struct PimItemFields {
    int32_t item;          // PIMItemBase._pItem
    int32_t connectionId;  // PIMConnection._connectionId
    int32_t connected;     // PIMConnection._connected
    int32_t resultSetIds;  // PIMConnection._hResultSetIds
    int32_t fields;        // PIMFields._pFields
    int32_t attributes;    // PIMAttributes._pAttributes
    int32_t frequencies;   // PIMFrequencies._pFrequencies
};

}  // namespace

// Shared by the natives of five Java classes. Each initialize writes only the members of its own
// class, so the order in which the classes start does not matter.
MX_VMBSS(PimItemFields, g_pimItemFields);

namespace {

using pim_natives::Address;
using pim_natives::AddressOf;
using pim_natives::DateFrom;
using pim_natives::DateTo;
using pim_natives::JavaString;
using pim_natives::NewString;
using pim_natives::SetResult;

// ---- Item base class ------------------------------------------------------

void ItemInitialize()
{
    g_pimItemFields.item = mxNativeMethod_getFieldIdByClassName("_pItem", "I", kPimItemBaseClass);
}

void ItemConstant()
{
    vmkitReturnInt(10);
}

// Frees the native item that belongs to a Java object. A null self has no field to read, so it
// returns at once.
void ItemFinalize()
{
    VmkitObject self = vmkitPopObject();
    if (!self)
        return;
    PimItem_free(Address<PimItem>(mxNativeMethod_getIntField(g_pimItemFields.item, self)));
    // Zeroed after the free, so that the Java object no longer names a freed item.
    mxNativeMethod_setIntField(g_pimItemFields.item, self, 0);
}

// void readItem(int context, int connection, int storeItem, int item, int[] result)
void ReadItem()
{
    // The last Java argument lies on top of the stack, so the pops run in the reverse of the
    // signature above. Swapping two pops would give each word the other's meaning without any
    // error.
    VmkitObject result = vmkitPopObject();
    auto* item = Address<PimItem>(vmkitPopInt());
    const int32_t storeItem = vmkitPopInt();
    const int32_t connection = vmkitPopInt();
    const int32_t context = vmkitPopInt();
    // The item is one the caller already made; only the status goes back to Java.
    SetResult(result, 2, ZvPIMReadItem(context, connection, storeItem, item));
}

// The bytes data[offset, offset + length) of a byte array, pinned while they
// are read; a range outside the array gives no bytes.
class ByteRange {
public:
    // Checks the range before touching the array and pins only a valid one. The pin lasts as long
    // as this object, so it has to outlive each use of Bytes.
    ByteRange(VmkitObject data, int32_t offset, int32_t length) : data_(data)
    {
        // A null array counts as size 0 here and is refused below, even with offset 0 and length
        // 0.
        const int32_t size = data ? mxNativeMethod_getArrayLength(data) : 0;
        // The length is compared with size - offset because offset + length could overflow. With
        // size 10 and offset 8, length 2 fits and length 3 is refused; offset 10 with length 0 is
        // a valid empty range.
        valid_ = data && offset >= 0 && length >= 0 && offset <= size && length <= size - offset;
        if (valid_) {
            // The lock comes before the data address is taken: an array that is not pinned could
            // move and leave the address stale.
            mxMemory_objectLock(data);
            bytes_ = static_cast<const uint8_t*>(mxNativeMethod_getArrayData(data)) + offset;
        }
    }
    ~ByteRange()
    {
        // Unlocks only what the constructor locked, so lock and unlock stay paired when the range
        // was refused.
        if (valid_)
            mxMemory_objectUnlock(data_);
    }
    // A copy would unlock the same array a second time.
    ByteRange(const ByteRange&) = delete;
    ByteRange& operator=(const ByteRange&) = delete;
    bool Valid() const { return valid_; }
    // Null for a refused range, so callers ask Valid first.
    const uint8_t* Bytes() const { return bytes_; }

private:
    VmkitObject data_;
    bool valid_ = false;
    const uint8_t* bytes_ = nullptr;
};

// int addBinary(int item, int field, int attributes, byte[] data, int offset, int length)
void AddBinary()
{
    const int32_t length = vmkitPopInt();
    const int32_t offset = vmkitPopInt();
    VmkitObject data = vmkitPopObject();
    const uint32_t attributes = static_cast<uint32_t>(vmkitPopInt());
    const int32_t field = vmkitPopInt();
    auto* item = Address<PimItem>(vmkitPopInt());
    // Declared as a local so that the pin holds until the native ends, past the call that reads
    // the bytes.
    ByteRange range(data, offset, length);
    // A refused range answers PIM_INVALID_ARGUMENT and leaves the item alone.
    vmkitReturnInt(range.Valid() ? PimItem_addBinaryValue(item, field, attributes, length, range.Bytes())
                                 : PIM_INVALID_ARGUMENT);
}

// The boolean is passed on as the int the stack carries, and the status of the item call is the
// return value.
void AddBoolean()
{
    const int32_t value = vmkitPopInt();
    const uint32_t attributes = static_cast<uint32_t>(vmkitPopInt());
    const int32_t field = vmkitPopInt();
    // The last pop may stand inside the call because it is the only one left. C++ does not fix the
    // order in which arguments are evaluated, so two pops in one call could change places.
    vmkitReturnInt(PimItem_addBooleanValue(Address<PimItem>(vmkitPopInt()), field, attributes, value));
}

// Same stack layout as AddBoolean. The field's type is not checked here; the status of the item
// call goes straight back.
void AddInt()
{
    const int32_t value = vmkitPopInt();
    const uint32_t attributes = static_cast<uint32_t>(vmkitPopInt());
    const int32_t field = vmkitPopInt();
    vmkitReturnInt(PimItem_addIntValue(Address<PimItem>(vmkitPopInt()), field, attributes, value));
}

// Adds a string by way of a native copy. No other Java object is held here, so a collection during
// the copy leaves no stale reference behind.
void AddString()
{
    JavaString text(vmkitPopObject());
    const uint32_t attributes = static_cast<uint32_t>(vmkitPopInt());
    const int32_t field = vmkitPopInt();
    auto* item = Address<PimItem>(vmkitPopInt());
    // A negative length is refused together with a failed copy, both as PIM_NO_MEMORY. An empty
    // string has length 0 and passes. The test waits until all arguments are popped.
    if (text.Failed() || text.Length() < 0) {
        vmkitReturnInt(PIM_NO_MEMORY);
        return;
    }
    // The record only borrows the characters of text, which live until the native returns. The
    // cast is there because PimString holds a writable pointer.
    PimString value{const_cast<WCHAR*>(text.Chars()), text.Length()};
    vmkitReturnInt(PimItem_addStringValue(item, field, attributes, &value));
}

// A temporary native copy of a String[]: null elements become empty
// entries of length 0.
class StringArrayCopy {
public:
    // Copies element by element until the end or the first failure. The loop condition tests
    // status_, so the first error is kept and the copy then holds just the entries before it.
    explicit StringArrayCopy(VmkitObject array)
    {
        // Each copy may collect and move the array: its elements are read
        // through the handle frame after every one.
        VmkitObject* held = vmkitStartHandles(1);
        *held = array;
        // A null array gives count 0, and so an empty copy with PIM_OK.
        const int32_t count = array ? mxNativeMethod_getArrayLength(array) : 0;
        for (int32_t i = 0; i < count && status_ == PIM_OK; ++i) {
            VmkitObject element = static_cast<VmkitObject*>(mxNativeMethod_getArrayData(*held))[i];
            if (!element) {
                // A hole is added as an entry of its own, so that entry i of the copy still
                // belongs to element i of the Java array.
                status_ = PimStringArray_add(&copy_, nullptr, 0);
                continue;
            }
            JavaString text(element);
            // A text that could not be copied adds no entry; its error ends the loop.
            status_ = text.Failed() ? PIM_NO_MEMORY : PimStringArray_add(&copy_, text.Chars(), text.Length());
        }
    }
    // Also clears a partly built copy, so callers can return on a bad Status without cleaning up.
    ~StringArrayCopy() { PimStringArray_clear(&copy_); }
    StringArrayCopy(const StringArrayCopy&) = delete;
    StringArrayCopy& operator=(const StringArrayCopy&) = delete;
    int32_t Status() const { return status_; }
    // Points into this object, so it is valid only while the object lives, and complete only when
    // Status is PIM_OK.
    const PimStringArray* Get() const { return &copy_; }

private:
    PimStringArray copy_{};
    int32_t status_ = PIM_OK;
};

// The array is copied to native memory in full before the item is asked to take it. When the copy
// fails, its status goes back and the item is left alone.
void AddStringArray()
{
    VmkitObject array = vmkitPopObject();
    const uint32_t attributes = static_cast<uint32_t>(vmkitPopInt());
    const int32_t field = vmkitPopInt();
    auto* item = Address<PimItem>(vmkitPopInt());
    StringArrayCopy copy(array);
    vmkitReturnInt(copy.Status() != PIM_OK ? copy.Status()
                                           : PimItem_addStringArrayValue(item, field, attributes, copy.Get()));
}

// Names one value: the item, the field id and the position among that field's values. The natives
// that read, replace or remove a value pop it as a unit.
struct ValueAt {
    PimItem* item;
    int32_t field;
    int32_t index;
};

// These words stand first in the Java argument lists and so come off last: callers must pop
// whatever follows them beforehand. In setInt that is the value, then the attributes, then this.
ValueAt PopValueAt()
{
    ValueAt at{};
    at.index = vmkitPopInt();
    at.field = vmkitPopInt();
    at.item = Address<PimItem>(vmkitPopInt());
    return at;
}

// int binaryLength(int item, int field, int index, int[] result)
void BinaryLength()
{
    VmkitObject result = vmkitPopObject();
    ValueAt at = PopValueAt();
    uint32_t attributes = 0;
    int32_t length = 0;
    const uint8_t* bytes = nullptr;
    // Asks for the whole value but keeps only its length, with which Java can size the array it
    // gives to getBinary.
    int32_t status = PimItem_getBinaryValue(at.item, at.field, at.index, &attributes, &length, &bytes);
    SetResult(result, 0, status);
    // An empty value and a failure both return 0; result[0] tells them apart.
    vmkitReturnInt(status == PIM_OK ? length : 0);
}

// int getBinary(int item, int field, int index, byte[] dest)
void GetBinary()
{
    VmkitObject dest = vmkitPopObject();
    ValueAt at = PopValueAt();
    uint32_t attributes = 0;
    int32_t length = 0;
    const uint8_t* bytes = nullptr;
    int32_t status = PimItem_getBinaryValue(at.item, at.field, at.index, &attributes, &length, &bytes);
    // An empty value or a null dest skips the copy, and the status of the lookup is still
    // returned.
    if (status == PIM_OK && dest && length > 0) {
        const int32_t room = mxNativeMethod_getArrayLength(dest);
        mxMemory_objectLock(dest);
        // Copies the smaller of the two sizes, so a value of 20 bytes puts its first 16 into an
        // array of 16. The status stays that of the lookup, which is why dest should be sized with
        // binaryLength.
        std::memcpy(mxNativeMethod_getArrayData(dest), bytes, static_cast<size_t>(length < room ? length : room));
        mxMemory_objectUnlock(dest);
    }
    vmkitReturnInt(status);
}

// Boolean and int values come back alike: the value (0 on failure) with the
// status in the result array.
void GetIntWith(int32_t (*get)(PimItem*, int32_t, int32_t, uint32_t*, int32_t*))
{
    VmkitObject result = vmkitPopObject();
    ValueAt at = PopValueAt();
    uint32_t attributes = 0;
    int32_t value = 0;
    // Both getters share one signature, so the function pointer alone picks the value type. They
    // also write the attributes, which are not handed on here; getAttributes is the native for
    // those.
    int32_t status = get(at.item, at.field, at.index, &attributes, &value);
    SetResult(result, 0, status);
    vmkitReturnInt(status == PIM_OK ? value : 0);
}

// PimItem_getBooleanValue writes its value as an int, so it fits GetIntWith unchanged.
void GetBoolean()
{
    GetIntWith(PimItem_getBooleanValue);
}

// A stored 0 and a failed lookup return the same number, so Java has to look at result[0].
void GetInt()
{
    GetIntWith(PimItem_getIntValue);
}

// Making the String can move the result array, so the array waits in a handle slot and is read
// from there afterwards.
void GetString()
{
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = vmkitPopObject();
    ValueAt at = PopValueAt();
    uint32_t attributes = 0;
    const PimString* value = nullptr;
    int32_t status = PimItem_getStringValue(at.item, at.field, at.index, &attributes, &value);
    VmkitObject string = nullptr;
    if (status == PIM_OK) {
        // NewString reports failure through made, and a lookup that succeeded then turns into
        // PIM_NO_MEMORY.
        bool made = true;
        string = NewString(value->chars, value->length, &made);
        if (!made)
            status = PIM_NO_MEMORY;
    }
    // Written after the String is made, so that the status covers that allocation as well.
    SetResult(handles[0], 0, status);
    vmkitReturnObject(string);
}

// Gives the entry count, with which Java can size the array for getStringArray. Holes count as
// entries, so fewer Strings than this may come back.
void StringArraySize()
{
    VmkitObject result = vmkitPopObject();
    ValueAt at = PopValueAt();
    uint32_t attributes = 0;
    const PimStringArray* value = nullptr;
    int32_t status = PimItem_getStringArrayValue(at.item, at.field, at.index, &attributes, &value);
    SetResult(result, 0, status);
    vmkitReturnInt(status == PIM_OK ? value->count : 0);
}

// Stores a String per entry into the array held in the handle slot (null
// for holes, "" for empty entries), up to the smaller count; -2 when a
// String cannot be made. Making a String can collect and move the array, so
// it is read from its slot again after every allocation.
int32_t FillStrings(VmkitObject* slot, const PimStringArray& array)
{
    // A null array has no room: nothing is stored and the answer is PIM_OK.
    const int32_t room = *slot ? mxNativeMethod_getArrayLength(*slot) : 0;
    for (int32_t i = 0; i < room && i < array.count; ++i) {
        const PimString* entry = array.entries[i];
        bool made = true;
        // Null characters with length 0 make an empty String; a null entry, or null characters
        // with another length, is a hole and stores null.
        VmkitObject string = entry && (entry->chars || entry->length == 0)
                                 ? NewString(entry->chars, entry->length, &made)
                                 : nullptr;
        // Strings stored before the failure stay in the array.
        if (!made)
            return PIM_NO_MEMORY;
        mxNativeMethod_setObjectArrayElement(*slot, i, string);
    }
    return PIM_OK;
}

// FillStrings makes a String per entry, so the array is kept in a handle slot. A failed lookup
// returns its status and leaves the array alone. An array shorter than the value is filled to its
// end: of 5 entries, room for 3 takes the first 3.
void GetStringArray()
{
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = vmkitPopObject();
    ValueAt at = PopValueAt();
    uint32_t attributes = 0;
    const PimStringArray* value = nullptr;
    int32_t status = PimItem_getStringArrayValue(at.item, at.field, at.index, &attributes, &value);
    vmkitReturnInt(status == PIM_OK ? FillStrings(&handles[0], *value) : status);
}

// The item call answers with one int that is either a mask or a negative error, and this native
// splits the two. A mask of 6 gives result[0] = PIM_OK and returns 6; an answer of -4 gives
// result[0] = -4 and returns 0.
void GetAttributes()
{
    VmkitObject result = vmkitPopObject();
    ValueAt at = PopValueAt();
    int32_t attributes = PimItem_getAttributes(at.item, at.field, at.index);
    SetResult(result, 0, attributes < 0 ? attributes : PIM_OK);
    vmkitReturnInt(attributes < 0 ? 0 : attributes);
}

// int setBinary(int item, int field, int index, int attributes, byte[] data, int offset, int length)
void SetBinary()
{
    const int32_t length = vmkitPopInt();
    const int32_t offset = vmkitPopInt();
    VmkitObject data = vmkitPopObject();
    const uint32_t attributes = static_cast<uint32_t>(vmkitPopInt());
    ValueAt at = PopValueAt();
    // Same check and pin as in AddBinary. A refused range returns before the item call, so the
    // stored value stays as it was.
    ByteRange range(data, offset, length);
    vmkitReturnInt(range.Valid()
                       ? PimItem_setBinaryValue(at.item, at.field, at.index, attributes, length, range.Bytes())
                       : PIM_INVALID_ARGUMENT);
}

// Value and attributes lie above the item, field and index words, so they have to be popped before
// PopValueAt is called.
void SetBoolean()
{
    const int32_t value = vmkitPopInt();
    const uint32_t attributes = static_cast<uint32_t>(vmkitPopInt());
    ValueAt at = PopValueAt();
    vmkitReturnInt(PimItem_setBooleanValue(at.item, at.field, at.index, attributes, value));
}

// Same stack layout as SetBoolean. The index and the field's type are left to the item call, whose
// status is returned.
void SetInt()
{
    const int32_t value = vmkitPopInt();
    const uint32_t attributes = static_cast<uint32_t>(vmkitPopInt());
    ValueAt at = PopValueAt();
    vmkitReturnInt(PimItem_setIntValue(at.item, at.field, at.index, attributes, value));
}

// The text lies on top of the stack and is copied while the other arguments still wait there.
// Those are plain ints, so a collection during the copy cannot spoil them.
void SetString()
{
    JavaString text(vmkitPopObject());
    const uint32_t attributes = static_cast<uint32_t>(vmkitPopInt());
    ValueAt at = PopValueAt();
    // Tested only after the last argument is popped, so the early return leaves the stack as the
    // normal path does.
    if (text.Failed() || text.Length() < 0) {
        vmkitReturnInt(PIM_NO_MEMORY);
        return;
    }
    PimString value{const_cast<WCHAR*>(text.Chars()), text.Length()};
    vmkitReturnInt(PimItem_setStringValue(at.item, at.field, at.index, attributes, &value));
}

// The String[] must match the definition's array size and hold at least
// one non-null element, else -4 and nothing changes.
void SetStringArray()
{
    VmkitObject array = vmkitPopObject();
    const uint32_t attributes = static_cast<uint32_t>(vmkitPopInt());
    ValueAt at = PopValueAt();
    const PimField* field = PimItem_findField(at.item, at.field);
    // This test has to come before the cast of field->def below, which relies on the field being a
    // string array.
    if (!field || field->dataType != PIM_TYPE_STRING_ARRAY) {
        vmkitReturnInt(PIM_FIELD_MISMATCH);
        return;
    }
    const int32_t count = array ? mxNativeMethod_getArrayLength(array) : 0;
    const auto* def = static_cast<const PimStringArrayFieldDef*>(field->def);
    bool anyElement = false;
    // The scan makes no Java objects, so the plain reference stays good here. The copy further
    // down may collect and keeps the array in a handle of its own.
    for (int32_t i = 0; i < count; ++i)
        anyElement = anyElement || static_cast<VmkitObject*>(mxNativeMethod_getArrayData(array))[i] != nullptr;
    // For a definition of size 7, an array of 6 is refused, and so is one of 7 that holds only
    // nulls; 7 elements with a single String pass.
    if (!def || count < 1 || count != def->arraySize || !anyElement) {
        vmkitReturnInt(PIM_INVALID_ARGUMENT);
        return;
    }
    StringArrayCopy copy(array);
    vmkitReturnInt(copy.Status() != PIM_OK
                       ? copy.Status()
                       : PimItem_setStringArrayValue(at.item, at.field, at.index, attributes, copy.Get()));
}

// int countValues(int item, int field, int[] result)
void CountValues()
{
    VmkitObject result = vmkitPopObject();
    const int32_t fieldId = vmkitPopInt();
    const PimField* field = PimItem_findField(Address<PimItem>(vmkitPopInt()), fieldId);
    // An unknown field and a field without values both return 0; this status separates them.
    SetResult(result, 0, field ? PIM_OK : PIM_FIELD_MISMATCH);
    vmkitReturnInt(field ? field->valueCount : 0);
}

// int[] fieldsInUse(int item, int[] result)
void FieldsInUse()
{
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = vmkitPopObject();
    const auto* item = Address<PimItem>(vmkitPopInt());
    // The Java array needs its length up front, so one pass counts the fields with values and a
    // second one, with the same test, stores their ids. A null item gives an empty array and
    // PIM_OK.
    int32_t count = 0;
    for (int32_t i = 0; item && i < item->fieldCount; ++i)
        count += item->fields[i]->valueCount > 0 ? 1 : 0;
    VmkitObject ids = mxNativeMethod_newIntArray(nullptr, count);
    // The result is written through its slot, since the attempt to allocate may have moved it.
    if (!ids) {
        SetResult(handles[0], 0, PIM_NO_MEMORY);
        vmkitReturnObject(nullptr);
        return;
    }
    // next counts stored ids while i counts fields, which packs the ids. With value counts 2, 0
    // and 1, the ids of fields 0 and 2 go to elements 0 and 1.
    int32_t next = 0;
    for (int32_t i = 0; item && i < item->fieldCount; ++i)
        if (item->fields[i]->valueCount > 0)
            mxNativeMethod_setArrayElement(ids, next++, item->fields[i]->id);
    SetResult(handles[0], 0, PIM_OK);
    vmkitReturnObject(ids);
}

// void addToStore(int context, int connection, int item, int[] result)
void AddToStore()
{
    VmkitObject result = vmkitPopObject();
    auto* item = Address<PimItem>(vmkitPopInt());
    const int32_t connection = vmkitPopInt();
    const int32_t context = vmkitPopInt();
    int32_t storeItem = 0;
    int32_t status = ZvPIMAddItem(context, connection, item, &storeItem);
    SetResult(result, 2, status);
    // Element 3 gets the new id only on success; after a failure it keeps what Java had there.
    if (status == ZV_PIM_OK)
        SetResult(result, 3, storeItem);
}

// Hands the native item to the store under an existing storeItem word. Unlike addToStore it has no
// new id to return, so only the status is written.
void CommitToStore()
{
    VmkitObject result = vmkitPopObject();
    auto* item = Address<PimItem>(vmkitPopInt());
    const int32_t storeItem = vmkitPopInt();
    const int32_t connection = vmkitPopInt();
    const int32_t context = vmkitPopInt();
    SetResult(result, 2, ZvPIMSetItem(context, connection, storeItem, item));
}

// There is no result array, so the status of the item call is the return value itself.
void RemoveValue()
{
    ValueAt at = PopValueAt();
    vmkitReturnInt(PimItem_removeValue(at.item, at.field, at.index));
}

// Works on the store's word alone. The native item is neither passed nor freed here; it stays with
// its Java object until ItemFinalize.
void DeleteFromStore()
{
    VmkitObject result = vmkitPopObject();
    const int32_t storeItem = vmkitPopInt();
    const int32_t connection = vmkitPopInt();
    const int32_t context = vmkitPopInt();
    SetResult(result, 2, ZvPIMDeleteItem(context, connection, storeItem));
}

// Searches with a native item as the pattern. Element 3 is written even when the search fails, and
// is then 0 unless the store call changed it.
void EnumerateMatching()
{
    VmkitObject result = vmkitPopObject();
    const auto* pattern = Address<const PimItem>(vmkitPopInt());
    const int32_t connection = vmkitPopInt();
    const int32_t context = vmkitPopInt();
    int32_t enumeration = 0;
    int32_t status = ZvPIMEnumerateItemsByItem(context, connection, pattern, &enumeration);
    SetResult(result, 2, status);
    SetResult(result, 3, enumeration);
}

// Gives the size for the array that categories fills; a null item counts as having none.
void CategoryCount()
{
    const auto* item = Address<const PimItem>(vmkitPopInt());
    vmkitReturnInt(item ? item->categories.count : 0);
}

// Uses FillStrings like the string-array values, so holes, empty names and short arrays are
// handled in the same way. A null item leaves the array as it is and answers PIM_OK.
void Categories()
{
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = vmkitPopObject();
    const auto* item = Address<const PimItem>(vmkitPopInt());
    vmkitReturnInt(item ? FillStrings(&handles[0], item->categories) : PIM_OK);
}

// void categoryTest(int, int, int, String name, int[] result)
void CategoryTest()
{
    // Copying the string may collect and move the result: it is read
    // from the handle frame after that.
    VmkitObject* result = vmkitStartHandles(1);
    *result = vmkitPopObject();
    JavaString name(vmkitPopObject());
    // This word is not used, but it has to come off the stack to reach the two below it.
    vmkitPopInt();
    const int32_t word = vmkitPopInt();
    const int32_t context = vmkitPopInt();
    // A failed copy is reported as PIM_NO_MEMORY and the store call is then not made; otherwise
    // the status is whatever that call answers.
    SetResult(*result, 2,
              name.Failed() || name.Length() < 0 ? PIM_NO_MEMORY : ZvPIMNotSupported(context, word, &name));
    // Set to 0 whatever the status, so that Java finds a defined answer here.
    SetResult(*result, 3, 0);
}

// A failed copy or a negative length answers PIM_NO_MEMORY without touching the item; an empty
// name of length 0 is passed on.
void AddCategory()
{
    JavaString name(vmkitPopObject());
    auto* item = Address<PimItem>(vmkitPopInt());
    vmkitReturnInt(name.Failed() || name.Length() < 0 ? PIM_NO_MEMORY
                                                      : PimItem_addCategory(item, name.Chars(), name.Length()));
}

// The outcome is not reported: the answer is PIM_OK for whatever index is passed.
void RemoveCategory()
{
    const int32_t index = vmkitPopInt();
    PimItem_removeCategory(Address<PimItem>(vmkitPopInt()), index);
    vmkitReturnInt(PIM_OK);
}

// int valueWithAttribute(int field, int mask, int item, int[] result)
void ValueWithAttribute()
{
    VmkitObject result = vmkitPopObject();
    const auto* item = Address<const PimItem>(vmkitPopInt());
    const uint32_t mask = static_cast<uint32_t>(vmkitPopInt());
    const PimField* field = PimItem_findField(item, vmkitPopInt());
    SetResult(result, 0, field ? PIM_OK : PIM_FIELD_MISMATCH);
    // Stays -1 when no value matches and also when the field is missing; result[0] tells the two
    // apart.
    int32_t found = -1;
    // Stops at the first value that has at least one bit of the mask. With mask 6 and attributes
    // 1, 4 and 2 the answer is index 1. A mask of 0 matches nothing.
    for (int32_t i = 0; field && i < field->valueCount && found < 0; ++i) {
        uint32_t attributes = 0;
        // A value whose attributes cannot be read is passed over and does not end the search.
        if (PimField_getAttributes(field, i, &attributes) == PIM_OK && (attributes & mask) != 0)
            found = i;
    }
    vmkitReturnInt(found);
}

// The four words go on in their Java order, and the status that comes back is the only answer.
void RefusedOperation()
{
    VmkitObject result = vmkitPopObject();
    const int32_t d = vmkitPopInt();
    const int32_t c = vmkitPopInt();
    const int32_t b = vmkitPopInt();
    const int32_t a = vmkitPopInt();
    SetResult(result, 2, ZvPIMRefuseOperation(a, b, c, d));
}

// Without a result array the missing field needs a value of its own, -1. The definitions are asked
// by DefDataType instead, which answers 0 and sets a status.
void FieldDataType()
{
    const int32_t fieldId = vmkitPopInt();
    const PimField* field = PimItem_findField(Address<PimItem>(vmkitPopInt()), fieldId);
    vmkitReturnInt(field ? field->dataType : -1);
}

// DateFrom unpacks the int array and says whether it could. When it could not, the item is left
// alone.
void AddDateFields()
{
    VmkitObject array = vmkitPopObject();
    const uint32_t attributes = static_cast<uint32_t>(vmkitPopInt());
    const int32_t field = vmkitPopInt();
    auto* item = Address<PimItem>(vmkitPopInt());
    PimDateFields date{};
    vmkitReturnInt(DateFrom(array, &date) ? PimItem_addDateFieldsValue(item, field, attributes, &date)
                                          : PIM_INVALID_ARGUMENT);
}

// Takes the date as one long, where AddDateFields takes it in parts. The long comes last in Java
// and is therefore popped first.
void AddDate()
{
    const int64_t millis = vmkitPopLong();
    const uint32_t attributes = static_cast<uint32_t>(vmkitPopInt());
    const int32_t field = vmkitPopInt();
    vmkitReturnInt(PimItem_addDateValue(Address<PimItem>(vmkitPopInt()), field, attributes, &millis));
}

// All arguments are popped before DateFrom runs, so a refused array leaves nothing on the stack
// and the stored value unchanged.
void SetDateFields()
{
    VmkitObject array = vmkitPopObject();
    const uint32_t attributes = static_cast<uint32_t>(vmkitPopInt());
    ValueAt at = PopValueAt();
    PimDateFields date{};
    vmkitReturnInt(DateFrom(array, &date)
                       ? PimItem_setDateFieldsValue(at.item, at.field, at.index, attributes, &date)
                       : PIM_INVALID_ARGUMENT);
}

// The long counterpart of SetDateFields. There is no array that could be refused, so the item call
// alone decides the status.
void SetDate()
{
    const int64_t millis = vmkitPopLong();
    const uint32_t attributes = static_cast<uint32_t>(vmkitPopInt());
    ValueAt at = PopValueAt();
    vmkitReturnInt(PimItem_setDateValue(at.item, at.field, at.index, attributes, &millis));
}

void GetDateFields()
{
    VmkitObject dest = vmkitPopObject();
    ValueAt at = PopValueAt();
    uint32_t attributes = 0;
    PimDateFields date{};
    // The length is tested before the item is asked, so that DateTo below is reached only with an
    // array of at least kDateWords elements. A null or shorter array answers PIM_INVALID_ARGUMENT.
    int32_t status = dest && mxNativeMethod_getArrayLength(dest) >= pim_natives::kDateWords
                         ? PimItem_getDateFieldsValue(at.item, at.field, at.index, &attributes, &date)
                         : PIM_INVALID_ARGUMENT;
    // dest is written only after a successful read, so a failure leaves its old contents.
    if (status == PIM_OK)
        DateTo(dest, date);
    vmkitReturnInt(status);
}

void GetDate()
{
    VmkitObject result = vmkitPopObject();
    ValueAt at = PopValueAt();
    uint32_t attributes = 0;
    int64_t millis = 0;
    int32_t status = PimItem_getDateValue(at.item, at.field, at.index, &attributes, &millis);
    SetResult(result, 0, status);
    // 0 can also be a stored time, so Java has to check result[0] before it uses the long.
    vmkitReturnLong(status == PIM_OK ? millis : 0);
}

// Hands the rule to Java as an int word, the same form in which EventSetRepeatRule takes one.
void EventGetRepeatRule()
{
    vmkitReturnInt(AddressOf(PimItem_getRepeatRule(Address<PimItem>(vmkitPopInt()))));
}

// The rule lies above the item on the stack, so it is popped first. No status goes back to Java.
void EventSetRepeatRule()
{
    auto* rule = Address<PimRepeatRule>(vmkitPopInt());
    PimItem_setRepeatRule(Address<PimItem>(vmkitPopInt()), rule);
}

// ---- Connections ----------------------------------------------------------

// The enumeration ids recorded for a connection, in a memory handle.
struct IdList {
    // Also the exact size of the ids array, as AddId allocates anew for each id and keeps no spare
    // room.
    int32_t count;
    // A block of its own outside the handle's memory, null while count is 0. It has to be freed
    // before the handle, which holds the only pointer to it.
    int32_t* ids;
};

// _connected is a Java boolean, signature Z, and is read and written with the byte accessors; the
// other two fields are ints.
void ConnectionInitialize()
{
    g_pimItemFields.connectionId = mxNativeMethod_getFieldIdByClassName("_connectionId", "I", kPimConnectionClass);
    g_pimItemFields.connected = mxNativeMethod_getFieldIdByClassName("_connected", "Z", kPimConnectionClass);
    g_pimItemFields.resultSetIds = mxNativeMethod_getFieldIdByClassName("_hResultSetIds", "I", kPimConnectionClass);
}

// Closes what is still open and then frees the id list. The list belongs to the object, not to the
// open state, so it is freed even when the connection was closed earlier.
void ConnectionFinalize()
{
    VmkitObject self = vmkitPopObject();
    if (!self)
        return;
    const int32_t connectionId = mxNativeMethod_getIntField(g_pimItemFields.connectionId, self);
    const bool connected = mxNativeMethod_getByteField(g_pimItemFields.connected, self) != 0;
    auto handle = Address<void>(mxNativeMethod_getIntField(g_pimItemFields.resultSetIds, self));
    // The list can be read only while its handle is locked. It stays null without a handle or when
    // the lock fails, and the code below then skips it.
    auto* list = handle ? static_cast<IdList*>(mxMemory_handleLock(handle)) : nullptr;
    if (connected) {
        // Enumerations are closed before their connection, because these calls still name it. The
        // context is 0 for this cleanup.
        for (int32_t i = 0; list && i < list->count; ++i)
            ZvPIMCloseEnumeration(0, connectionId, list->ids[i]);
        ZvPIMCloseConnection(0, connectionId);
        // Cleared so that another run would not close the same connection again.
        mxNativeMethod_setByteField(g_pimItemFields.connected, self, 0);
    }
    if (list) {
        // The ids are freed while the handle is locked, since the pointer to them lies in the
        // locked block. Only after the unlock can the handle itself be freed.
        KmMemFreePointer(list->ids);
        mxMemory_handleUnlock(handle);
    }
    if (handle)
        mxMemory_freeHandle(handle);
    mxNativeMethod_setIntField(g_pimItemFields.resultSetIds, self, 0);
}

// void open(int context, int listType, int mode, String name, int[] result)
void ConnectionOpen()
{
    // Copying the string may collect and move the result: it is read
    // from the handle frame after that.
    VmkitObject* result = vmkitStartHandles(1);
    *result = vmkitPopObject();
    JavaString name(vmkitPopObject());
    const int32_t mode = vmkitPopInt();
    const int32_t listType = vmkitPopInt();
    const int32_t context = vmkitPopInt();
    // Here only element 2 is written: the store is not called and element 3 keeps its old value.
    if (name.Failed() || name.Length() < 0) {
        SetResult(*result, 2, PIM_NO_MEMORY);
        return;
    }
    // Starts at 0, so element 3 gets a defined value when the open fails without writing an id.
    int32_t id = 0;
    int32_t status = ZvPIMOpenConnection(context, listType, mode, name.Chars(), name.Length(), &id);
    SetResult(*result, 2, status);
    SetResult(*result, 3, id);
}

// Closes the store's connection only. _connected and the id list are not touched, so the flag has
// to be cleared on the Java side, or ConnectionFinalize would close the same id again.
void ConnectionClose()
{
    VmkitObject result = vmkitPopObject();
    const int32_t connection = vmkitPopInt();
    SetResult(result, 2, ZvPIMCloseConnection(vmkitPopInt(), connection));
}

// Makes the empty list that AddId extends and ConnectionFinalize frees. It is filled in before
// Java gets the handle, so AddId can rely on a count of 0 and null ids.
void NewIdList()
{
    mxMemoryHandle handle = mxMemory_allocHandle(sizeof(IdList));
    if (handle) {
        auto* list = static_cast<IdList*>(mxMemory_handleLock(handle));
        *list = IdList{0, nullptr};
        mxMemory_handleUnlock(handle);
    }
    vmkitReturnInt(AddressOf(handle));
}

// Appends an id by building an array that is one longer. The new array is allocated before the old
// one is freed, so the list stays as it was when memory runs out.
void AddId()
{
    const int32_t id = vmkitPopInt();
    auto handle = Address<void>(vmkitPopInt());
    auto* list = handle ? static_cast<IdList*>(mxMemory_handleLock(handle)) : nullptr;
    // A missing handle and a failed lock give the same answer. Nothing is locked at this point, so
    // there is nothing to unlock.
    if (!list) {
        vmkitReturnInt(PIM_NO_MEMORY);
        return;
    }
    // With 2 ids stored, this asks for 4 * 3 = 12 bytes, copies 8 of them and puts the new id at
    // index 2.
    auto* grown = static_cast<int32_t*>(KmMemAllocPointer(static_cast<int>(sizeof(int32_t)) * (list->count + 1)));
    int32_t status = PIM_NO_MEMORY;
    if (grown) {
        // For the first id there is no old array, and memcpy must not be given a null source even
        // for 0 bytes.
        if (list->count > 0)
            std::memcpy(grown, list->ids, sizeof(int32_t) * static_cast<size_t>(list->count));
        grown[list->count] = id;
        KmMemFreePointer(list->ids);
        list->ids = grown;
        ++list->count;
        status = PIM_OK;
    }
    // Reached with and without the new array, so the lock is released either way.
    mxMemory_handleUnlock(handle);
    vmkitReturnInt(status);
}

// ---- Field, attribute and frequency definitions ---------------------------

const PimFieldDef* FindDef(const PimList* defs, int32_t field)
{
    // A null list finds nothing, and of several entries with the same id the first one wins.
    // Entries are untyped, so the word must really be a list of field definitions: an attribute
    // list would be misread.
    for (int32_t i = 0; defs && i < defs->count; ++i)
        if (static_cast<const PimFieldDef*>(defs->entries[i])->id == field)
            return static_cast<const PimFieldDef*>(defs->entries[i]);
    return nullptr;
}

// The type test is what makes the downcast valid. A field of another type comes back as null just
// like a missing one, so callers report PIM_FIELD_MISMATCH for both.
const PimStringArrayFieldDef* FindArrayDef(const PimList* defs, int32_t field)
{
    const PimFieldDef* def = FindDef(defs, field);
    return def && def->dataType == PIM_TYPE_STRING_ARRAY ? static_cast<const PimStringArrayFieldDef*>(def)
                                                         : nullptr;
}

// Has to run before FieldsFinalize, which reads and clears _pFields through this id.
void FieldsInitialize()
{
    g_pimItemFields.fields = mxNativeMethod_getFieldIdByClassName("_pFields", "I", kPimFieldsClass);
}

// Frees the definition list kept in _pFields, then zeroes the field so that the object no longer
// refers to it.
void FieldsFinalize()
{
    VmkitObject self = vmkitPopObject();
    if (!self)
        return;
    PimFieldDefList_free(Address<PimList>(mxNativeMethod_getIntField(g_pimItemFields.fields, self)));
    mxNativeMethod_setIntField(g_pimItemFields.fields, self, 0);
}

// int newItem(int defs, int listType)
void NewItem()
{
    const int32_t listType = vmkitPopInt();
    const auto* defs = Address<const PimList>(vmkitPopInt());
    PimItem* item = PimItem_create(listType);
    // Testing item on each pass covers both failures: a create that gave null skips the loop, and
    // a failed addField ends it. A null definition list leaves the item without fields.
    for (int32_t i = 0; item && defs && i < defs->count; ++i) {
        auto* def = static_cast<PimFieldDef*>(defs->entries[i]);
        // One field that cannot be added gives up the whole item, so Java does not get one that
        // lacks some of its fields.
        if (PimItem_addField(item, def->id, def->dataType, def) != PIM_OK) {
            PimItem_free(item);
            item = nullptr;
        }
    }
    vmkitReturnInt(AddressOf(item));
}

// The list goes back to Java even when the store reports an error. The caller therefore has to
// keep the word in _pFields whatever element 2 says, or FieldsFinalize cannot free it.
void LoadDefinitions()
{
    VmkitObject result = vmkitPopObject();
    const int32_t connection = vmkitPopInt();
    const int32_t context = vmkitPopInt();
    PimList* defs = PimList_create();
    SetResult(result, 2, defs ? ZvPIMGetSupportedFields(context, connection, defs) : PIM_NO_MEMORY);
    vmkitReturnInt(AddressOf(defs));
}

// A new int[] of the values, null for none; result[0] = 0 or -2.
// The result is read from its handle slot after the array's allocation,
// which may move it.
void ReturnIntArray(const VmkitObject* result, const int32_t* values, int32_t count)
{
    // Having no values is not an error: Java gets null with PIM_OK. Only a failed allocation for a
    // count above 0 gives PIM_NO_MEMORY.
    VmkitObject array = count > 0 ? mxNativeMethod_newIntArray(values, count) : nullptr;
    SetResult(*result, 0, count > 0 && !array ? PIM_NO_MEMORY : PIM_OK);
    vmkitReturnObject(array);
}

// The ids are first gathered in a native buffer, because the Java array is made from one block of
// ints while the ids lie spread over the definitions.
void FieldIds()
{
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = vmkitPopObject();
    const auto* defs = Address<const PimList>(vmkitPopInt());
    const int32_t count = defs ? defs->count : 0;
    auto* ids = count ? static_cast<int32_t*>(KmMemAllocPointer(static_cast<int>(sizeof(int32_t)) * count))
                      : nullptr;
    // An empty list allocates nothing, so null ids mean a shortage of memory only when count is
    // not 0.
    if (count && !ids) {
        SetResult(handles[0], 0, PIM_NO_MEMORY);
        vmkitReturnObject(nullptr);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        ids[i] = static_cast<const PimFieldDef*>(defs->entries[i])->id;
    ReturnIntArray(&handles[0], ids, count);
    // The Java array has been made by now, so the buffer is no longer needed.
    KmMemFreePointer(ids);
}

// A looked-up definition with the result array it was reported to. def is null when the field is
// unknown, and the status for that has already been written.
struct DefQuery {
    VmkitObject result;
    const PimFieldDef* def;
};

// (defs, field, int[] result)
DefQuery PopDefQuery()
{
    DefQuery q{};
    q.result = vmkitPopObject();
    const int32_t field = vmkitPopInt();
    q.def = FindDef(Address<const PimList>(vmkitPopInt()), field);
    // With the status written here, the callers only have to choose what to return for a null def.
    SetResult(q.result, 0, q.def ? PIM_OK : PIM_FIELD_MISMATCH);
    return q;
}

// 0 for an unknown field, which result[0] marks as PIM_FIELD_MISMATCH.
void DefDataType()
{
    DefQuery q = PopDefQuery();
    vmkitReturnInt(q.def ? q.def->dataType : 0);
}

// The label of a field definition, or of the attribute whose bit is the id.
void Label(bool attributes)
{
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = vmkitPopObject();
    const int32_t id = vmkitPopInt();
    const auto* list = Address<const PimList>(vmkitPopInt());
    const WCHAR* chars = nullptr;
    // A negative length doubles as the mark for not found and keeps the loop going, so a match has
    // to set it to 0 or more.
    int32_t length = -1;
    for (int32_t i = 0; list && i < list->count && length < 0; ++i) {
        if (attributes) {
            const auto* def = static_cast<const PimAttributeDef*>(list->entries[i]);
            // Compared for equality and not as a mask: with attributes 1 and 2 in the list, id 3
            // finds neither.
            if (def->attribute == id) {
                chars = def->label;
                // A negative stored length becomes 0; otherwise the entry just found would look
                // like a missing one.
                length = def->labelLength > 0 ? def->labelLength : 0;
            }
        } else {
            const auto* def = static_cast<const PimFieldDef*>(list->entries[i]);
            if (def->id == id) {
                chars = def->label;
                length = def->labelLength > 0 ? def->labelLength : 0;
            }
        }
    }
    if (length < 0) {
        SetResult(handles[0], 0, PIM_FIELD_MISMATCH);
        vmkitReturnObject(nullptr);
        return;
    }
    bool made = true;
    VmkitObject label = NewString(chars, length, &made);
    // Written after the String is made, through the slot, because that allocation may have moved
    // the result.
    SetResult(handles[0], 0, made ? PIM_OK : PIM_NO_MEMORY);
    vmkitReturnObject(label);
}

// The flag decides how Label casts the entries, so the word passed from here must be a list of
// field definitions.
void FieldLabel()
{
    Label(false);
}

// Like FieldLabel, but the word must be a list of attribute definitions.
void AttributeLabel()
{
    Label(true);
}

// A missing field is an ordinary answer here, 0, so there is no result array for a status.
void IsSupported()
{
    const int32_t field = vmkitPopInt();
    vmkitReturnInt(FindDef(Address<const PimList>(vmkitPopInt()), field) ? 1 : 0);
}

// An unknown field returns 0, and PopDefQuery has already put the mismatch in result[0].
void MaxValues()
{
    DefQuery q = PopDefQuery();
    vmkitReturnInt(q.def ? q.def->maxValues : 0);
}

// The cast keeps the bits as they are, so a mask with its top bit set reaches Java as a negative
// int.
void AttributesMask()
{
    DefQuery q = PopDefQuery();
    vmkitReturnInt(q.def ? static_cast<int32_t>(q.def->attributes) : 0);
}

// One shared bit is enough: a definition with mask 6 answers 1 for attribute 2 and 0 for attribute
// 1. An unknown field answers 0.
void SupportsAttribute()
{
    const uint32_t attribute = static_cast<uint32_t>(vmkitPopInt());
    const int32_t field = vmkitPopInt();
    const PimFieldDef* def = FindDef(Address<const PimList>(vmkitPopInt()), field);
    vmkitReturnInt(def && (def->attributes & attribute) != 0 ? 1 : 0);
}

// Lists the element ids of a string-array field. The array is made from native memory, and the
// result waits in a slot because making it may move the result.
void ArrayElements()
{
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = vmkitPopObject();
    const int32_t field = vmkitPopInt();
    const PimStringArrayFieldDef* def = FindArrayDef(Address<const PimList>(vmkitPopInt()), field);
    if (!def) {
        SetResult(handles[0], 0, PIM_FIELD_MISMATCH);
        vmkitReturnObject(nullptr);
        return;
    }
    // elements carries no count of its own; it runs in parallel with elementLabels, whose count
    // serves for both.
    ReturnIntArray(&handles[0], def->elements, def->elementLabels.count);
}

// Looks up with FindDef and not FindArrayDef, so the question of the field's type is left to
// PimFieldDef_supportsElement.
void SupportsElement()
{
    const int32_t element = vmkitPopInt();
    const int32_t field = vmkitPopInt();
    vmkitReturnInt(PimFieldDef_supportsElement(FindDef(Address<const PimList>(vmkitPopInt()), field), element));
}

// String elementLabel(int defs, int field, int element, int[] result)
void ElementLabel()
{
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = vmkitPopObject();
    const int32_t element = vmkitPopInt();
    const int32_t field = vmkitPopInt();
    const PimStringArrayFieldDef* def = FindArrayDef(Address<const PimList>(vmkitPopInt()), field);
    int32_t status = PIM_FIELD_MISMATCH;
    const PimString* label = nullptr;
    // An element outside the array size is a bad argument, while one inside it that has no label
    // stays a mismatch. With arraySize 5, element 5 gives PIM_INVALID_ARGUMENT and an unlabelled
    // element 3 gives PIM_FIELD_MISMATCH.
    if (def && (element < 0 || element >= def->arraySize)) {
        status = PIM_INVALID_ARGUMENT;
    } else if (def) {
        // Searches by element id instead of using it as an index: the position where the id stands
        // in elements is the position of its label.
        for (int32_t i = 0; i < def->elementLabels.count && !label; ++i)
            if (def->elements[i] == element)
                label = def->elementLabels.entries[i];
    }
    VmkitObject string = nullptr;
    if (label) {
        bool made = true;
        string = NewString(label->chars, label->length < 0 ? 0 : label->length, &made);
        status = made ? PIM_OK : PIM_NO_MEMORY;
    }
    SetResult(handles[0], 0, status);
    vmkitReturnObject(string);
}

// This is the length that setStringArray demands of its array. It is kept apart from the number of
// labelled elements that arrayElements returns.
void ArraySize()
{
    VmkitObject result = vmkitPopObject();
    const int32_t field = vmkitPopInt();
    const PimStringArrayFieldDef* def = FindArrayDef(Address<const PimList>(vmkitPopInt()), field);
    SetResult(result, 0, def ? PIM_OK : PIM_FIELD_MISMATCH);
    vmkitReturnInt(def ? def->arraySize : 0);
}

void AttributesInitialize()
{
    g_pimItemFields.attributes = mxNativeMethod_getFieldIdByClassName("_pAttributes", "I", kPimAttributesClass);
}

// Attribute and field definitions both come in a PimList but hold different records, so each kind
// has its own free function and the two must not be exchanged.
void AttributesFinalize()
{
    VmkitObject self = vmkitPopObject();
    if (!self)
        return;
    PimAttributeDefList_free(Address<PimList>(mxNativeMethod_getIntField(g_pimItemFields.attributes, self)));
    mxNativeMethod_setIntField(g_pimItemFields.attributes, self, 0);
}

// As in LoadDefinitions, the list is returned even with an error status, so Java has to keep the
// word for AttributesFinalize to free.
void LoadAttributes()
{
    VmkitObject result = vmkitPopObject();
    const int32_t connection = vmkitPopInt();
    const int32_t context = vmkitPopInt();
    PimList* list = PimList_create();
    SetResult(result, 2, list ? ZvPIMGetSupportedAttributes(context, connection, list) : PIM_NO_MEMORY);
    vmkitReturnInt(AddressOf(list));
}

void FrequenciesInitialize()
{
    g_pimItemFields.frequencies = mxNativeMethod_getFieldIdByClassName("_pFrequencies", "I", kPimFrequenciesClass);
}

// Frees the table kept in _pFrequencies and zeroes the field, so the object is not left with the
// address of freed memory.
void FrequenciesFinalize()
{
    VmkitObject self = vmkitPopObject();
    if (!self)
        return;
    PimFrequencyTable_free(
        Address<PimFrequencyTable>(mxNativeMethod_getIntField(g_pimItemFields.frequencies, self)));
    mxNativeMethod_setIntField(g_pimItemFields.frequencies, self, 0);
}

// The device store names no repeat-rule fields per frequency: the table
// stays empty.
void LoadFrequencies()
{
    VmkitObject result = vmkitPopObject();
    // The two leading arguments are not used, but they still have to come off the stack.
    vmkitPopInt();
    vmkitPopInt();
    PimFrequencyTable* table = PimFrequencyTable_create();
    SetResult(result, 2, table ? PIM_OK : PIM_NO_MEMORY);
    vmkitReturnInt(AddressOf(table));
}

void FieldsOfFrequency()
{
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = vmkitPopObject();
    const int32_t frequency = vmkitPopInt();
    const auto* table = Address<const PimFrequencyTable>(vmkitPopInt());
    // Rows in the order YEARLY, MONTHLY, WEEKLY, DAILY.
    const int row = frequency == PIM_RR_YEARLY    ? 0
                    : frequency == PIM_RR_MONTHLY ? 1
                    : frequency == PIM_RR_WEEKLY  ? 2
                    : frequency == PIM_RR_DAILY   ? 3
                                                  : -1;
    // A null table or an unknown frequency is not reported as an error: Java gets null with
    // PIM_OK, the same as for a row without fields.
    if (!table || row < 0) {
        ReturnIntArray(&handles[0], nullptr, 0);
        return;
    }
    ReturnIntArray(&handles[0], table->rows[row].fields, table->rows[row].count);
}

// ---- Searches and enumerations --------------------------------------------

void SetEnumeration(VmkitObject result, int32_t status, int32_t enumeration)
{
    // Both elements are written whatever the status. Callers start the id at 0, so a failed search
    // leaves 0 there unless the store call wrote something else.
    SetResult(result, 2, status);
    SetResult(result, 3, enumeration);
}

// The id in element 3 is what nextItem and close take to walk and end the search.
// ConnectionFinalize closes only the ids that were recorded with addId.
void EnumerateAll()
{
    VmkitObject result = vmkitPopObject();
    const int32_t connection = vmkitPopInt();
    const int32_t context = vmkitPopInt();
    int32_t enumeration = 0;
    int32_t status = ZvPIMEnumerateItems(context, connection, &enumeration);
    SetEnumeration(result, status, enumeration);
}

void EnumerateByText()
{
    // Copying the string may collect and move the result: it is read
    // from the handle frame after that.
    VmkitObject* result = vmkitStartHandles(1);
    *result = vmkitPopObject();
    JavaString text(vmkitPopObject());
    const int32_t connection = vmkitPopInt();
    const int32_t context = vmkitPopInt();
    // On this path element 3 is not written, so Java has to check the status before it reads an
    // id.
    if (text.Failed() || text.Length() < 0) {
        SetResult(*result, 2, PIM_NO_MEMORY);
        return;
    }
    int32_t enumeration = 0;
    int32_t status = ZvPIMEnumerateItemsByString(context, connection, text.Chars(), text.Length(), &enumeration);
    SetEnumeration(*result, status, enumeration);
}

void EnumerateByCategory()
{
    // Copying the string may collect and move the result: it is read
    // from the handle frame after that.
    VmkitObject* result = vmkitStartHandles(1);
    *result = vmkitPopObject();
    JavaString category(vmkitPopObject());
    const int32_t connection = vmkitPopInt();
    const int32_t context = vmkitPopInt();
    // Only a failed copy stops this search. Unlike in EnumerateByText, a negative length is passed
    // on to the store call.
    if (category.Failed()) {
        SetResult(*result, 2, PIM_NO_MEMORY);
        return;
    }
    int32_t enumeration = 0;
    int32_t status = ZvPIMEnumerateItemsByCategory(context, connection, category.Chars(), category.Length(),
                                                   &enumeration);
    SetEnumeration(*result, status, enumeration);
}

// void eventsByDate(int context, int connection, int type, int[] start, int[] end, int flag, int[] result)
void EventsByDate()
{
    VmkitObject result = vmkitPopObject();
    const int32_t flag = vmkitPopInt();
    VmkitObject endArray = vmkitPopObject();
    VmkitObject startArray = vmkitPopObject();
    const int32_t type = vmkitPopInt();
    const int32_t connection = vmkitPopInt();
    const int32_t context = vmkitPopInt();
    PimDateFields start{};
    PimDateFields end{};
    // A bound that DateFrom does not accept is not an error: the store call gets a null pointer
    // for that side.
    const bool haveStart = DateFrom(startArray, &start);
    const bool haveEnd = DateFrom(endArray, &end);
    int32_t enumeration = 0;
    int32_t status = ZvPIMEnumerateEventsByDate(context, connection, type, haveStart ? &start : nullptr,
                                                haveEnd ? &end : nullptr, flag, &enumeration);
    SetEnumeration(result, status, enumeration);
}

// void todosByDate(int context, int connection, int criterion, long start, long end, int[] result)
void ToDosByDate()
{
    VmkitObject result = vmkitPopObject();
    const int64_t end = vmkitPopLong();
    const int64_t start = vmkitPopLong();
    const int32_t criterion = vmkitPopInt();
    const int32_t connection = vmkitPopInt();
    const int32_t context = vmkitPopInt();
    int32_t enumeration = 0;
    // A long cannot be null as the date arrays of EventsByDate can, so both bounds are passed on
    // each call.
    int32_t status = ZvPIMEnumerateToDosByDate(context, connection, criterion, &start, &end, &enumeration);
    SetEnumeration(result, status, enumeration);
}

// Treats its bounds as EventsByDate does, with a null pointer for a side without a date, but takes
// a field id and no flag.
void OccurrencesInRange()
{
    VmkitObject result = vmkitPopObject();
    VmkitObject endArray = vmkitPopObject();
    VmkitObject startArray = vmkitPopObject();
    const int32_t field = vmkitPopInt();
    const int32_t connection = vmkitPopInt();
    const int32_t context = vmkitPopInt();
    PimDateFields start{};
    PimDateFields end{};
    const bool haveStart = DateFrom(startArray, &start);
    const bool haveEnd = DateFrom(endArray, &end);
    int32_t enumeration = 0;
    int32_t status = ZvPIMEnumerateItemsInDateRange(context, connection, field, haveStart ? &start : nullptr,
                                                    haveEnd ? &end : nullptr, &enumeration);
    SetEnumeration(result, status, enumeration);
}

// The end of the enumeration is not worked out here: the store's status goes to element 2 as it
// is, and element 3 holds the item word, or 0 if the store wrote none.
void NextItem()
{
    VmkitObject result = vmkitPopObject();
    const int32_t enumeration = vmkitPopInt();
    const int32_t connection = vmkitPopInt();
    const int32_t context = vmkitPopInt();
    int32_t item = 0;
    int32_t status = ZvPIMGetNextItem(context, connection, enumeration, &item);
    SetResult(result, 2, status);
    SetResult(result, 3, item);
}

void CloseEnumeration()
{
    VmkitObject result = vmkitPopObject();
    const int32_t enumeration = vmkitPopInt();
    const int32_t connection = vmkitPopInt();
    const int32_t context = vmkitPopInt();
    SetResult(result, 2, ZvPIMCloseEnumeration(context, connection, enumeration));
}

// cursor is the index of the value read last, so -1 stands before the first. With 3 entries,
// cursors -1 to 1 answer 1 and cursor 2 answers 0.
void ValuesHasMore()
{
    const int32_t cursor = vmkitPopInt();
    const auto* list = Address<const PimList>(vmkitPopInt());
    vmkitReturnInt(list && cursor + 1 >= 0 && cursor + 1 < list->count ? 1 : 0);
}

// long next(int list, int cursor, int[] result): the second word of the
// record at cursor + 1 in the low word; the high word is 0.
void ValuesNext()
{
    VmkitObject result = vmkitPopObject();
    const int32_t cursor = vmkitPopInt();
    const auto* list = Address<const PimList>(vmkitPopInt());
    // The same bounds as in ValuesHasMore, and a null record is also reported as the end.
    if (!list || cursor + 1 < 0 || cursor + 1 >= list->count || !list->entries[cursor + 1]) {
        SetResult(result, 0, ZV_PIM_NO_MORE_ITEMS);
        vmkitReturnLong(0);
        return;
    }
    SetResult(result, 0, PIM_OK);
    // The cast to uint32_t keeps a negative word from filling the high word with its sign: -1
    // comes back as 4294967295.
    vmkitReturnLong(static_cast<uint32_t>(static_cast<const int32_t*>(list->entries[cursor + 1])[1]));
}

// ---- Categories, list names and name lists --------------------------------

void CategoryLimits()
{
    VmkitObject result = vmkitPopObject();
    const int32_t second = vmkitPopInt();
    const int32_t first = vmkitPopInt();
    // Starts at zero, because elements 3 to 5 are written even when the store call fails.
    int32_t limits[3] = {};
    SetResult(result, 2, ZvPIMGetCategoryLimits(first, second, &limits[0], &limits[1], &limits[2]));
    for (int i = 0; i < 3; ++i)
        SetResult(result, 3 + i, limits[i]);
}

// A category operation on a name: (two words, String, [extra words,] int[] result).
void CategoryNameOperation(int extraWords, int extraStrings, bool outValue)
{
    // Copying the string may collect and move the result: it is read
    // from the handle frame after that.
    VmkitObject* result = vmkitStartHandles(1);
    *result = vmkitPopObject();
    // Arguments between the name and the result are popped and dropped, words before strings. The
    // counts must match the Java signature, or the pop for the name takes the wrong argument.
    for (int i = 0; i < extraWords; ++i)
        vmkitPopInt();
    for (int i = 0; i < extraStrings; ++i)
        vmkitPopObject();
    JavaString name(vmkitPopObject());
    const int32_t word = vmkitPopInt();
    const int32_t context = vmkitPopInt();
    SetResult(*result, 2,
              name.Failed() || name.Length() < 0 ? PIM_NO_MEMORY : ZvPIMNotSupported(context, word, &name));
    // The answer element exists only for callers that ask for it, and it is set to 0 whatever the
    // status.
    if (outValue)
        SetResult(*result, 3, 0);
}

// The one caller that has an answer element, so it asks for element 3 to be set.
void CategoryTestName()
{
    CategoryNameOperation(0, 0, true);
}

void CategoryAdd()
{
    CategoryNameOperation(0, 0, false);
}

// One word follows the name in the Java call and is dropped on the way to it.
void CategoryDelete()
{
    CategoryNameOperation(1, 0, false);
}

// Two strings are passed. The later one lies higher on the stack and is dropped, so the first is
// the name handed on.
void CategoryRename()
{
    CategoryNameOperation(0, 1, false);
}

// The allocator returns raw memory, so the array is set to empty before use. Callers read its
// count even after a failed store call and depend on that.
PimStringArray* NewNameList()
{
    auto* list = static_cast<PimStringArray*>(KmMemAllocPointer(sizeof(PimStringArray)));
    if (list)
        *list = PimStringArray{};
    return list;
}

// The list is returned whatever the status says, so Java has to pass the word to namesToArray to
// have it freed.
void CategoryList()
{
    VmkitObject result = vmkitPopObject();
    const int32_t word = vmkitPopInt();
    const int32_t context = vmkitPopInt();
    PimStringArray* list = NewNameList();
    SetResult(result, 2, list ? ZvPIMNotSupported(context, word, list) : PIM_NO_MEMORY);
    SetResult(result, 3, list ? list->count : 0);
    vmkitReturnInt(AddressOf(list));
}

// int listNames(int context, int listType, int[] result)
void ListNames()
{
    VmkitObject result = vmkitPopObject();
    const int32_t listType = vmkitPopInt();
    const int32_t context = vmkitPopInt();
    PimStringArray* list = NewNameList();
    SetResult(result, 2, list ? ZvPIMListPIMLists(context, listType, list) : PIM_NO_MEMORY);
    // The count lets Java size the array for namesToArray, which fills in the names and frees the
    // list.
    SetResult(result, 3, list ? list->count : 0);
    vmkitReturnInt(AddressOf(list));
}

// Returns the holder even when the store call failed; the caller passes it to holderToString,
// which turns it into a String and frees it.
void DefaultListName()
{
    VmkitObject result = vmkitPopObject();
    const int32_t listType = vmkitPopInt();
    const int32_t context = vmkitPopInt();
    PimString* holder = PimString_create();
    SetResult(result, 2, holder ? ZvPIMGetDefaultPIMList(context, listType, holder) : PIM_NO_MEMORY);
    vmkitReturnInt(AddressOf(holder));
}

// int serialFormats(int listType, int[] result): result[0] = status, result[1] = count.
void SerialFormats()
{
    VmkitObject result = vmkitPopObject();
    const int32_t listType = vmkitPopInt();
    PimStringArray* list = NewNameList();
    // The list has the same owner as in ListNames: the returned word goes to namesToArray, which
    // frees it.
    SetResult(result, 0, list ? ZvPIMGetSupportedSerialFormats(listType, list) : PIM_NO_MEMORY);
    SetResult(result, 1, list ? list->count : 0);
    vmkitReturnInt(AddressOf(list));
}

// Uses up the holder: it is freed whether or not the String could be made, so the word must not be
// passed again. A null holder gives a null String with PIM_OK.
void HolderToString()
{
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = vmkitPopObject();
    PimString* holder = Address<PimString>(vmkitPopInt());
    bool made = true;
    VmkitObject string = holder ? NewString(holder->chars, holder->length, &made) : nullptr;
    // Freed only after NewString has read the characters from it.
    PimString_free(holder);
    SetResult(handles[0], 0, made ? PIM_OK : PIM_NO_MEMORY);
    vmkitReturnObject(string);
}

// int namesToArray(int list, String[] dest): the list is freed in every case.
void NamesToArray()
{
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = vmkitPopObject();
    PimStringArray* list = Address<PimStringArray>(vmkitPopInt());
    // When a String cannot be made partway, those made so far stay in dest, and the rest are lost
    // with the list.
    int32_t status = list ? FillStrings(&handles[0], *list) : PIM_OK;
    PimStringArray_free(list);
    vmkitReturnInt(status);
}

// Ties Java class and method names to the functions above, which have no other way to be reached
// from Java. The names are plain strings, so a renamed Java method has to be renamed here by hand.
const MxNativeEntry kNatives[] = {
    {kPimItemBaseClass, "initialize", nullptr, ItemInitialize},
    {kPimItemBaseClass, "getConstant", nullptr, ItemConstant},
    {kPimItemBaseClass, "finalize", nullptr, ItemFinalize},
    {kPimItemBaseClass, "readItem", nullptr, ReadItem},
    {kPimItemBaseClass, "addBinary", nullptr, AddBinary},
    {kPimItemBaseClass, "addBoolean", nullptr, AddBoolean},
    {kPimItemBaseClass, "addInt", nullptr, AddInt},
    {kPimItemBaseClass, "addString", nullptr, AddString},
    {kPimItemBaseClass, "addStringArray", nullptr, AddStringArray},
    {kPimItemBaseClass, "binaryLength", nullptr, BinaryLength},
    {kPimItemBaseClass, "getBinary", nullptr, GetBinary},
    {kPimItemBaseClass, "getBoolean", nullptr, GetBoolean},
    {kPimItemBaseClass, "getInt", nullptr, GetInt},
    {kPimItemBaseClass, "getString", nullptr, GetString},
    {kPimItemBaseClass, "stringArraySize", nullptr, StringArraySize},
    {kPimItemBaseClass, "getStringArray", nullptr, GetStringArray},
    {kPimItemBaseClass, "getAttributes", nullptr, GetAttributes},
    {kPimItemBaseClass, "setBinary", nullptr, SetBinary},
    {kPimItemBaseClass, "setBoolean", nullptr, SetBoolean},
    {kPimItemBaseClass, "setInt", nullptr, SetInt},
    {kPimItemBaseClass, "setString", nullptr, SetString},
    {kPimItemBaseClass, "setStringArray", nullptr, SetStringArray},
    {kPimItemBaseClass, "countValues", nullptr, CountValues},
    {kPimItemBaseClass, "fieldsInUse", nullptr, FieldsInUse},
    {kPimItemBaseClass, "addToStore", nullptr, AddToStore},
    {kPimItemBaseClass, "commitToStore", nullptr, CommitToStore},
    {kPimItemBaseClass, "removeValue", nullptr, RemoveValue},
    {kPimItemBaseClass, "deleteFromStore", nullptr, DeleteFromStore},
    {kPimItemBaseClass, "enumerateMatching", nullptr, EnumerateMatching},
    {kPimItemBaseClass, "categoryCount", nullptr, CategoryCount},
    {kPimItemBaseClass, "categories", nullptr, Categories},
    {kPimItemBaseClass, "categoryTest", nullptr, CategoryTest},
    {kPimItemBaseClass, "addCategory", nullptr, AddCategory},
    {kPimItemBaseClass, "removeCategory", nullptr, RemoveCategory},
    {kPimItemBaseClass, "valueWithAttribute", nullptr, ValueWithAttribute},
    {kPimItemBaseClass, "refusedOperation", nullptr, RefusedOperation},
    {kPimItemBaseClass, "fieldDataType", nullptr, FieldDataType},
    {kPimItemBaseClass, "addDateFields", nullptr, AddDateFields},
    {kPimItemBaseClass, "addDate", nullptr, AddDate},
    {kPimItemBaseClass, "setDateFields", nullptr, SetDateFields},
    {kPimItemBaseClass, "setDate", nullptr, SetDate},
    {kPimItemBaseClass, "getDateFields", nullptr, GetDateFields},
    {kPimItemBaseClass, "getDate", nullptr, GetDate},
    {kPimEventClass, "getRepeatRule", nullptr, EventGetRepeatRule},
    {kPimEventClass, "setRepeatRule", nullptr, EventSetRepeatRule},
    {kPimConnectionClass, "initialize", nullptr, ConnectionInitialize},
    {kPimConnectionClass, "finalize", nullptr, ConnectionFinalize},
    {kPimConnectionClass, "open", nullptr, ConnectionOpen},
    {kPimConnectionClass, "close", nullptr, ConnectionClose},
    {kPimConnectionClass, "newIdList", nullptr, NewIdList},
    {kPimConnectionClass, "addId", nullptr, AddId},
    {kPimFieldsClass, "initialize", nullptr, FieldsInitialize},
    {kPimFieldsClass, "finalize", nullptr, FieldsFinalize},
    {kPimFieldsClass, "newItem", nullptr, NewItem},
    {kPimFieldsClass, "loadDefinitions", nullptr, LoadDefinitions},
    {kPimFieldsClass, "fieldIds", nullptr, FieldIds},
    {kPimFieldsClass, "dataType", nullptr, DefDataType},
    {kPimFieldsClass, "label", nullptr, FieldLabel},
    {kPimFieldsClass, "isSupported", nullptr, IsSupported},
    {kPimFieldsClass, "maxValues", nullptr, MaxValues},
    {kPimFieldsClass, "attributesMask", nullptr, AttributesMask},
    {kPimFieldsClass, "supportsAttribute", nullptr, SupportsAttribute},
    {kPimFieldsClass, "arrayElements", nullptr, ArrayElements},
    {kPimFieldsClass, "supportsElement", nullptr, SupportsElement},
    {kPimFieldsClass, "elementLabel", nullptr, ElementLabel},
    {kPimFieldsClass, "arraySize", nullptr, ArraySize},
    {kPimAttributesClass, "initialize", nullptr, AttributesInitialize},
    {kPimAttributesClass, "finalize", nullptr, AttributesFinalize},
    {kPimAttributesClass, "loadAttributes", nullptr, LoadAttributes},
    {kPimAttributesClass, "label", nullptr, AttributeLabel},
    {kPimFrequenciesClass, "initialize", nullptr, FrequenciesInitialize},
    {kPimFrequenciesClass, "finalize", nullptr, FrequenciesFinalize},
    {kPimFrequenciesClass, "load", nullptr, LoadFrequencies},
    {kPimFrequenciesClass, "fieldsOfFrequency", nullptr, FieldsOfFrequency},
    {kPimListClass, "enumerateAll", nullptr, EnumerateAll},
    {kPimListClass, "enumerateByText", nullptr, EnumerateByText},
    {kPimListClass, "enumerateByCategory", nullptr, EnumerateByCategory},
    {kPimEventListClass, "eventsByDate", nullptr, EventsByDate},
    {kPimToDoListClass, "todosByDate", nullptr, ToDosByDate},
    {kPimToDoListClass, "occurrencesInRange", nullptr, OccurrencesInRange},
    {kPimItemEnumerationClass, "nextItem", nullptr, NextItem},
    {kPimItemEnumerationClass, "close", nullptr, CloseEnumeration},
    {kPimValueEnumerationClass, "hasMore", nullptr, ValuesHasMore},
    {kPimValueEnumerationClass, "next", nullptr, ValuesNext},
    {kPimCategoriesClass, "limits", nullptr, CategoryLimits},
    {kPimCategoriesClass, "testName", nullptr, CategoryTestName},
    {kPimCategoriesClass, "list", nullptr, CategoryList},
    {kPimCategoriesClass, "add", nullptr, CategoryAdd},
    {kPimCategoriesClass, "delete", nullptr, CategoryDelete},
    {kPimCategoriesClass, "rename", nullptr, CategoryRename},
    {kPimFactoryClass, "listNames", nullptr, ListNames},
    {kPimFactoryClass, "defaultListName", nullptr, DefaultListName},
    {kPimFactoryClass, "serialFormats", nullptr, SerialFormats},
    {kPimFactoryClass, "holderToString", nullptr, HolderToString},
    {kPimCommonClass, "namesToArray", nullptr, NamesToArray},
};

}  // namespace

const MxNativeEntry* PimItemNatives_table(size_t* count)
{
    *count = sizeof kNatives / sizeof kNatives[0];
    // The array has static storage, so the pointer stays valid after this call returns.
    return kNatives;
}
