// What the PIM and FileConnection natives share: native addresses carried
// in Java ints, result-array slots, String copies and int[7] dates.
#pragma once

#include "mx_native_method.h"
#include "pim_model.h"

#include <vmkit/standin.h>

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
