/*
 * Answers native calls of the media manager, capture and realtime MIDI classes by forwarding them
 * to the platform's controller records. A native pops its arguments last one first, resolves a
 * controller from a MediaType object or from a number, steps on to an optional sub-table and hands
 * one result back to the VM. Managed code holds numbers made by Word rather than pointers, so
 * getTable has to run before the record natives that take a table number. A controller or
 * sub-table that is absent ends as null, 0 or -1 instead of a call.
 */
#include "media_manager_natives.h"

#include "media_core_natives.h"
#include "media_native_util.h"
#include "mx_media.h"
#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "zv_media.h"

#include <vmkit/standin.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace media_natives;

namespace {

// The length passed on is a byte count, which equals the character count only for plain ASCII. The
// text must not be null, because strlen reads it.
VmkitObject Ascii(const char* text)
{
    return mxNativeMethod_newStringUtf8(text, static_cast<int>(std::strlen(text)));
}

// A null controller is accepted: OptionalEntry answers null for it, as it does for a controller
// without optional tables, so callers test only the final result. The cast is unchecked, so the
// entry index and the struct type must be changed together.
const ZvMediaRecordController* RecordOf(const ZvMediaController* controller)
{
    return static_cast<const ZvMediaRecordController*>(OptionalEntry(controller, ZV_MEDIA_OPT_RECORD));
}

const ZvMediaRecordingFormatController* FormatOf(const ZvMediaController* controller)
{
    return static_cast<const ZvMediaRecordingFormatController*>(
        OptionalEntry(controller, ZV_MEDIA_OPT_RECORDING_FORMAT));
}

// The snapshot sub-table: op0 counts the encodings, op1 (index, buffer,
// capacity) names one.
using SnapshotCount = int32_t (*)();
using SnapshotName = int32_t (*)(int32_t index, WCHAR* buffer, int32_t capacity);

// The controller record of a MediaType object ("controllerID").
const ZvMediaController* ControllerOfType(VmkitObject type)
{
    // A null type becomes a null controller, which the sub-table lookups turn into a null table.
    if (!type)
        return nullptr;
    // The field is looked up by the MediaType class name, not by the object's own class, so the
    // argument has to be a MediaType. What it holds is a controller number.
    const int field = mxNativeMethod_getFieldIdByClassName("controllerID", "I", kMediaTypeClass);
    return ControllerAt(mxNativeMethod_getIntField(field, type));
}

// The record must not be null; callers test it first. The index goes to the controller unchecked,
// and a negative answer from there becomes a null string in TextResult.
VmkitObject EncodingName(const ZvMediaRecordController* record, int32_t index)
{
    return TextResultOf(
        [&](WCHAR* buffer, int32_t capacity) { return record->getEncodingName(index, buffer, capacity); });
}

// Operation 1 is fetched by position and cast to SnapshotName, so that signature has to match the
// sub-table's. The snapshot pointer must not be null.
VmkitObject SnapshotEncodingName(const void* snapshot, int32_t index)
{
    const SnapshotName name = Operation<SnapshotName>(snapshot, 1);
    return TextResultOf([&](WCHAR* buffer, int32_t capacity) { return name(index, buffer, capacity); });
}

// ---- MediaManager -----------------------------------------------------------------

constexpr const char* kProtocols[] = {"http", "https", "resource", "file"};
// Has to equal the number of entries in kProtocols: a larger value would let ManagerProtocol read
// past the array, a smaller one would hide the last names.
constexpr int32_t kProtocolCount = 4;

void ManagerProtocolCount()
{
    vmkitReturnInt(kProtocolCount);
}

// String getProtocol(int index): null outside the table.
void ManagerProtocol()
{
    const int32_t index = vmkitPopInt();
    // Both bounds are tested before the array is read, since the index comes from managed code: 2
    // gives "resource", while -1 and 4 give null.
    vmkitReturnObject(index >= 0 && index < kProtocolCount ? Ascii(kProtocols[index]) : nullptr);
}

// int getEncodingCount(MediaType type)
void ManagerEncodingCount()
{
    // Null passes along the whole chain, so a null type, an unknown controller and one that cannot
    // record all count 0 encodings.
    const ZvMediaRecordController* record = RecordOf(ControllerOfType(vmkitPopObject()));
    vmkitReturnInt(record ? record->getEncodingCount() : 0);
}

// String getEncoding(MediaType type, int index)
void ManagerEncoding()
{
    // The index is the last argument and so comes off the stack before the type; swapping the two
    // pops would mix them up.
    const int32_t index = vmkitPopInt();
    const ZvMediaRecordController* record = RecordOf(ControllerOfType(vmkitPopObject()));
    vmkitReturnObject(record ? EncodingName(record, index) : nullptr);
}

void ManagerSnapshotCount()
{
    const void* snapshot = OptionalEntry(ControllerOfType(vmkitPopObject()), ZV_MEDIA_OPT_SNAPSHOT);
    // Operation yields the function at position 0, and the second pair of parentheses calls it.
    vmkitReturnInt(snapshot ? Operation<SnapshotCount>(snapshot, 0)() : 0);
}

void ManagerSnapshotEncoding()
{
    const int32_t index = vmkitPopInt();
    const void* snapshot = OptionalEntry(ControllerOfType(vmkitPopObject()), ZV_MEDIA_OPT_SNAPSHOT);
    vmkitReturnObject(snapshot ? SnapshotEncodingName(snapshot, index) : nullptr);
}

// Shared by the MediaManager native, which starts from a MediaType, and the MediaInputDevice
// native, which starts from a controller number. Accepts null so that neither has to test for a
// recording format table.
VmkitObject ContentType(const ZvMediaRecordingFormatController* format)
{
    if (!format)
        return nullptr;
    return TextResultOf([&](WCHAR* buffer, int32_t capacity) { return format->getContentType(buffer, capacity); });
}

// String getContentType(MediaType type)
void ManagerContentType()
{
    vmkitReturnObject(ContentType(FormatOf(ControllerOfType(vmkitPopObject()))));
}

// Pops nothing, so it fits only natives that receive no arguments. It serves several count
// natives, whose lists are thereby empty.
void ReturnZero()
{
    vmkitReturnInt(0);
}

void ReturnOne()
{
    vmkitReturnInt(1);
}

void ReturnEmptyText()
{
    vmkitReturnObject(mxNativeMethod_newString(u"", 0));
}

// ---- MediaInputDevice -------------------------------------------------------------

// int setDefaults(int controller, String[] names, String[] values)
void InputSetDefaults()
{
    VmkitObject values = vmkitPopObject();
    VmkitObject names = vmkitPopObject();
    const ZvMediaRecordingFormatController* format = FormatOf(ControllerAt(vmkitPopInt()));
    // Pairs names with values up to the shorter array: 3 names and 2 values make 2 records. The
    // object must outlive the setDefaults call, because its destructor frees the strings the
    // records point to.
    ParameterRecords records(names, values);
    // Ok is false when an allocation or a string copy failed, and -1 is returned without calling
    // the controller. Empty or null arrays are Ok and reach setDefaults with a count of 0.
    vmkitReturnInt(format && records.Ok() ? format->setDefaults(records.Records(), records.Count()) : -1);
}

void InputLockFormat()
{
    const ZvMediaRecordingFormatController* format = FormatOf(ControllerAt(vmkitPopInt()));
    // -1 stands for a controller without a recording format table; otherwise the table's own
    // answer goes back unchanged.
    vmkitReturnInt(format ? format->lock() : -1);
}

void InputUnlockFormat()
{
    const ZvMediaRecordingFormatController* format = FormatOf(ControllerAt(vmkitPopInt()));
    vmkitReturnInt(format ? format->unlock() : -1);
}

void InputContentType()
{
    vmkitReturnObject(ContentType(FormatOf(ControllerAt(vmkitPopInt()))));
}

// String getDefaultEncoding(int controller): the first recording encoding,
// else the first snapshot encoding, else null.
void InputDefaultEncoding()
{
    const ZvMediaController* controller = ControllerAt(vmkitPopInt());
    const ZvMediaRecordController* record = RecordOf(controller);
    // The count is asked first, so name 0 is requested only when it exists. A record table with no
    // encodings falls through to the snapshot table.
    if (record && record->getEncodingCount() >= 1) {
        vmkitReturnObject(EncodingName(record, 0));
        return;
    }
    // No count is asked on this path: a negative answer from the naming operation already ends as
    // null.
    const void* snapshot = OptionalEntry(controller, ZV_MEDIA_OPT_SNAPSHOT);
    vmkitReturnObject(snapshot ? SnapshotEncodingName(snapshot, 0) : nullptr);
}

// int release(int controller, int id): the player's data goes, the player
// is unrealized again.
void InputControlRelease()
{
    const int32_t id = vmkitPopInt();
    const ZvMediaController* controller = ControllerAt(vmkitPopInt());
    vmkitReturnInt(CallController<&ZvMediaController::setData>(controller, id, nullptr, 0));
}

// ---- The record controller ----------------------------------------------------------

void RecordTable()
{
    // Word gives the same table the same number each time and gives 0 for a null table.
    vmkitReturnInt(Word(RecordOf(ControllerAt(vmkitPopInt()))));
}

// (int table, int id) natives over one operation of the record sub-table;
// -1 without a table.
template <int32_t (*ZvMediaRecordController::*Op)(int32_t)>
void RecordIdOperation()
{
    const int32_t id = vmkitPopInt();
    const auto* record = Table<ZvMediaRecordController>(vmkitPopInt());
    // Op names a field of the sub-table, so this reads the function pointer stored there and then
    // calls it with the id. Having Op as a template argument makes each instantiation a plain
    // function that fits the native table.
    vmkitReturnInt(record ? (record->*Op)(id) : -1);
}

template <int32_t (*ZvMediaRecordController::*Op)()>
void RecordQuery()
{
    // The operation takes no id, but the argument still has to come off the stack, because the
    // table number lies beneath it.
    vmkitPopInt();
    const auto* record = Table<ZvMediaRecordController>(vmkitPopInt());
    vmkitReturnInt(record ? (record->*Op)() : -1);
}

// op3 as a flag: 1 when it answers nonzero.
void RecordQuery3()
{
    vmkitPopInt();
    const auto* record = Table<ZvMediaRecordController>(vmkitPopInt());
    // A missing table gives 0 here, not the -1 of the neighbouring natives, so the result stays a
    // clean flag. An answer of -1 from the operation counts as nonzero and gives 1.
    vmkitReturnInt(record && record->query3() != 0 ? 1 : 0);
}

// int query6(int table, int a, int b)
void RecordQuery6()
{
    vmkitPopInt();
    vmkitPopInt();
    const auto* record = Table<ZvMediaRecordController>(vmkitPopInt());
    vmkitReturnInt(record ? record->query6() : -1);
}

// int setBuffer(int table, int id, byte[] data): the array stays pinned
// until the class's unlock native.
void RecordSetBuffer()
{
    VmkitObject data = vmkitPopObject();
    vmkitPopInt();
    const auto* record = Table<ZvMediaRecordController>(vmkitPopInt());
    // Tested before the pin, so a call that fails for want of a table leaves nothing for the
    // caller to unlock.
    if (!record) {
        vmkitReturnInt(-1);
        return;
    }
    // The pin is not undone in this function; the caller has to pair it with the unlock native on
    // the same array. A null array is skipped here and in that native alike.
    if (data)
        mxMemory_objectLock(data);
    vmkitReturnInt(record->query5());
}

// String setParameters(int table, int id, String[] names, String[] values)
void RecordSetParameters()
{
    VmkitObject values = vmkitPopObject();
    VmkitObject names = vmkitPopObject();
    const int32_t id = vmkitPopInt();
    const auto* record = Table<ZvMediaRecordController>(vmkitPopInt());
    ParameterRecords records(names, values);
    if (!record || !records.Ok()) {
        vmkitReturnObject(nullptr);
        return;
    }
    // The fill can run twice: a text longer than the first buffer of 128 characters, say 200,
    // makes TextResult ask again with room for 200. The operation is then repeated with the same
    // id and records, which remain valid until this function returns.
    vmkitReturnObject(TextResultOf([&](WCHAR* buffer, int32_t capacity) {
        return record->setParameters(id, records.Records(), records.Count(), buffer, capacity);
    }));
}

// byte[] getRecording(int table, int id, int index)
void RecordGetRecording()
{
    const int32_t index = vmkitPopInt();
    const int32_t id = vmkitPopInt();
    const auto* record = Table<ZvMediaRecordController>(vmkitPopInt());
    int32_t size = 0;
    // Without a table the read is skipped and the null pointer takes the same exit as a failed
    // read.
    uint8_t* bytes = record ? record->readRecording(id, index, &size) : nullptr;
    if (!bytes) {
        vmkitReturnObject(nullptr);
        return;
    }
    // A negative size gives a null array, yet control still reaches the free below.
    VmkitObject array = size >= 0 ? NewBytes(bytes, size) : nullptr;
    // The block returned by readRecording is owned here and must come from the malloc family. It
    // is released only after NewBytes has used it.
    std::free(bytes);
    vmkitReturnObject(array);
}

// ---- Realtime MIDI ------------------------------------------------------------------

// The platform's hook for a realtime MIDI device: none is offered here.
int32_t OpenRealtimeMidiDevice()
{
    return 0;
}

// Fills three slots of the record below that report a value in two words. Either pointer may be
// null and is then skipped.
int32_t TwoZeroWords(int32_t, int32_t* high, int32_t* low)
{
    if (high)
        *high = 0;
    if (low)
        *low = 0;
    return 0;
}

// The initialisers are positional, so their order must follow the fields of ZvMediaController
// exactly. The lambdas capture nothing, which lets them convert to the record's plain function
// pointers.
const ZvMediaController kRealtimeMidi = {
    1,
    [](const WCHAR** out) -> int32_t {
        if (!out)
            return -1;
        *out = u"audio/midi";
        // The length of "audio/midi" in characters, without the terminator; it has to change along
        // with the text.
        return 10;
    },
    [](const uint8_t*, int32_t) -> int32_t { return 1; },
    [](const uint8_t*, int32_t) -> int32_t { return ZV_MEDIA_CHECK_HANDLE; },
    [](int32_t) -> int32_t { return 0; },
    [](int32_t) -> int32_t { return 0; },
    TwoZeroWords,
    [] {
        OpenRealtimeMidiDevice();
        return 0;
    },
    [](int32_t) -> int32_t { return 0; },
    [](int32_t, const uint8_t*, int32_t) -> int32_t { return 0; },
    [](int32_t) -> int32_t { return 0; },
    [](int32_t, int32_t) -> int32_t { return 0; },
    [](int32_t) -> int32_t { return 0; },
    [](int32_t) -> int32_t { return 0; },
    [](int32_t) -> int32_t { return 0; },
    [](int32_t) -> int32_t { return 0; },
    [](int32_t) -> int32_t { return ZV_MEDIA_PREFETCHED; },
    TwoZeroWords,
    [](int32_t, int32_t, int32_t) -> int32_t { return 0; },
    TwoZeroWords,
    [](int32_t) -> int32_t { return 1; },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The record once the platform reported a device (never in this system).
const ZvMediaController* g_realtimeMidi;

void RealtimeRecord()
{
    // The hook is asked again on each call until it reports a device, after which the record is
    // kept. Since the hook answers 0 here, the pointer stays null and Word returns 0.
    if (!g_realtimeMidi && OpenRealtimeMidiDevice() != 0)
        g_realtimeMidi = &kRealtimeMidi;
    vmkitReturnInt(Word(g_realtimeMidi));
}

// int create(int controller): registered with the glue under key 1.
void RealtimeCreate()
{
    // CreatePlayer asks the controller for an id and lists it with the glue. If the listing fails,
    // the player is destroyed, where the controller has a destroy operation, and 0 is returned.
    vmkitReturnInt(CreatePlayer(1, ControllerAt(vmkitPopInt())));
}

// Drops the last argument and judges only the one before it: 0 gives -1, any other value gives 1.
void RealtimeCheck()
{
    vmkitPopInt();
    vmkitReturnInt(vmkitPopInt() == 0 ? -1 : 1);
}

// ---- Content types kept by the VM wrapper: none -----------------------------------

void ContentTypeCopy()
{
    // The argument is taken off the stack and dropped. Nothing is copied, in keeping with
    // getCount, which answers 0.
    vmkitPopObject();
}

// clang-format off
const MxNativeEntry kNatives[] = {
    {kMediaManagerClass, "getProtocolCount", nullptr, ManagerProtocolCount},
    {kMediaManagerClass, "getProtocol", nullptr, ManagerProtocol},
    {kMediaManagerClass, "getEncodingCount", nullptr, ManagerEncodingCount},
    {kMediaManagerClass, "getEncoding", nullptr, ManagerEncoding},
    {kMediaManagerClass, "getSnapshotEncodingCount", nullptr, ManagerSnapshotCount},
    {kMediaManagerClass, "getSnapshotEncoding", nullptr, ManagerSnapshotEncoding},
    {kMediaManagerClass, "getRecordContentType", nullptr, ManagerContentType},
    {kMediaManagerClass, "getServiceCount", nullptr, ReturnZero},

    {kDataSinkFactoryClass, "getSinkCount", nullptr, ReturnZero},
    {kDataSinkFactoryClass, "getDefaultLocator", nullptr, ReturnEmptyText},
    {kDataSinkFactoryClass, "getDefaultContentType", nullptr, ReturnEmptyText},

    {kMmapiOptionsClass, "isSupported", nullptr, ReturnOne},

    {kMediaInputDeviceClass, "isSupported", nullptr, ReturnOne},
    {kMediaInputDeviceClass, "setRecordingDefaults", nullptr, InputSetDefaults},
    {kMediaInputDeviceClass, "lockFormat", nullptr, InputLockFormat},
    {kMediaInputDeviceClass, "unlockFormat", nullptr, InputUnlockFormat},
    {kMediaInputDeviceClass, "getContentType", nullptr, InputContentType},
    {kMediaInputDeviceClass, "getDefaultEncoding", nullptr, InputDefaultEncoding},

    {kMediaInputDeviceControlClass, "release", nullptr, InputControlRelease},

    {kMediaRecordControllerClass, "getTable", nullptr, RecordTable},
    {kMediaRecordControllerClass, "getRecordingSize", nullptr, RecordIdOperation<&ZvMediaRecordController::getRecordingSize>},
    {kMediaRecordControllerClass, "query3", nullptr, RecordQuery3},
    {kMediaRecordControllerClass, "query4", nullptr, RecordQuery<&ZvMediaRecordController::query4>},
    {kMediaRecordControllerClass, "query7", nullptr, RecordIdOperation<&ZvMediaRecordController::query7>},
    {kMediaRecordControllerClass, "exists", nullptr, RecordIdOperation<&ZvMediaRecordController::exists>},
    {kMediaRecordControllerClass, "setStopFlag", nullptr, RecordIdOperation<&ZvMediaRecordController::setStopFlag>},
    {kMediaRecordControllerClass, "stopWhenReady", nullptr, RecordIdOperation<&ZvMediaRecordController::stopWhenReady>},
    {kMediaRecordControllerClass, "query14", nullptr, RecordQuery<&ZvMediaRecordController::query14>},
    {kMediaRecordControllerClass, "releaseCapture", nullptr, RecordIdOperation<&ZvMediaRecordController::releaseCapture>},
    {kMediaRecordControllerClass, "query6", nullptr, RecordQuery6},
    {kMediaRecordControllerClass, "setBuffer", nullptr, RecordSetBuffer},
    {kMediaRecordControllerClass, "unlock", nullptr, UnlockArrayNative},
    {kMediaRecordControllerClass, "setParameters", nullptr, RecordSetParameters},
    {kMediaRecordControllerClass, "getRecording", nullptr, RecordGetRecording},

    {kRealtimeMidiControlClass, "getRecord", nullptr, RealtimeRecord},
    {kRealtimeMidiControlClass, "create", nullptr, RealtimeCreate},
    {kRealtimeMidiControlClass, "check", nullptr, RealtimeCheck},
    // The record controller's positions 10 and 15: a controller record's
    // prefetch and deallocate.
    {kRealtimeMidiControlClass, "prefetch", nullptr, PlayerOperationNative<&ZvMediaController::prefetch>},
    {kRealtimeMidiControlClass, "deallocate", nullptr, PlayerOperationNative<&ZvMediaController::deallocate>},

    {kMediaContentTypesClass, "getCount", nullptr, ReturnZero},
    {kMediaContentTypesClass, "copy", nullptr, ContentTypeCopy},
};
// clang-format on

}  // namespace

// The count comes from the array itself, so a new entry needs no second change. The array is
// static, so the returned pointer stays valid and must not be freed; count must not be null.
const MxNativeEntry* MediaManagerNatives_table(size_t* count)
{
    *count = sizeof kNatives / sizeof kNatives[0];
    return kNatives;
}

// Hands out the record whether or not the hook reported a device, so unlike the getRecord native
// it does not depend on g_realtimeMidi and its result is not null.
const ZvMediaController* MediaRealtimeMidiRecord()
{
    return &kRealtimeMidi;
}
