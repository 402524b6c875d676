/*
 * Serves the Java classes for media types, profiles, buffers, streams and tone groups. Java
 * receives a controller record as an int word, and later natives resolve that word before they
 * call an entry in the record; the stream natives do the same with a stream controller table. A
 * missing record or table gives a fixed answer such as 0, -1 or null. The cached field IDs are
 * shared: releasing a stream reads those of both the buffer and the stream class, so both initIDs
 * natives must have run by then.
 */
#include "media_core_natives.h"

#include "media_native_util.h"
#include "mx_media.h"
#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "zv_media.h"

#include <vmkit/standin.h>

#include <cstdint>

using namespace media_natives;

namespace {

// Java field IDs, two from the buffer class and two from the stream class, each pair stored by the
// initIDs native of its class.
struct MediaFields {
    int bufferData;
    int bufferLockCount;
    int streamId;
    int streamControl;
};
// Releasing a buffer uses the first two IDs; releasing a stream uses all four, because it ends in
// ReleaseBuffer.
MediaFields g_mediaFields;

// Follows controller, tone extension and operations, and gives null when one of these links is
// missing, so that callers need a single test.
const ZvMediaToneOperations* ToneOperations(const ZvMediaController* controller)
{
    return controller && controller->toneExtension ? controller->toneExtension->operations : nullptr;
}

// ---- MediaType --------------------------------------------------------------------

void TypeInitialize()
{
    KmMediaInitialize();
}

// int getController(int type)
void TypeGetController()
{
    // The type is passed on as unsigned, so a Java -1 becomes 4294967295. The word returned is the
    // controller that other natives take as a parameter.
    vmkitReturnInt(Word(KmMediaGetHandler(static_cast<uint32_t>(vmkitPopInt()))));
}

// int detectType(byte[] data)
void TypeDetect()
{
    PinnedBytes data(vmkitPopObject());
    vmkitReturnInt(KmMediaDetectType(data.Data(), data.Length()));
}

// int hasToneExtension(int controller)
void TypeHasToneExtension()
{
    // Answers 1 only if the extension also has its operations table, which is what the stream
    // queries and clearMaster need.
    vmkitReturnInt(ToneOperations(ControllerAt(vmkitPopInt())) ? 1 : 0);
}

// int isStreamType(int type): no type of this system is a stream type.
void TypeIsStreamType()
{
    vmkitPopInt();
    vmkitReturnInt(0);
}

// String getMIMEType(int controller)
void TypeGetMimeType()
{
    const ZvMediaController* controller = ControllerAt(vmkitPopInt());
    const WCHAR* mime = nullptr;
    // The text comes back through mime and its length as the result. The call is a statement of
    // its own so that mime is set before PointerText reads it; within one argument list the order
    // would be open.
    const int32_t length = CallController<&ZvMediaController::getMIMEType>(controller, &mime);
    vmkitReturnObject(PointerText(mime, length));
}

// int[] getTypeIds()
void TypeGetIds()
{
    int32_t count = 0;
    const ZvMediaController* const* handlers = KmMediaGetHandlers(&count);
    // The array is made without source values and then filled from the type IDs of the handlers.
    // If it can't be made, the test of ids in the loop skips the filling and Java gets null.
    VmkitObject ids = mxNativeMethod_newIntArray(nullptr, count);
    for (int32_t i = 0; ids && i < count; ++i)
        mxNativeMethod_setArrayElement(ids, i, static_cast<int32_t>(handlers[i]->typeId));
    vmkitReturnObject(ids);
}

void TypeClassInit()
{
    mxNativeMethod_getFieldIdByClassName("controllerID", "I", kMediaTypeClass);
}

// ---- MediaProfile -----------------------------------------------------------------

void ProfileGet()
{
    vmkitReturnInt(ZvMediaTypeGetProfile(static_cast<uint32_t>(vmkitPopInt())));
}

// ---- MediaBuffer ------------------------------------------------------------------

void BufferClassInit()
{
    mxNativeMethod_getFieldIdByClassName("mediaType", "I", kMediaBufferClass);
    mxNativeMethod_getFieldIdByClassName("extraDataID", "I", kMediaBufferClass);
    // These two IDs are what ReleaseBuffer reads.
    g_mediaFields.bufferData = mxNativeMethod_getFieldIdByClassName("data", "[B", kMediaBufferClass);
    g_mediaFields.bufferLockCount = mxNativeMethod_getFieldIdByClassName("lockCount", "I", kMediaBufferClass);
    // Brings the media layer up for the buffer checks even if MediaType's initialize hasn't been
    // called.
    KmMediaInitialize();
}

// Unpins the buffer's array when the Java side holds it pinned.
void ReleaseBuffer(VmkitObject buffer)
{
    // A lock count of 0 or less means that Java holds no pin, so there is nothing to undo.
    if (mxNativeMethod_getIntField(g_mediaFields.bufferLockCount, buffer) <= 0)
        return;
    // The field holds an object reference, read here as a 32-bit word. Going through uint32_t
    // prevents sign extension where pointers have 64 bits: 0x80001000 keeps its value instead of
    // becoming 0xFFFFFFFF80001000. A null array is skipped.
    const auto word = static_cast<uint32_t>(mxNativeMethod_getIntField(g_mediaFields.bufferData, buffer));
    if (auto data = reinterpret_cast<VmkitObject>(static_cast<uintptr_t>(word)))
        mxMemory_objectUnlock(data);
}

void BufferRelease()
{
    ReleaseBuffer(vmkitPopObject());
}

// int checkOpen(int controller, byte[] data)
void BufferCheckOpen()
{
    // The array is the last parameter and so is popped first; it stays in scope until checkOpen
    // has returned.
    PinnedBytes data(vmkitPopObject());
    const ZvMediaController* controller = ControllerAt(vmkitPopInt());
    vmkitReturnInt(CallController<&ZvMediaController::checkOpen, 0>(controller, data.Data(), data.Length()));
}

// int checkVerify(int controller, int handle, int[] inout)
void BufferCheckVerify()
{
    VmkitObject inout = vmkitPopObject();
    const int32_t handle = vmkitPopInt();
    const ZvMediaController* controller = ControllerAt(vmkitPopInt());
    // The array needs at least one element because index 0 is read and written below. A null or
    // empty one gives -1 without a call.
    if (!controller || !controller->checkVerify || !inout || mxNativeMethod_getArrayLength(inout) < 1) {
        vmkitReturnInt(-1);
        return;
    }
    // The operation takes the handle; the array's word goes in and comes
    // back unchanged unless the operation answers through it.
    const int32_t word = mxNativeMethod_getArrayElement(inout, 0);
    const int32_t result = controller->checkVerify(handle);
    mxNativeMethod_setArrayElement(inout, 0, word);
    vmkitReturnInt(result);
}

// int checkInfo(int controller, int handle, int[] out)
void BufferCheckInfo()
{
    VmkitObject out = vmkitPopObject();
    const int32_t handle = vmkitPopInt();
    const ZvMediaController* controller = ControllerAt(vmkitPopInt());
    int32_t a = 0;
    int32_t b = 0;
    // A missing controller, a missing entry and a failed call all give -1, and the array isn't
    // touched.
    if (!controller || !controller->checkGetInfo || controller->checkGetInfo(handle, &a, &b) != ZV_MEDIA_OK) {
        vmkitReturnInt(-1);
        return;
    }
    // The array is optional: if it is null or has fewer than two elements, a and b are dropped and
    // the answer is still 0.
    if (out && mxNativeMethod_getArrayLength(out) >= 2) {
        mxNativeMethod_setArrayElement(out, 0, a);
        mxNativeMethod_setArrayElement(out, 1, b);
    }
    vmkitReturnInt(0);
}

// int hasMetaData(int controller)
void BufferHasMetaData()
{
    // Tests the same entry that the metadata controller's getTable returns, so 1 here means that
    // class will get a sub-table.
    vmkitReturnInt(OptionalEntry(ControllerAt(vmkitPopInt()), ZV_MEDIA_OPT_METADATA) ? 1 : 0);
}

// ---- MediaStream ------------------------------------------------------------------

// A stream controller table: operation 1 opens by name, 3 and 4 answer
// names, 5 closes.
using StreamOpen = int32_t (*)(const WCHAR* name, int32_t length);
using StreamText = int32_t (*)(int32_t id, WCHAR* buffer, int32_t capacity);
using StreamClose = int32_t (*)(int32_t id);

void StreamClassInit()
{
    g_mediaFields.streamId = mxNativeMethod_getFieldIdByClassName("streamID", "I", kMediaStreamClass);
    g_mediaFields.streamControl = mxNativeMethod_getFieldIdByClassName("streamControlID", "I", kMediaStreamClass);
    mxNativeMethod_getFieldIdByClassName("data", "[B", kMediaBufferClass);
}

// Closes the stream first and unpins its array last, so a pinned array stays pinned while the
// close operation runs. A null control word skips the close but not the unpinning. ReleaseBuffer
// applies the buffer class's field IDs to this object, so a stream must carry the buffer's fields.
void StreamRelease()
{
    VmkitObject stream = vmkitPopObject();
    if (const void* table = Table<void>(mxNativeMethod_getIntField(g_mediaFields.streamControl, stream)))
        Operation<StreamClose>(table, 5)(mxNativeMethod_getIntField(g_mediaFields.streamId, stream));
    ReleaseBuffer(stream);
}

// int open(int streamController, String name)
void StreamOpenNative()
{
    VmkitObject name = vmkitPopObject();
    const void* table = Table<void>(vmkitPopInt());
    if (!table) {
        vmkitReturnInt(0);
        return;
    }
    mxNativeString* copy = mxNativeMethod_copyString(name);
    // No copy for a non-null name is treated as running out of memory and throws; a null name just
    // gives 0, the same answer as a missing table.
    if (!copy) {
        if (name)
            mxNativeMethod_throwOutOfMemoryError();
        vmkitReturnInt(0);
        return;
    }
    // The name is lent for the call and freed right after it, so the operation can't keep the
    // pointer.
    const int32_t result = Operation<StreamOpen>(table, 1)(copy->chars, copy->count);
    mxNativeMethod_freeString(copy);
    vmkitReturnInt(result);
}

// int close(int streamController, int id)
void StreamCloseNative()
{
    // Runs the same close operation as StreamRelease, but on an id given by Java instead of one
    // read from the object's fields.
    const int32_t id = vmkitPopInt();
    const void* table = Table<void>(vmkitPopInt());
    vmkitReturnInt(table ? Operation<StreamClose>(table, 5)(id) : -1);
}

// int query(int controller, int id, int value)
void StreamQuery()
{
    // The tone operations come from a media controller record, not from a stream controller table
    // as in open and close. Without them the channel count is 0.
    const int32_t value = vmkitPopInt();
    const int32_t id = vmkitPopInt();
    const ZvMediaToneOperations* operations = ToneOperations(ControllerAt(vmkitPopInt()));
    vmkitReturnInt(operations ? operations->getChannelCount(id, value) : 0);
}

// int query2(int controller, int id)
void StreamQuery2()
{
    // Bound in Java as query2, yet it calls setMaster with the id and a fixed 0. Without tone
    // operations the answer is -1.
    const int32_t id = vmkitPopInt();
    const ZvMediaToneOperations* operations = ToneOperations(ControllerAt(vmkitPopInt()));
    vmkitReturnInt(operations ? operations->setMaster(id, 0) : -1);
}

// N selects the operation in the stream controller table: 3 serves getName and 4 serves
// getLongName. A missing table gives null.
template <int N>
void StreamName()
{
    const int32_t id = vmkitPopInt();
    const void* table = Table<void>(vmkitPopInt());
    if (!table) {
        vmkitReturnObject(nullptr);
        return;
    }
    const StreamText text = Operation<StreamText>(table, N);
    vmkitReturnObject(TextResultOf([&](WCHAR* buffer, int32_t capacity) { return text(id, buffer, capacity); }));
}

void StreamGetCount()
{
    vmkitReturnInt(ZvMediaStreamGetCount());
}

// The word returned is the stream controller table that open, close and the name natives take as
// their first parameter.
void StreamGetController()
{
    vmkitReturnInt(Word(ZvMediaStreamGetController(vmkitPopInt())));
}

// ---- The tone group class ---------------------------------------------------------

// int clearMaster(int controller, int a, int b, int c)
void ToneGroupClearMaster()
{
    // The last parameter has to come off before b and a can be reached; its value plays no part in
    // the answer.
    vmkitPopInt();
    const int32_t b = vmkitPopInt();
    const int32_t a = vmkitPopInt();
    const ZvMediaController* controller = ControllerAt(vmkitPopInt());
    const ZvMediaToneOperations* operations = ToneOperations(controller);
    // b acts only as a gate: with a at 5, a b of 0 gives -1 without a call, while a b of 1 runs
    // clearMaster(5).
    vmkitReturnInt(controller && b != 0 && operations ? operations->clearMaster(a) : -1);
}

// Class and method name together identify a binding, so one function can serve two classes, as
// TypeHasToneExtension does for MediaType and the tone group. The template rows fix their
// operation at compile time.
const MxNativeEntry kNatives[] = {
    {kMediaTypeClass, "initIDs", nullptr, TypeClassInit},
    {kMediaTypeClass, "initialize", nullptr, TypeInitialize},
    {kMediaTypeClass, "getController", nullptr, TypeGetController},
    {kMediaTypeClass, "detectType", nullptr, TypeDetect},
    {kMediaTypeClass, "hasToneExtension", nullptr, TypeHasToneExtension},
    {kMediaTypeClass, "isStreamType", nullptr, TypeIsStreamType},
    {kMediaTypeClass, "getMIMEType", nullptr, TypeGetMimeType},
    {kMediaTypeClass, "getTypeIds", nullptr, TypeGetIds},
    {kMediaProfileClass, "getProfile", nullptr, ProfileGet},
    {kMediaBufferClass, "initIDs", nullptr, BufferClassInit},
    {kMediaBufferClass, "release", nullptr, BufferRelease},
    {kMediaBufferClass, "lock", nullptr, LockArrayNative},
    {kMediaBufferClass, "unlock", nullptr, UnlockArrayNative},
    {kMediaBufferClass, "checkOpen", nullptr, BufferCheckOpen},
    {kMediaBufferClass, "checkVerify", nullptr, BufferCheckVerify},
    {kMediaBufferClass, "checkInfo", nullptr, BufferCheckInfo},
    {kMediaBufferClass, "hasMetaData", nullptr, BufferHasMetaData},
    // getDuration(int controller, int handle): a check handle or a player id.
    {kMediaBufferClass, "getDuration", nullptr, TimeOperationNative<&ZvMediaController::getDuration>},
    {kMediaStreamClass, "initIDs", nullptr, StreamClassInit},
    {kMediaStreamClass, "release", nullptr, StreamRelease},
    {kMediaStreamClass, "open", nullptr, StreamOpenNative},
    {kMediaStreamClass, "close", nullptr, StreamCloseNative},
    {kMediaStreamClass, "query", nullptr, StreamQuery},
    {kMediaStreamClass, "query2", nullptr, StreamQuery2},
    {kMediaStreamClass, "getName", nullptr, StreamName<3>},
    {kMediaStreamClass, "getLongName", nullptr, StreamName<4>},
    {kMediaStreamClass, "getStreamCount", nullptr, StreamGetCount},
    {kMediaStreamClass, "getStreamController", nullptr, StreamGetController},
    {kMediaToneGroupClass, "hasToneExtension", nullptr, TypeHasToneExtension},
    {kMediaToneGroupClass, "clearMaster", nullptr, ToneGroupClearMaster},
};

}  // namespace

// Hands out the static table and its number of rows, taken from the array itself. count must not
// be null, and the caller must not free the result.
const MxNativeEntry* MediaCoreNatives_table(size_t* count)
{
    *count = sizeof kNatives / sizeof kNatives[0];
    return kNatives;
}
