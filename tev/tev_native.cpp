/*
 * Holds the shared bodies of the toolkit's Java natives. The field id stored at toolkit start lets
 * them read the component handle from a receiver; they then run the given operation and return its
 * result or throw. Objects popped from the stack are put in a handle frame before anything may
 * allocate, because a collection could otherwise reclaim or move them. Strings are passed on as
 * native copies that live only for the duration of the operation.
 */
#include "tev_native.h"

#include "mx_native_memory.h"
#include "mx_sections.h"
#include "utils/thread_check.h"

namespace {

// The one-word block of the "tevHandle" field id, made by the toolkit's
// start native.
MX_VMBSS(int32_t*, g_handleFieldId);

constexpr char kOutOfMemory[] = "java/lang/OutOfMemoryError";

}  // namespace

void TevNative_setHandleFieldId(int32_t fieldId)
{
    if (!g_handleFieldId) {
        // The block is allocated on the first call and reused later. If that allocation fails the
        // id stays unresolved, and the first attempt to read a handle ends in the fatal error.
        g_handleFieldId = static_cast<int32_t*>(mxMemory_allocPointer(sizeof(int32_t)));
        if (!g_handleFieldId)
            return;
    }
    *g_handleFieldId = fieldId;
}

int32_t TevNative_handleFieldId()
{
    // Relies on real field ids not being negative, as -1 stands for unresolved.
    return g_handleFieldId ? *g_handleFieldId : -1;
}

TevHandle TevNative_handleOf(VmkitObject object)
{
    THREAD_CHECK_VM_EXECUTION();
    int32_t fieldId = TevNative_handleFieldId();
    if (fieldId < 0)
        mxNativeMethod_fatal("TevComponent.tevHandle is not resolved: the toolkit has not started");
    return static_cast<TevHandle>(mxNativeMethod_getIntField(fieldId, object));
}

TevHandle TevNative_popThisHandle()
{
    VmkitObject self = vmkitPopObject();
    // The toolkit may allocate from the Java heap: the frame keeps `this`
    // alive meanwhile.
    vmkitStartHandles(1)[0] = self;
    return TevNative_handleOf(self);
}

void TevNative_getInt(int32_t (*operation)(TevHandle handle))
{
    TevHandle handle = TevNative_popThisHandle();
    vmkitReturnInt(operation(handle));
}

void TevNative_setInt(void (*operation)(TevHandle handle, int32_t value))
{
    int32_t value = vmkitPopInt();
    TevHandle handle = TevNative_popThisHandle();
    operation(handle, value);
}

bool TevNative_copyChars(VmkitObject string, TevNativeChars* chars)
{
    *chars = {nullptr, nullptr, 0};
    // A null string counts as success, so the operation still runs and receives a null pointer
    // with count 0.
    if (!string)
        return true;
    chars->copy = mxNativeMethod_copyString(string);
    if (!chars->copy) {
        mxNativeMethod_throwException(kOutOfMemory);
        return false;
    }
    // The characters point into the copy, so they are valid only until TevNative_releaseChars.
    chars->chars = reinterpret_cast<const uint16_t*>(mxNativeMethod_getStringChars(chars->copy));
    chars->count = chars->copy->count;
    return true;
}

void TevNative_releaseChars(TevNativeChars* chars)
{
    mxNativeMethod_freeString(chars->copy);
    *chars = {nullptr, nullptr, 0};
}

namespace {

// Keeps this and the String reachable while the operation gets the copied
// characters; a negative result throws java/lang/OutOfMemoryError.
template <typename Operation>
void ApplyChars(VmkitObject self, VmkitObject string, Operation operation)
{
    // One frame with two slots is opened for both objects, which is why the callers pop the
    // receiver themselves and do not use TevNative_popThisHandle.
    VmkitObject* frame = vmkitStartHandles(2);
    frame[0] = self;
    frame[1] = string;
    TevHandle handle = TevNative_handleOf(self);
    TevNativeChars chars;
    // The exception is already pending here and there is no copy to release.
    if (!TevNative_copyChars(string, &chars))
        return;
    int32_t result = operation(handle, chars);
    // Freed whatever the result was, and before the throw. An operation that wants to keep the
    // text must make its own copy.
    TevNative_releaseChars(&chars);
    if (result < 0)
        mxNativeMethod_throwException(kOutOfMemory);
}

}  // namespace

void TevNative_setString(int32_t (*operation)(TevHandle handle, const uint16_t* chars, int32_t count))
{
    // The String is the last argument and so comes off the stack before the receiver.
    VmkitObject string = vmkitPopObject();
    VmkitObject self = vmkitPopObject();
    ApplyChars(self, string, [operation](TevHandle handle, const TevNativeChars& chars) {
        return operation(handle, chars.chars, chars.count);
    });
}

void TevNative_applyString(VmkitObject self, VmkitObject string, int32_t value,
                           int32_t (*operation)(TevHandle handle, int32_t value, const uint16_t* chars,
                                                int32_t count))
{
    ApplyChars(self, string, [operation, value](TevHandle handle, const TevNativeChars& chars) {
        return operation(handle, value, chars.chars, chars.count);
    });
}

void TevNative_create(TevHandle (*create)(int32_t style))
{
    TevHandle handle = create(vmkitPopInt());
    // Throwing only marks the exception as pending; control continues and -1 is still handed back
    // as the int result.
    if (handle == TEV_NO_HANDLE)
        mxNativeMethod_throwException("java/lang/OutOfMemoryError");
    vmkitReturnInt(static_cast<int32_t>(handle));
}

void TevNative_destroy(void (*destroy)(TevHandle handle))
{
    destroy(static_cast<TevHandle>(vmkitPopInt()));
}

void TevNative_finalize(void (*destroy)(TevHandle handle))
{
    TevHandle handle = TevNative_popThisHandle();
    // TEV_NO_HANDLE means the receiver holds no component, for example after a failed create, so
    // there is nothing to destroy.
    if (handle != TEV_NO_HANDLE)
        destroy(handle);
}
