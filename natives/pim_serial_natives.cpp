#include "pim_serial_natives.h"

#include "km_service.h"
#include "mx_native_method.h"
#include "pim_model.h"
#include "pim_native_util.h"
#include "zv_pim.h"

#include <vmkit/standin.h>

#include <cstdint>
#include <cstring>

namespace {

using pim_natives::Address;
using pim_natives::AddressOf;
using pim_natives::FreeSizedBuffer;
using pim_natives::NewSizedBuffer;
using pim_natives::SetResult;
using pim_natives::SizedBufferSize;

// A native copy of a String, freed with the holder; null for a null String
// or when memory is short.
class StringCopy {
public:
    explicit StringCopy(VmkitObject string) : copy_(mxNativeMethod_copyString(string)) {}
    ~StringCopy() { mxNativeMethod_freeString(copy_); }
    StringCopy(const StringCopy&) = delete;
    StringCopy& operator=(const StringCopy&) = delete;
    bool Ok() const { return copy_ != nullptr; }
    const WCHAR* Chars() const { return copy_->chars; }
    int32_t Length() const { return copy_->count; }

private:
    mxNativeString* copy_;
};

constexpr char kHandlerName[] = "com.moltra.micro.pim.SerialFormatHandler";

void HandlerClass()
{
    vmkitReturnObject(mxNativeMethod_newStringUtf8(kHandlerName, static_cast<int>(sizeof kHandlerName - 1)));
}

// int importStart(String encoding)
void ImportStart()
{
    StringCopy encoding(vmkitPopObject());
    vmkitReturnInt(encoding.Ok() ? ZvPIMSerialOpen(encoding.Chars(), encoding.Length()) : ZV_PIM_NO_MEMORY);
}

// int importItems(int context, int[] result): the item list; result[2] =
// status, result[3] = the number of items.
void ImportItems()
{
    VmkitObject result = vmkitPopObject();
    const int32_t context = vmkitPopInt();
    PimList* list = PimItemList_create();
    int32_t status = list ? ZvPIMSerialGetItems(context, list) : ZV_PIM_NO_MEMORY;
    SetResult(result, 2, status);
    if (status == ZV_PIM_OK)
        SetResult(result, 3, list->count);
    vmkitReturnInt(AddressOf(list));
}

// void itemOfList(int list, int index, int[] result): result[0] = item,
// result[1] = its list type; an index outside the list answers 0 and 0.
void ItemOfList()
{
    VmkitObject result = vmkitPopObject();
    const int32_t index = vmkitPopInt();
    const auto* list = Address<const PimList>(vmkitPopInt());
    const PimItem* item = list && index >= 0 && index < list->count ? static_cast<PimItem*>(list->entries[index])
                                                                    : nullptr;
    SetResult(result, 0, AddressOf(item));
    SetResult(result, 1, item ? item->listType : 0);
}

// int importEnd(int list): the items now belong to their Java items.
void ImportEnd()
{
    PimList_free(Address<PimList>(vmkitPopInt()));
    vmkitReturnInt(ZvPIMSerialClose());
}

// void export(int context, int item, String encoding, String format, int[]
// result): result[2] = status, result[3] = buffer, result[4] = its length.
void Export()
{
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = vmkitPopObject();
    StringCopy format(vmkitPopObject());
    StringCopy encoding(vmkitPopObject());
    auto* item = Address<PimItem>(vmkitPopInt());
    const int32_t context = vmkitPopInt();
    uint8_t* buffer = nullptr;
    int32_t length = 0;
    int32_t status = ZV_PIM_NO_MEMORY;
    if (encoding.Ok() && format.Ok())
        status = ZvPIMToSerialFormat(context, item, encoding.Chars(), encoding.Length(), format.Chars(),
                                     format.Length(), &buffer, &length);
    // Java holds the text until exportBytes copies it; the copy keeps its
    // size, so the copy-out cannot read past it.
    uint8_t* text = nullptr;
    if (status == ZV_PIM_OK) {
        text = NewSizedBuffer(length);
        if (text)
            std::memcpy(text, buffer, static_cast<size_t>(length));
        else
            status = ZV_PIM_NO_MEMORY;
    }
    KmMemFreePointer(buffer);
    if (status != ZV_PIM_OK)
        length = 0;
    SetResult(handles[0], 2, status);
    SetResult(handles[0], 3, AddressOf(text));
    SetResult(handles[0], 4, length);
}

// void exportBytes(int buffer, byte[] dest): copies dest's length of bytes,
// at most what the buffer holds, and frees the buffer.
void ExportBytes()
{
    VmkitObject dest = vmkitPopObject();
    auto* buffer = Address<uint8_t>(vmkitPopInt());
    if (buffer && dest) {
        int32_t count = mxNativeMethod_getArrayLength(dest);
        if (count > SizedBufferSize(buffer))
            count = SizedBufferSize(buffer);
        if (count > 0)
            std::memcpy(mxNativeMethod_getArrayData(dest), buffer, static_cast<size_t>(count));
    }
    FreeSizedBuffer(buffer);
}

void PutByte()
{
    vmkitReturnInt(ZvPIMSerialPutByte(static_cast<int8_t>(vmkitPopInt())));
}

// int putBytes(byte[] bytes): every byte as putByte gives it; the last
// status (0 for none).
void PutBytes()
{
    VmkitObject bytes = vmkitPopObject();
    const int32_t count = bytes ? mxNativeMethod_getArrayLength(bytes) : 0;
    const auto* data = count ? static_cast<const int8_t*>(mxNativeMethod_getArrayData(bytes)) : nullptr;
    int32_t status = ZV_PIM_OK;
    for (int32_t i = 0; i < count; ++i)
        status = ZvPIMSerialPutByte(data[i]);
    vmkitReturnInt(status);
}

const MxNativeEntry kNatives[] = {
    {kPimFactoryClass, "getSerialHandlerClass", nullptr, HandlerClass},
    {kPimFactoryClass, "importStart", nullptr, ImportStart},
    {kPimFactoryClass, "importItems", nullptr, ImportItems},
    {kPimFactoryClass, "itemOfList", nullptr, ItemOfList},
    {kPimFactoryClass, "importEnd", nullptr, ImportEnd},
    {kPimFactoryClass, "export", nullptr, Export},
    {kPimFactoryClass, "exportBytes", nullptr, ExportBytes},
    {kSerialFormatHandlerClass, "putByte", nullptr, PutByte},
    {kSerialFormatHandlerClass, "putBytes", nullptr, PutBytes},
};

}  // namespace

const MxNativeEntry* PimSerialNatives_table(size_t* count)
{
    *count = sizeof kNatives / sizeof kNatives[0];
    return kNatives;
}
