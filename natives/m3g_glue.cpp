/*
 * Bridges Java peer objects of javax/microedition/m3g to the handles of a native M3G engine. A
 * Java call reaches a native through the Engine table at the end or through one of the shared call
 * helpers, which pop the arguments from the VM stack, turn peers into handles, run an engine
 * operation and turn a failure into a Java exception. Peers yield handles only through a table of
 * field ids that cacheFID fills, so that must run first. Finalizing a peer also prunes a Java-side
 * table of peers, reached through cached addresses of Engine's statics.
 */
#include "m3g_glue.h"

#include "km_service.h"
#include "mx_native_method.h"
#include "mx_sections.h"

#include <vmkit/standin.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr const char kEngineClass[] = "javax/microedition/m3g/Engine";
constexpr const char kPeerTableSignature[] = "[Ljavax/microedition/m3g/Object3D;";

// The value -1 marks a slot whose field id is not cached yet; SWV_GetHandle answers 0 for it.
MX_VMDATA(int32_t, g_m3gHandleFieldTable[M3G_HANDLE_FIELD_SLOTS]) = {-1, -1, -1, -1, -1};

// The statics of javax/microedition/m3g/Engine that peer finalization reads
// and writes.
enum EngineStatic : int32_t {
    ENGINE_STATIC_XOT = 0,
    ENGINE_STATIC_XOT_LENGTH = 1,
    ENGINE_STATIC_TMP_XOT = 2,
    ENGINE_STATIC_CLEAN_PEER_TABLE = 3,
    ENGINE_STATICS = 4,
};

// Their addresses, null until resolved. Kept as pointers: they point into the
// kit's class records (native memory, wider than a Java int on a 64-bit
// host); the kit's classes stay loaded for the run.
MX_VMBSS(void*, g_m3gEngineStatics[ENGINE_STATICS]);

// Valid only after ResolveEngineStatics has succeeded, since the address is null before that.
int32_t StaticInt(EngineStatic which)
{
    int32_t value = 0;
    std::memcpy(&value, g_m3gEngineStatics[which], sizeof value);
    return value;
}

VmkitObject StaticObject(EngineStatic which)
{
    VmkitObject value = nullptr;
    std::memcpy(&value, g_m3gEngineStatics[which], sizeof value);
    return value;
}

// Fills the address cache once, all or nothing. Returns false and leaves the cache untouched if
// one of the statics cannot be found, so a later call tries again.
bool ResolveEngineStatics(VmkitClass engine)
{
    // One entry can stand for the whole cache because the addresses are stored only after every
    // lookup has succeeded.
    if (g_m3gEngineStatics[ENGINE_STATIC_XOT])
        return true;
    struct Static {
        EngineStatic which;
        const char* name;
        const char* signature;
    };
    static const Static kStatics[ENGINE_STATICS] = {
        {ENGINE_STATIC_XOT, "XOT", kPeerTableSignature},
        {ENGINE_STATIC_XOT_LENGTH, "XOTlength", "I"},
        {ENGINE_STATIC_TMP_XOT, "tmpXOT", kPeerTableSignature},
        {ENGINE_STATIC_CLEAN_PEER_TABLE, "cleanPeerTable", "Z"},
    };
    void* addresses[ENGINE_STATICS] = {};
    for (int i = 0; i < ENGINE_STATICS; ++i) {
        addresses[i] = vmkitStaticFieldAddress(engine, kStatics[i].name, kStatics[i].signature);
        if (!addresses[i])
            return false;
    }
    for (int i = 0; i < ENGINE_STATICS; ++i)
        g_m3gEngineStatics[kStatics[i].which] = addresses[i];
    return true;
}

// The error class is the index into the table: 8 gives IndexOutOfBoundsException, 9 to 13 give
// IOException. Class 0 and values outside 1 to 16 give null, which means nothing to throw.
const char* ExceptionOfClass(int32_t errorClass)
{
    static const char* const kExceptions[17] = {
        nullptr,
        "java/lang/RuntimeException",
        "java/lang/OutOfMemoryError",
        "java/lang/ArithmeticException",
        "java/lang/RuntimeException",
        "java/lang/ArithmeticException",
        "java/lang/ArithmeticException",
        "java/lang/ArithmeticException",
        "java/lang/IndexOutOfBoundsException",
        "java/io/IOException",
        "java/io/IOException",
        "java/io/IOException",
        "java/io/IOException",
        "java/io/IOException",
        "java/lang/IllegalStateException",
        "java/lang/IllegalArgumentException",
        "java/lang/NullPointerException",
    };
    return errorClass >= 1 && errorClass <= 16 ? kExceptions[errorClass] : nullptr;
}

}  // namespace

