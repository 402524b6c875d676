#include "media_native_util.h"

#include "mx_media.h"
#include "mx_native_memory.h"

#include <vmkit/standin.h>

#include <mutex>
#include <unordered_map>
#include <vector>

namespace media_natives {

namespace {

constexpr int32_t kTextCapacity = 128;

// The numbers handed out for tables: number n is tables[n - 1]. Tables live
// as long as the process, so a number is never freed, and it outlives a VM
// run (the table stays outside the VM's sections). Never destroyed, so a
// native running late at exit still finds it.
struct TableNumbers {
    std::mutex lock;
    std::unordered_map<const void*, int32_t> numbers;
    std::vector<const void*> tables;
};

TableNumbers& Numbers()
{
    static auto* numbers = new TableNumbers;
    return *numbers;
}

}  // namespace

int32_t Word(const void* table)
{
    if (!table)
        return 0;
    TableNumbers& numbers = Numbers();
    std::lock_guard<std::mutex> hold(numbers.lock);
    auto found = numbers.numbers.find(table);
    if (found != numbers.numbers.end())
        return found->second;
    // The tables are a fixed set, far below the int range; the check keeps
    // a number from ever turning negative.
    if (numbers.tables.size() >= static_cast<size_t>(INT32_MAX))
        return 0;
    numbers.tables.push_back(table);
    const auto number = static_cast<int32_t>(numbers.tables.size());
    numbers.numbers.emplace(table, number);
    return number;
}

const void* TableAt(int32_t word)
{
    if (word <= 0)
        return nullptr;
    TableNumbers& numbers = Numbers();
    std::lock_guard<std::mutex> hold(numbers.lock);
    return static_cast<size_t>(word) <= numbers.tables.size() ? numbers.tables[static_cast<size_t>(word) - 1]
                                                              : nullptr;
}

const void* OptionalEntry(const ZvMediaController* controller, int entry)
{
    if (!controller || !controller->optionalControllers || entry < 0 || entry >= ZV_MEDIA_OPT_COUNT)
        return nullptr;
    return controller->optionalControllers->entries[entry];
}

VmkitObject TextResult(TextFill fill, void* context)
{
    int32_t capacity = kTextCapacity;
    // Asked at most twice: a text that grows between the calls is cut to the
    // second capacity rather than asked for again without end.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto* buffer = static_cast<WCHAR*>(
            mxMemory_allocPointerWithFallback(capacity * static_cast<int>(sizeof(WCHAR))));
        if (!buffer)
            return nullptr;
        const int32_t answer = fill(context, buffer, capacity);
        if (answer < 0) {
            mxMemory_freePointer(buffer);
            return nullptr;
        }
        if (answer <= capacity || attempt == 1) {
            VmkitObject text = mxNativeMethod_newString(buffer, answer <= capacity ? answer : capacity);
            mxMemory_freePointer(buffer);
            return text;
        }
        mxMemory_freePointer(buffer);
        capacity = answer;
    }
    return nullptr;
}

VmkitObject PointerText(const WCHAR* text, int32_t length)
{
    if (!text || length < 0)
        return nullptr;
    return mxNativeMethod_newString(text, length);
}

int64_t LongResult(int32_t result, int32_t high, int32_t low)
{
    if (result != ZV_MEDIA_OK)
        return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                                static_cast<uint32_t>(low));
}

ParameterRecords::ParameterRecords(VmkitObject names, VmkitObject values)
{
    // The allocations below may collect garbage: the arrays are read through
    // the native's handle frame after them.
    VmkitObject* handles = vmkitStartHandles(2);
    handles[0] = names;
    handles[1] = values;
    const int32_t nameCount = names ? mxNativeMethod_getArrayLength(names) : 0;
    const int32_t valueCount = values ? mxNativeMethod_getArrayLength(values) : 0;
    count_ = nameCount < valueCount ? nameCount : valueCount;
    if (count_ == 0) {
        ok_ = true;
        return;
    }
    const int recordBytes = count_ * static_cast<int>(sizeof(ParameterRecord));
    records_ = static_cast<ParameterRecord*>(mxMemory_allocPointerWithFallback(recordBytes));
    copies_ = static_cast<mxNativeString**>(
        mxMemory_allocPointerWithFallback(2 * count_ * static_cast<int>(sizeof(mxNativeString*))));
    if (!records_ || !copies_)
        return;
    for (int32_t i = 0; i < 2 * count_; ++i)
        copies_[i] = nullptr;
    auto* nameArray = static_cast<VmkitObject*>(mxNativeMethod_getArrayData(handles[0]));
    auto* valueArray = static_cast<VmkitObject*>(mxNativeMethod_getArrayData(handles[1]));
    // Copies go to native memory only, so the arrays stay where they are.
    for (int32_t i = 0; i < count_; ++i) {
        ParameterRecord& record = records_[i];
        record = ParameterRecord{u"", 0, u"", 0};
        if (nameArray[i]) {
            copies_[2 * i] = mxNativeMethod_copyString(nameArray[i]);
            if (!copies_[2 * i])
                return;
            record.name = copies_[2 * i]->chars;
            record.nameLength = copies_[2 * i]->count;
        }
        if (valueArray[i]) {
            copies_[2 * i + 1] = mxNativeMethod_copyString(valueArray[i]);
            if (!copies_[2 * i + 1])
                return;
            record.value = copies_[2 * i + 1]->chars;
            record.valueLength = copies_[2 * i + 1]->count;
        }
    }
    ok_ = true;
}

ParameterRecords::~ParameterRecords()
{
    if (copies_) {
        for (int32_t i = 0; i < 2 * count_; ++i)
            mxNativeMethod_freeString(copies_[i]);
        mxMemory_freePointer(copies_);
    }
    if (records_)
        mxMemory_freePointer(records_);
}

PinnedBytes::PinnedBytes(VmkitObject array) : array_(array)
{
    if (!array_)
        return;
    mxMemory_objectLock(array_);
    data_ = static_cast<const uint8_t*>(mxNativeMethod_getArrayData(array_));
    length_ = mxNativeMethod_getArrayLength(array_);
}

PinnedBytes::~PinnedBytes()
{
    if (array_)
        mxMemory_objectUnlock(array_);
}

VmkitObject NewBytes(const void* bytes, int32_t length)
{
    return mxNativeMethod_newByteArray(bytes, length);
}

int32_t CreatePlayer(int32_t key, const ZvMediaController* controller)
{
    const int32_t id = CallController<&ZvMediaController::create, 0>(controller);
    if (id != 0 && KmMediaAddPlayer(key, id, controller) != 0) {
        // A player the glue cannot list would outlive the VM.
        if (controller->destroy)
            controller->destroy(id);
        return 0;
    }
    return id;
}

void LockArrayNative()
{
    if (VmkitObject array = vmkitPopObject())
        mxMemory_objectLock(array);
}

void UnlockArrayNative()
{
    if (VmkitObject array = vmkitPopObject())
        mxMemory_objectUnlock(array);
}

}  // namespace media_natives
