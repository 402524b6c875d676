// The small library every native method uses instead of calling the VM kit
// for everyday work: exceptions by class name, fatal exits, field ids and
// field access, arrays, strings, native copies of strings.
//
// Field ids: a field of signature "Z", "B", "C" or "S" is named by its byte
// offset in the object; any other field by its word index minus one (the
// field is word id + 1 of the object).
//
// Helpers that read or write an object check it first: a null object or
// array leaves java/lang/NullPointerException pending, an index outside an
// array java/lang/ArrayIndexOutOfBoundsException; nothing is touched then and
// the helper answers 0 (or null).
//
// VM execution thread only.
#pragma once

#include <windows.h>

#include <vmkit/vmkit.h>

#include "mx_native_fatal.h"

#include <cstdint>

// A native copy of a java.lang.String, laid out like a String followed by
// its character array, so the String accessors serve both. Lives in native
// memory; freed with mxNativeMethod_freeString (or mxMemory_freePointer).
struct mxNativeString {
    VmkitClass klass;         // not set
    VmkitArrayHeader* value;  // -> array below
    int32_t offset;           // 0
    int32_t count;
    VmkitArrayHeader array;  // {class (not set), length = count}
    WCHAR chars[1];          // count characters
};

// ---- Exceptions and exits ----------------------------------------------------------

// The exception is pending when the native returns. 0, or -1 when the kit
// could not make it pending.
int mxNativeMethod_throwException(const char* className);
int mxNativeMethod_throwExceptionWithMessage(const char* className, const char* message);
int mxNativeMethod_throwOutOfMemoryError();

// End the VM; never return (mxNativeMethod_fatal is in mx_native_fatal.h).
[[noreturn]] void mxNativeMethod_fatalOutOfMemory();
[[noreturn]] void mxNativeMethod_exit(int code);

// ---- Classes and fields -------------------------------------------------------------

VmkitObject mxNativeMethod_getThis();
// The loaded class of that internal name ('/' separated), or null.
VmkitClass mxNativeMethod_findClass(const char* className);
// The field id; a missing field (or class) is fatal.
int mxNativeMethod_getFieldId(const char* fieldName, const char* signature, VmkitClass klass);
int mxNativeMethod_getFieldIdByClassName(const char* fieldName, const char* signature, const char* className);
// Stores value by the field's type: "B" as a signed byte, "Z" its low 8 bits,
// "S" and "C" its low 16 bits, anything else a 32-bit word.
void mxNativeMethod_setFieldByName(VmkitObject object, const char* fieldName, const char* signature, int value);
int mxNativeMethod_getIntField(int fieldId, VmkitObject object);
void mxNativeMethod_setIntField(int fieldId, VmkitObject object, int value);
void mxNativeMethod_setObjectField(int fieldId, VmkitObject object, VmkitObject value);
int mxNativeMethod_getByteField(int fieldId, VmkitObject object);
void mxNativeMethod_setByteField(int fieldId, VmkitObject object, int value);
// A static reference field's value; null when the class is not loaded. A
// missing field is fatal.
VmkitObject mxNativeMethod_getStaticObjectField(const char* fieldName, const char* signature,
                                                const char* className);

// ---- Arrays ------------------------------------------------------------------------

void* mxNativeMethod_getArrayData(VmkitObject array);
int mxNativeMethod_getArrayLength(VmkitObject array);
// 32-bit elements.
int mxNativeMethod_getArrayElement(VmkitObject array, int index);
void mxNativeMethod_setArrayElement(VmkitObject array, int index, int value);
void mxNativeMethod_setObjectArrayElement(VmkitObject array, int index, VmkitObject value);
// A new array filled from source (length bytes, or length ints) when source
// is given. Null with NegativeArraySizeException or OutOfMemoryError pending.
VmkitObject mxNativeMethod_newByteArray(const void* source, int length);
VmkitObject mxNativeMethod_newIntArray(const int32_t* source, int length);

// ---- Strings -----------------------------------------------------------------------

// A full heap is fatal.
VmkitObject mxNativeMethod_newString(const WCHAR* chars, int length);
// Malformed sequences become U+FFFD. A full heap or native memory is fatal.
VmkitObject mxNativeMethod_newStringUtf8(const char* bytes, int byteLength);
// Null when native memory is short or the String is null.
mxNativeString* mxNativeMethod_copyString(VmkitObject string);
void mxNativeMethod_freeString(mxNativeString* copy);
// The first character of a String or of a native copy.
const WCHAR* mxNativeMethod_getStringChars(const void* string);

// ---- Small helpers of the descriptor readers ----------------------------------------

void mxSetStatus(int* status, int value);
// True only when the lengths and the bytes are equal.
bool mxStrEqualN(const char* first, int firstLength, const char* second, int secondLength);