int32_t* M3gHandleFieldTable()
{
    return g_m3gHandleFieldTable;
}

// Drops both caches together. Afterwards every handle reads as 0 until cacheFID runs again, and
// the statics are looked up anew at the next finalization.
void M3gHandleFields_reset()
{
    std::fill(g_m3gHandleFieldTable, g_m3gHandleFieldTable + M3G_HANDLE_FIELD_SLOTS, -1);
    std::fill(g_m3gEngineStatics, g_m3gEngineStatics + ENGINE_STATICS, nullptr);
}

// Returns 0 for a null peer, a slot out of range or a slot without a cached field id, so callers
// can pass a popped reference without checking it first.
M3gHandle SWV_GetHandle(VmkitObject peer, int32_t slot)
{
    if (!peer || slot < 0 || slot > M3G_SLOT_TRANSFORM || g_m3gHandleFieldTable[slot] == -1)
        return 0;
    return static_cast<M3gHandle>(mxNativeMethod_getIntField(g_m3gHandleFieldTable[slot], peer));
}

// Copies up to maxCount elements into a new native buffer; a negative maxCount means the whole
// array. The caller owns the buffer and gives it back with SWV_ReleaseArrayBytes. A null array
// counts as success with a null buffer, and count is then not written, so the caller must set it
// beforehand. A result of 0 means an OutOfMemoryError is pending.
int32_t SWV_GetArrayBytes(VmkitObject array, int32_t elementSize, int32_t maxCount, void** buffer, int32_t* count)
{
    *buffer = nullptr;
    if (!array)
        return 1;
    // The copy's memory may come from the Java heap, whose collection may
    // move the array: it is read from a handle slot after that.
    VmkitObject* held = vmkitStartHandles(1);
    *held = array;
    int32_t n = mxNativeMethod_getArrayLength(array);
    if (maxCount >= 0 && maxCount < n)
        n = maxCount;
    // Computed in 64 bits because the product can exceed an int: 600,000,000 elements of 4 bytes
    // make 2,400,000,000, which is over the limit below and takes the out-of-memory path.
    const int64_t bytes = int64_t(n) * elementSize;
    // An empty array still gets one byte, so a null copy means failure and nothing else.
    void* copy = bytes <= 0x7FFFFFFF ? KmMemAllocPointer(bytes > 0 ? static_cast<int>(bytes) : 1) : nullptr;
    if (!copy) {
        if (mxNativeMethod_throwExceptionWithMessage("java/lang/OutOfMemoryError", "SWV_GetArrayBytes") != 0)
            mxNativeMethod_fatal("Failed to throw out of memory error");
        return 0;
    }
    if (bytes > 0)
        std::memcpy(copy, mxNativeMethod_getArrayData(*held), static_cast<size_t>(bytes));
    *buffer = copy;
    *count = n;
    return 1;
}

// Copies engine output back into the Java array. elementSize must be the size of the array's own
// elements, because the clamp counts elements, not bytes.
void SWV_SetArrayBytes(VmkitObject array, int32_t count, const void* buffer, int32_t elementSize)
{
    if (!array || !buffer || count <= 0)
        return;
    // Never past the array, whatever count the engine reported.
    const int32_t length = mxNativeMethod_getArrayLength(array);
    const int32_t n = count < length ? count : length;
    std::memcpy(mxNativeMethod_getArrayData(array), buffer,
                static_cast<size_t>(n) * static_cast<size_t>(elementSize));
}

// Only frees the copy. Changes made in it reach the Java array only if SWV_SetArrayBytes was
// called before.
void SWV_ReleaseArrayBytes(VmkitObject, void* buffer)
{
    if (buffer)
        KmMemFreePointer(buffer);
}

void SWV_ThrowEngineError()
{
    SWV_ThrowByErrorClass(m3gEngine_getErrorClass());
}

// Leaves no exception pending when the class maps to none, so a caller must not take a return from
// here as proof that one was thrown.
void SWV_ThrowByErrorClass(int32_t errorClass)
{
    const char* exception = ExceptionOfClass(errorClass);
    if (exception && mxNativeMethod_throwExceptionWithMessage(exception, "") != 0)
        mxNativeMethod_fatal("Failed to throw exception");
}

