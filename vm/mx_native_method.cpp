/*
 * Gives native methods access to Java exceptions, classes, fields, arrays and strings on top of
 * the kit's calls. Accessors check their object first and, on null or a bad index, leave an
 * exception pending and return 0 or null, so a caller must look for the exception to tell failure
 * from a real value. A failed field lookup or String creation is reported as fatal instead. String
 * copies and conversion buffers come from native memory, which may allocate on the Java heap, so
 * addresses into Java objects must not be kept across such calls.
 */
#include "mx_native_method.h"

#include "mx_native_memory.h"
#include "mx_utf.h"

// The kit's operations name no static-field access; the stand-in's address
// lookup serves mxNativeMethod_getStaticObjectField.
#include <vmkit/standin.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

// A copy made by mxNativeMethod_copyString has to read like a Java String, since
// mxNativeMethod_getStringChars treats both alike.
static_assert(offsetof(mxNativeString, value) == offsetof(VmkitStringObject, value));
static_assert(offsetof(mxNativeString, offset) == offsetof(VmkitStringObject, offset));
static_assert(offsetof(mxNativeString, count) == offsetof(VmkitStringObject, count));
// The characters must sit at the data offset of the array embedded at byte 16, because readers
// reach them through value.
DEVICE_LAYOUT_ASSERT(offsetof(mxNativeString, chars) == 16 + VMKIT_ARRAY_DATA_OFFSET);

namespace {

constexpr const char kNullPointer[] = "java/lang/NullPointerException";
constexpr const char kIndexOutOfBounds[] = "java/lang/ArrayIndexOutOfBoundsException";

unsigned char* Bytes(VmkitObject object)
{
    return reinterpret_cast<unsigned char*>(object);
}

int32_t* Words(VmkitObject object)
{
    return reinterpret_cast<int32_t*>(object);
}

VmkitArrayHeader* AsArray(VmkitObject object)
{
    return reinterpret_cast<VmkitArrayHeader*>(object);
}

// False (with NullPointerException pending) for a null object.
bool Present(const void* object)
{
    if (object)
        return true;
    mxNativeMethod_throwException(kNullPointer);
    return false;
}

// False (with an exception pending) unless index names an element.
bool InBounds(VmkitObject array, int index)
{
    if (!Present(array))
        return false;
    if (index >= 0 && index < AsArray(array)->length)
        return true;
    // The text is the index alone, such as "7" for index 7 of a 5-element array; 32 characters
    // hold any int.
    char message[32];
    std::snprintf(message, sizeof message, "%d", index);
    mxNativeMethod_throwExceptionWithMessage(kIndexOutOfBounds, message);
    return false;
}

bool IsByteSized(const char* signature)
{
    return signature && (std::strcmp(signature, "Z") == 0 || std::strcmp(signature, "B") == 0);
}

bool IsShortSized(const char* signature)
{
    return signature && (std::strcmp(signature, "C") == 0 || std::strcmp(signature, "S") == 0);
}

// A null source is allowed and skips the copy. Of the two failures, a negative length raises its
// exception here, while a full heap leaves the one raised by the kit.
VmkitObject NewArray(int kind, int elementSize, const void* source, int length)
{
    if (length < 0) {
        mxNativeMethod_throwException("java/lang/NegativeArraySizeException");
        return nullptr;
    }
    VmkitObject array = vmkitNewArray(kind, length);
    if (!array)
        return nullptr;  // the kit left OutOfMemoryError pending
    if (source && length > 0)
        std::memcpy(mxNativeMethod_getArrayData(array), source,
                    static_cast<size_t>(length) * static_cast<size_t>(elementSize));
    return array;
}

}  // namespace

// ---- Exceptions and exits ----------------------------------------------------------

int mxNativeMethod_throwException(const char* className)
{
    return vmkitThrowNew(className, nullptr);
}

int mxNativeMethod_throwExceptionWithMessage(const char* className, const char* message)
{
    return vmkitThrowNew(className, message);
}

int mxNativeMethod_throwOutOfMemoryError()
{
    return vmkitThrowNew("java/lang/OutOfMemoryError", nullptr);
}

void mxNativeMethod_fatal(const char* message)
{
    vmkitFatal(message);
}

void mxNativeMethod_fatalOutOfMemory()
{
    vmkitFatal("OutOfMemoryError");
}

void mxNativeMethod_exit(int code)
{
    vmkitExit(code);
}

// ---- Classes and fields -------------------------------------------------------------

VmkitObject mxNativeMethod_getThis()
{
    return vmkitParamObject(0);
}

VmkitClass mxNativeMethod_findClass(const char* className)
{
    return className ? vmkitFindLoadedClass(className) : nullptr;
}

int mxNativeMethod_getFieldId(const char* fieldName, const char* signature, VmkitClass klass)
{
    // A null argument, a class that was not found and an unknown field all end as -1 and share the
    // fatal report below.
    int fieldId = klass && fieldName && signature ? vmkitGetFieldId(klass, fieldName, signature) : -1;
    if (fieldId < 0) {
        // snprintf cuts an overlong name to fit.
        char message[512];
        std::snprintf(message, sizeof message, "Could not get field. name %s type %s\n",
                      fieldName ? fieldName : "(null)", signature ? signature : "(null)");
        mxNativeMethod_fatal(message);
    }
    return fieldId;
}

