// What every media native shares: controller records and their sub-tables
// as the int words Java carries, strings answered through the retrying
// 128-unit buffer, name/value parameter records, pinned byte arrays and the
// two-word times of the controller operations.
#pragma once

#include "mx_native_method.h"
#include "zv_media.h"

#include <vmkit/vmkit.h>

#include <cstdint>

namespace media_natives {

// The word Java carries for a controller record or sub-table, and back.
// The records are static tables, whose addresses do not fit in an int on
// every machine, so a table gets a number the first time it is handed out
// and keeps it: Java asks for the same table again and again. A null table
// is 0; a word no table was given finds null, which every native treats as
// a missing record.
int32_t Word(const void* table);
const void* TableAt(int32_t word);
template <typename T>
const T* Table(int32_t word)
{
    return static_cast<const T*>(TableAt(word));
}
inline const ZvMediaController* ControllerAt(int32_t word)
{
    return Table<ZvMediaController>(word);
}

// The record's operation Slot called with the arguments; Missing for a null
// record or an empty slot.
template <auto Slot, int32_t Missing = -1, typename... Args>
int32_t CallController(const ZvMediaController* controller, Args... args)
{
    return controller && controller->*Slot ? (controller->*Slot)(args...) : Missing;
}

// The optional-controller entry of a record; null for a null record, a
// record without the optional table or an empty entry.
const void* OptionalEntry(const ZvMediaController* controller, int entry);

// A sub-table's operation n, called with the caller's prototype. The sub-
// tables whose meaning no media type fixes are arrays of operations; the
// natives pass their arguments through.
template <typename Fn>
Fn Operation(const void* table, int n)
{
    return reinterpret_cast<Fn>(const_cast<void*>(static_cast<const void* const*>(table)[n]));
}

// Calls fill(buffer, capacity) with a 128-unit buffer and makes a String of
// the answer: null for a negative answer or when memory is short; an answer
// above the capacity is asked again with a buffer of that many units.
using TextFill = int32_t (*)(void* context, WCHAR* buffer, int32_t capacity);
VmkitObject TextResult(TextFill fill, void* context);
template <typename F>
VmkitObject TextResultOf(F fill)
{
    return TextResult([](void* context, WCHAR* buffer,
                         int32_t capacity) { return (*static_cast<F*>(context))(buffer, capacity); },
                      &fill);
}

// A String of a fixed text handed out by pointer (getMIMEType); null for a
// negative length or a null text.
VmkitObject PointerText(const WCHAR* text, int32_t length);

// A time as the operations take it and the long made of the two words an
// operation wrote; -1 when it failed.
inline int32_t HighWord(int64_t time)
{
    return static_cast<int32_t>(static_cast<uint64_t>(time) >> 32);
}
inline int32_t LowWord(int64_t time)
{
    return static_cast<int32_t>(static_cast<uint32_t>(time));
}
int64_t LongResult(int32_t result, int32_t high, int32_t low);

using ParameterRecord = ZvMediaParameter;

// Records made of two String arrays (names and values, pair by pair; a null
// String is an empty text), in native memory and freed with the holder.
class ParameterRecords {
public:
    ParameterRecords(VmkitObject names, VmkitObject values);
    ~ParameterRecords();
    ParameterRecords(const ParameterRecords&) = delete;
    ParameterRecords& operator=(const ParameterRecords&) = delete;
    // False when native memory ran out.
    bool Ok() const { return ok_; }
    ParameterRecord* Records() const { return records_; }
    int32_t Count() const { return count_; }

private:
    ParameterRecord* records_ = nullptr;
    mxNativeString** copies_ = nullptr;
    int32_t count_ = 0;
    bool ok_ = false;
};

// A byte array pinned while the porting layer reads it; a null array is
// (null, 0).
class PinnedBytes {
public:
    explicit PinnedBytes(VmkitObject array);
    ~PinnedBytes();
    PinnedBytes(const PinnedBytes&) = delete;
    PinnedBytes& operator=(const PinnedBytes&) = delete;
    const uint8_t* Data() const { return data_; }
    int32_t Length() const { return length_; }

private:
    VmkitObject array_;
    const uint8_t* data_ = nullptr;
    int32_t length_ = 0;
};

// A new byte array with the bytes; null (with the error pending) when the
// heap is full.
VmkitObject NewBytes(const void* bytes, int32_t length);

// Creates a player through the record and enters it in the glue's list
// under key; a player the list cannot take is destroyed again. The id, or 0.
int32_t CreatePlayer(int32_t key, const ZvMediaController* controller);

// The natives (int controller, int id) over a player operation of the
// record; -1 for a null record or operation.
template <int32_t (*ZvMediaController::*Slot)(int32_t)>
void PlayerOperationNative()
{
    const int32_t id = vmkitPopInt();
    vmkitReturnInt(CallController<Slot>(ControllerAt(vmkitPopInt()), id));
}

// The natives (int controller, int id) over an operation of the record that
// writes a time as two words: the long, -1 when it failed.
template <int32_t (*ZvMediaController::*Slot)(int32_t, int32_t*, int32_t*)>
void TimeOperationNative()
{
    const int32_t id = vmkitPopInt();
    const ZvMediaController* controller = ControllerAt(vmkitPopInt());
    int32_t high = 0;
    int32_t low = 0;
    const int32_t result = CallController<Slot>(controller, id, &high, &low);
    vmkitReturnLong(LongResult(result, high, low));
}

// The natives (byte[] array) that pin an array for the porting layer and
// unpin it again, shared by the classes that hand arrays over.
void LockArrayNative();
void UnlockArrayNative();

}  // namespace media_natives