// Pops the peer, releases its engine object, then removes from the table in XOT those peers whose
// engine object has a reference count of 1.
void SWV_FinalizePeer(int32_t slot)
{
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = vmkitPopObject();
    if (handles[0]) {
        const M3gHandle handle = SWV_GetHandle(handles[0], slot);
        if (handle != 0) {
            m3gObject_release(handle);
            // Clearing the field keeps a second finalization of the same peer from releasing the
            // handle twice.
            mxNativeMethod_setIntField(g_m3gHandleFieldTable[slot], handles[0], 0);
        }
    }
    VmkitClass engine = mxNativeMethod_findClass(kEngineClass);
    if (!engine || !ResolveEngineStatics(engine))
        return;
    *static_cast<uint8_t*>(g_m3gEngineStatics[ENGINE_STATIC_CLEAN_PEER_TABLE]) = 1;
    // While tmpXOT is set the table is left as it is; the cleanPeerTable flag has already been
    // raised by then.
    if (StaticObject(ENGINE_STATIC_TMP_XOT))
        return;
    VmkitObject table = StaticObject(ENGINE_STATIC_XOT);
    if (!table)
        return;
    const int32_t start = StaticInt(ENGINE_STATIC_XOT_LENGTH);
    // A length past the array is never walked beyond the array.
    const int32_t length = mxNativeMethod_getArrayLength(table);
    int32_t n = start < length ? start : length;
    auto* peers = static_cast<VmkitObject*>(mxNativeMethod_getArrayData(table));
    int32_t i = 0;
    // Removal moves the last live entry into the gap and keeps i in place, so the moved entry is
    // tested too. With counts 2, 1, 3, 1, the second entry is replaced by the fourth, which is
    // removed in turn and replaced by the third; two entries remain and n is 2. Null entries,
    // handles of 0 and unreadable counts are kept.
    while (i < n) {
        VmkitObject peer = peers[i];
        const M3gHandle handle = SWV_GetHandle(peer, M3G_SLOT_OBJECT3D);
        int32_t references = 0;
        if (handle != 0 && m3gObject_getRefCount(handle, &references) && references == 1) {
            --n;
            if (i < n)
                mxNativeMethod_setObjectArrayElement(table, i, peers[n]);
            mxNativeMethod_setObjectArrayElement(table, n, nullptr);
        } else {
            ++i;
        }
    }
    // Also true when nothing was removed but the stored length exceeded the array; the clamped
    // value is then written.
    if (n < start) {
        std::memcpy(g_m3gEngineStatics[ENGINE_STATIC_XOT_LENGTH], &n, sizeof n);
    }
}