// A class that is not found arrives as null and so ends in the same fatal report as a missing
// field.
int mxNativeMethod_getFieldIdByClassName(const char* fieldName, const char* signature, const char* className)
{
    return mxNativeMethod_getFieldId(fieldName, signature, mxNativeMethod_findClass(className));
}

// The signature decides how the field id is read. For byte and short sizes it is a byte offset
// from the start of the object, otherwise a word index that is one too low: id 12 with "B" writes
// byte 12, id 2 with "I" writes word 3, which is bytes 12 to 15.
void mxNativeMethod_setFieldByName(VmkitObject object, const char* fieldName, const char* signature, int value)
{
    if (!Present(object))
        return;
    int fieldId = mxNativeMethod_getFieldId(fieldName, signature, object->klass);
    if (std::strcmp(signature, "B") == 0) {
        // Only the low 8 bits are stored, so 300 becomes 44.
        auto byte = static_cast<int8_t>(value);
        std::memcpy(Bytes(object) + fieldId, &byte, 1);
    } else if (IsByteSized(signature)) {
        auto byte = static_cast<uint8_t>(value);
        std::memcpy(Bytes(object) + fieldId, &byte, 1);
    } else if (IsShortSized(signature)) {
        auto half = static_cast<uint16_t>(value);
        std::memcpy(Bytes(object) + fieldId, &half, 2);
    } else {
        Words(object)[fieldId + 1] = value;
    }
}

// The id must be one of a word-sized field, as the id of a byte field counts bytes. A 0 may also
// mean a null object, with the exception pending.
int mxNativeMethod_getIntField(int fieldId, VmkitObject object)
{
    return Present(object) ? Words(object)[fieldId + 1] : 0;
}

void mxNativeMethod_setIntField(int fieldId, VmkitObject object, int value)
{
    if (Present(object))
        Words(object)[fieldId + 1] = value;
}

// References go through the kit's store rather than a plain word write, so that the collector's
// barrier sees them.
void mxNativeMethod_setObjectField(int fieldId, VmkitObject object, VmkitObject value)
{
    if (Present(object))
        vmkitSetObjectField(object, fieldId, value);
}

// The cast extends the sign: a stored 0xFF comes back as -1.
int mxNativeMethod_getByteField(int fieldId, VmkitObject object)
{
    return Present(object) ? static_cast<int8_t>(Bytes(object)[fieldId]) : 0;
}

void mxNativeMethod_setByteField(int fieldId, VmkitObject object, int value)
{
    if (Present(object))
        Bytes(object)[fieldId] = static_cast<unsigned char>(value);
}

// A class that is not found gives null, the same result as a field that holds null, whereas a
// missing field in a class that was found is fatal.
VmkitObject mxNativeMethod_getStaticObjectField(const char* fieldName, const char* signature, const char* className)
{
    VmkitClass klass = mxNativeMethod_findClass(className);
    if (!klass)
        return nullptr;
    void* address = fieldName && signature ? vmkitStaticFieldAddress(klass, fieldName, signature) : nullptr;
    if (!address)
        mxNativeMethod_fatal("mxNativeMethod_getStaticObjectField: no such field");
    VmkitObject value;
    std::memcpy(&value, address, sizeof value);
    return value;
}

// ---- Arrays ------------------------------------------------------------------------

void* mxNativeMethod_getArrayData(VmkitObject array)
{
    return Present(array) ? Bytes(array) + VMKIT_ARRAY_DATA_OFFSET : nullptr;
}

// A null array also yields 0, told apart from an empty one only by the pending exception.
int mxNativeMethod_getArrayLength(VmkitObject array)
{
    return Present(array) ? AsArray(array)->length : 0;
}

// Elements are taken as 4-byte words, so index 3 reads data bytes 12 to 15; the array must have
// elements of that size.
int mxNativeMethod_getArrayElement(VmkitObject array, int index)
{
    if (!InBounds(array, index))
        return 0;
    return static_cast<int32_t*>(mxNativeMethod_getArrayData(array))[index];
}

void mxNativeMethod_setArrayElement(VmkitObject array, int index, int value)
{
    if (InBounds(array, index))
        static_cast<int32_t*>(mxNativeMethod_getArrayData(array))[index] = value;
}

void mxNativeMethod_setObjectArrayElement(VmkitObject array, int index, VmkitObject value)
{
    // Element i sits at word i + 2, which is what word field id i + 1 names:
    // the store goes through the collector's barrier like a field store.
    if (InBounds(array, index))
        vmkitSetObjectField(array, index + 1, value);
}

VmkitObject mxNativeMethod_newByteArray(const void* source, int length)
{
    return NewArray(VMKIT_ARRAY_BYTE, 1, source, length);
}

VmkitObject mxNativeMethod_newIntArray(const int32_t* source, int length)
{
    return NewArray(VMKIT_ARRAY_INT, 4, source, length);
}

