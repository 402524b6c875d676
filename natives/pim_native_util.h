// What the PIM and FileConnection natives share: native addresses carried
// in Java ints, result-array slots, String copies and int[7] dates.
#pragma once

#include "km_service.h"
#include "mx_native_method.h"
#include "pim_model.h"

#include <vmkit/standin.h>

#include <climits>
#include <cstdint>

namespace pim_natives {

template <typename T>
T* Address(int32_t value)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(static_cast<uint32_t>(value)));
}

inline int32_t AddressOf(const void* pointer)
{
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// A native buffer that Java holds as an int from the native that fills it
// to the one that copies it into a Java array. Its size travels in front of
// the bytes, so the copy never reads beyond what the buffer holds, whatever
// count Java asks for.
struct SizedBufferHeader {
    int32_t size;
    int32_t reserved;  // keeps the bytes 8-byte aligned
};
static_assert(sizeof(SizedBufferHeader) == 8);

// The bytes of a new zeroed buffer of `size` bytes (at least one is
// allocated), or null.
inline uint8_t* NewSizedBuffer(int32_t size)
{
    if (size < 0 || size > INT32_MAX - static_cast<int32_t>(sizeof(SizedBufferHeader)) - 1)
        return nullptr;
    auto* header = static_cast<SizedBufferHeader*>(
        KmMemAllocPointer(static_cast<int>(sizeof(SizedBufferHeader)) + (size > 0 ? size : 1)));
    if (!header)
        return nullptr;
    header->size = size;
    return reinterpret_cast<uint8_t*>(header + 1);
}

inline SizedBufferHeader* HeaderOf(void* bytes)
{
    return bytes ? reinterpret_cast<SizedBufferHeader*>(bytes) - 1 : nullptr;
}

// Bytes the buffer holds; 0 for none.
inline int32_t SizedBufferSize(void* bytes)
{
    return bytes ? HeaderOf(bytes)->size : 0;
}

// Lowers the size to the bytes actually filled (never raises it).
inline void SetSizedBufferFilled(void* bytes, int32_t filled)
{
    if (bytes && filled >= 0 && filled < HeaderOf(bytes)->size)
        HeaderOf(bytes)->size = filled;
}

inline void FreeSizedBuffer(void* bytes)
{
    KmMemFreePointer(HeaderOf(bytes));
}

// Slots beyond the array's end are left alone.
inline void SetResult(VmkitObject result, int index, int32_t value)
{
    if (result && mxNativeMethod_getArrayLength(result) > index)
        mxNativeMethod_setArrayElement(result, index, value);
}

// A native copy of a Java String: a null String gives no characters and
// length -1, "" no characters and length 0; Failed() when the copy could
// not be made.
class JavaString {
public:
    explicit JavaString(VmkitObject string)
        : isNull_(string == nullptr), copy_(string ? mxNativeMethod_copyString(string) : nullptr)
    {
    }
    ~JavaString() { mxNativeMethod_freeString(copy_); }
    JavaString(const JavaString&) = delete;
    JavaString& operator=(const JavaString&) = delete;
    bool Failed() const { return !isNull_ && !copy_; }
    const WCHAR* Chars() const { return copy_ && copy_->count > 0 ? copy_->chars : nullptr; }
    int32_t Length() const { return copy_ ? copy_->count : -1; }

private:
    bool isNull_;
    mxNativeString* copy_;
};

constexpr int kDateWords = 7;

// An int[7] {year, month from 0, day, hour, minute, second, ms}; false for a
// null or shorter array.
inline bool DateFrom(VmkitObject array, PimDateFields* date)
{
    if (!array || mxNativeMethod_getArrayLength(array) < kDateWords)
        return false;
    const auto* words = static_cast<const int32_t*>(mxNativeMethod_getArrayData(array));
    *date = PimDateFields{};
    date->year = words[0];
    date->month = static_cast<uint8_t>(words[1]);
    date->day = static_cast<uint8_t>(words[2]);
    date->hour = static_cast<uint8_t>(words[3]);
    date->minute = static_cast<uint8_t>(words[4]);
    date->second = static_cast<uint8_t>(words[5]);
    date->milliseconds = static_cast<uint16_t>(words[6]);
    return true;
}

inline void DateTo(VmkitObject array, const PimDateFields& date)
{
    if (!array || mxNativeMethod_getArrayLength(array) < kDateWords)
        return;
    auto* words = static_cast<int32_t*>(mxNativeMethod_getArrayData(array));
    const int32_t values[kDateWords] = {date.year,   date.month,  date.day,         date.hour,
                                        date.minute, date.second, date.milliseconds};
    for (int i = 0; i < kDateWords; ++i)
        words[i] = values[i];
}

// A String of the native text: length 0 gives "", a negative length null.
// `made` is false when a String was due and could not be made.
inline VmkitObject NewString(const WCHAR* chars, int32_t length, bool* made)
{
    *made = true;
    if (length < 0)
        return nullptr;
    VmkitObject string = mxNativeMethod_newString(length > 0 ? chars : u"", length > 0 ? length : 0);
    *made = string != nullptr;
    return string;
}

}  // namespace pim_natives