// Reinterprets the bits without converting the number: 1.0f becomes 0x3F800000. SWV_BitsFloat is
// the inverse.
int32_t SWV_FloatBits(float value)
{
    int32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float SWV_BitsFloat(int32_t bits)
{
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The result of op is ignored; if it writes nothing, Java receives false.
void SWV_CallBoolGetter(int32_t (*op)(M3gHandle, int32_t*), int32_t slot)
{
    const M3gHandle self = SWV_GetHandle(vmkitPopObject(), slot);
    int32_t out = 0;
    op(self, &out);
    vmkitReturnInt(out != 0 ? 1 : 0);
}

void SWV_CallBoolSetter(int32_t (*op)(M3gHandle, int32_t), int32_t slot)
{
    // Arguments come off the stack last first, so the value must be popped before the peer. The
    // other setters depend on the same order.
    const int32_t value = vmkitPopInt() != 0 ? 1 : 0;
    op(SWV_GetHandle(vmkitPopObject(), slot), value);
}

void SWV_CallIntSetter(int32_t (*op)(M3gHandle, int32_t), int32_t slot)
{
    const int32_t value = vmkitPopInt();
    op(SWV_GetHandle(vmkitPopObject(), slot), value);
}

void SWV_CallIntSetterOrThrow(int32_t (*op)(M3gHandle, int32_t), int32_t slot)
{
    const int32_t value = vmkitPopInt();
    if (!op(SWV_GetHandle(vmkitPopObject(), slot), value))
        SWV_ThrowEngineError();
}

void SWV_CallFloatSetterOrThrow(int32_t (*op)(M3gHandle, float), int32_t slot)
{
    // A Java float arrives as its raw bits in an int stack slot.
    const float value = SWV_BitsFloat(vmkitPopInt());
    if (!op(SWV_GetHandle(vmkitPopObject(), slot), value))
        SWV_ThrowEngineError();
}

void SWV_CallObjectSetter(int32_t (*op)(M3gHandle, M3gHandle), int32_t argumentSlot, int32_t selfSlot)
{
    // The argument was pushed after the receiver, so it comes off first; swapping the two pops
    // would swap the roles of the handles.
    const M3gHandle argument = SWV_GetHandle(vmkitPopObject(), argumentSlot);
    op(SWV_GetHandle(vmkitPopObject(), selfSlot), argument);
}

void SWV_CallObjectSetterOrThrow(int32_t (*op)(M3gHandle, M3gHandle), int32_t argumentSlot, int32_t selfSlot)
{
    const M3gHandle argument = SWV_GetHandle(vmkitPopObject(), argumentSlot);
    if (!op(SWV_GetHandle(vmkitPopObject(), selfSlot), argument))
        SWV_ThrowEngineError();
}

void SWV_CallVoidOrThrow(int32_t (*op)(M3gHandle), int32_t selfSlot)
{
    if (!op(SWV_GetHandle(vmkitPopObject(), selfSlot)))
        SWV_ThrowEngineError();
}

void SWV_CallVoid(int32_t (*op)(M3gHandle), int32_t selfSlot)
{
    op(SWV_GetHandle(vmkitPopObject(), selfSlot));
}

void SWV_CallCreate(int32_t (*op)(M3gHandle*))
{
    M3gHandle handle = 0;
    if (!op(&handle))
        SWV_ThrowEngineError();
    vmkitReturnInt(static_cast<int32_t>(handle));
}

M3gHandle SWV_Object3D(VmkitObject peer)
{
    return SWV_GetHandle(peer, M3G_SLOT_OBJECT3D);
}

void SWV_FinalizeObject3D()
{
    SWV_FinalizePeer(M3G_SLOT_OBJECT3D);
}

// For creators that need arguments and so call the engine themselves. A failure returns 0 to Java
// along with the exception, whatever handle holds.
void SWV_ReturnCreated(int32_t made, M3gHandle handle)
{
    if (!made)
        SWV_ThrowEngineError();
    vmkitReturnInt(made ? static_cast<int32_t>(handle) : 0);
}

// ---- javax/microedition/m3g/Engine -------------------------------------------------------

namespace {

// Word picks one of the five ints the engine fills in, so one body serves five Java getters.
template <int Word>
void GetVersionField()
{
    int32_t words[5] = {};
    if (!m3gEngine_getVersion(words))
        SWV_ThrowEngineError();
    vmkitReturnInt(words[Word]);
}

// A handle of 0 is ignored, so releasing an empty peer raises nothing.
void ReleaseHandle()
{
    const M3gHandle handle = static_cast<M3gHandle>(vmkitPopInt());
    if (handle != 0 && !m3gObject_release(handle))
        SWV_ThrowEngineError();
}

void GetPeerClass()
{
    int32_t kind = M3G_KIND_OTHER;
    // An unknown handle reports M3G_KIND_OTHER instead of throwing; the value is set again in case
    // the failed call changed it.
    if (!m3gObject_getKind(static_cast<M3gHandle>(vmkitPopInt()), &kind))
        kind = M3G_KIND_OTHER;
    vmkitReturnInt(kind);
}

// The int argument is still popped, to keep the stack balanced.
void Noop()
{
    vmkitPopInt();
    vmkitReturnInt(0);
}

// (Class, int slot): the kit hands a class argument as its class record.
void CacheHandleFieldId()
{
    const int32_t slot = vmkitPopInt();
    auto klass = reinterpret_cast<VmkitClass>(static_cast<uintptr_t>(static_cast<uint32_t>(vmkitPopInt())));
    if (slot < 0 || slot > M3G_SLOT_TRANSFORM || !klass) {
        mxNativeMethod_throwException("java/lang/IllegalArgumentException");
        return;
    }
    // From here on SWV_GetHandle can read peers through this slot.
    g_m3gHandleFieldTable[slot] = mxNativeMethod_getFieldId("swerveHandle", "I", klass);
}

constexpr MxNativeEntry kEngineNatives[] = {
    {kEngineClass, "getVersionMajor", nullptr, GetVersionField<0>},
    {kEngineClass, "getVersionMinor", nullptr, GetVersionField<1>},
    {kEngineClass, "getRevisionMajor", nullptr, GetVersionField<2>},
    {kEngineClass, "getRevisionMinor", nullptr, GetVersionField<3>},
    {kEngineClass, "getBranchNumber", nullptr, GetVersionField<4>},
    {kEngineClass, "releaseHandle", nullptr, ReleaseHandle},
    {kEngineClass, "getPeerClass", nullptr, GetPeerClass},
    {kEngineClass, "noop", nullptr, Noop},
    {kEngineClass, "cacheFID", nullptr, CacheHandleFieldId},
};

}  // namespace

// The table has static storage, so the caller may keep the pointer and must not free it.
const MxNativeEntry* M3gEngineNatives_table(size_t* count)
{
    *count = sizeof kEngineNatives / sizeof kEngineNatives[0];
    return kEngineNatives;
}