// ---- Strings -----------------------------------------------------------------------

VmkitObject mxNativeMethod_newString(const WCHAR* chars, int length)
{
    // Null characters are fine with length 0, which is how an empty String is made. A negative
    // length raises the same exception as missing characters.
    if (length < 0 || (!chars && length > 0)) {
        mxNativeMethod_throwException(kNullPointer);
        return nullptr;
    }
    VmkitObject string = vmkitNewString(reinterpret_cast<const uint16_t*>(chars), length);
    // Unlike the array functions, which return null with the exception pending, a String that
    // cannot be made is fatal.
    if (!string)
        mxNativeMethod_fatalOutOfMemory();
    return string;
}

// Converts in two passes, one that only counts the UTF-16 units and one that writes them into a
// native buffer of exactly that size. Null or empty input, or a count of 0, gives an empty String.
VmkitObject mxNativeMethod_newStringUtf8(const char* bytes, int byteLength)
{
    const auto* source = reinterpret_cast<const unsigned char*>(bytes);
    int count = 0;
    if (source && byteLength > 0)
        mxUtf_utf8ToUtf16(source, 0, byteLength, nullptr, 0, 0, &count, nullptr, nullptr, kMxUtfCountOnly);
    if (count < 1)
        return mxNativeMethod_newString(nullptr, 0);
    auto* chars = static_cast<WCHAR*>(mxMemory_allocPointer(count * static_cast<int>(sizeof(WCHAR))));
    if (!chars)
        mxNativeMethod_fatalOutOfMemory();
    int produced = 0;
    mxUtf_utf8ToUtf16(source, 0, byteLength, chars, 0, count, &produced, nullptr, nullptr, kMxUtfReplace);
    VmkitObject string = vmkitNewString(reinterpret_cast<const uint16_t*>(chars), produced);
    // The buffer is released before the result is checked, so it is returned on both paths.
    mxMemory_freePointer(chars);
    if (!string)
        mxNativeMethod_fatalOutOfMemory();
    return string;
}

// Builds the copy as one native block, header and characters together, to be released with
// mxNativeMethod_freeString. Null for a null or inconsistent String and when memory runs out; no
// exception is raised here.
mxNativeString* mxNativeMethod_copyString(VmkitObject string)
{
    if (!string)
        return nullptr;
    const auto* source = reinterpret_cast<const VmkitStringObject*>(string);
    // The check that follows subtracts instead of adding offset and count, which could overflow.
    // In an array of 10, offset 5 with count 5 passes, while count 6 fails because 5 is greater
    // than 4.
    int32_t count = source->count;
    // The String's window must lie inside its character array.
    if (!source->value || source->offset < 0 || count < 0 || source->offset > source->value->length - count)
        return nullptr;
    // The native memory may come from the Java heap, whose collection may
    // move the String: its characters are taken before the allocation.
    const auto* chars = reinterpret_cast<const char16_t*>(mxNativeMethod_getStringChars(string));
    const std::u16string taken(chars, chars + count);
    // Five characters add 10 bytes to the header. No terminator is accounted for, so readers have
    // to go by count.
    int size = static_cast<int>(offsetof(mxNativeString, chars)) + count * static_cast<int>(sizeof(WCHAR));
    auto* copy = static_cast<mxNativeString*>(mxMemory_allocPointer(size));
    if (!copy)
        return nullptr;
    // The copy points into itself, so it must stay at this address; a bytewise duplicate would
    // still refer to the first block.
    copy->value = &copy->array;
    copy->offset = 0;
    copy->count = count;
    copy->array.length = count;
    std::memcpy(copy->chars, taken.data(), count * sizeof(WCHAR));
    return copy;
}

void mxNativeMethod_freeString(mxNativeString* copy)
{
    if (copy)
        mxMemory_freePointer(copy);
}

// Accepts a Java String or a native copy. The result points into the character array, without a
// copy or a terminator of its own, and for a Java String it holds only as long as the collector
// does not move that array.
const WCHAR* mxNativeMethod_getStringChars(const void* string)
{
    if (!string)
        return nullptr;
    const auto* object = static_cast<const VmkitStringObject*>(string);
    if (!object->value)
        return nullptr;
    const auto* chars = reinterpret_cast<const WCHAR*>(reinterpret_cast<const unsigned char*>(object->value) +
                                                       VMKIT_ARRAY_DATA_OFFSET);
    // The offset counts characters, so 3 means 6 bytes past the start of the data.
    return chars + object->offset;
}

// ---- Small helpers ------------------------------------------------------------------

void mxSetStatus(int* status, int value)
{
    // Callers with no interest in the status may pass null.
    if (status)
        *status = value;
}

bool mxStrEqualN(const char* first, int firstLength, const char* second, int secondLength)
{
    if (firstLength != secondLength)
        return false;
    // Equal lengths of zero or less count as equal without a look at the pointers, so two null
    // strings of length 0 match. With a positive length, a null on either side means unequal.
    if (firstLength <= 0)
        return true;
    return first && second && std::memcmp(first, second, static_cast<size_t>(firstLength)) == 0;
}
