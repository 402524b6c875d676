// Native methods: registration by class and method name, invocation with a
// native frame (parameters, pops, returns, handles), exceptions and the
// caller names.
#include "kit_state.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace kits::vmkit {

namespace {

constexpr size_t kMaxNatives = 4096;
// Equals the length of the slots arrays in SavedCall and NativeFrame. The copies in vmkitInvoke
// and RunCall rely on this limit alone, so it must change together with those arrays.
constexpr int32_t kMaxSlots = 32;
// Matches the natives array of the thread record, which RunCall indexes by depth.
constexpr int32_t kMaxNativeDepth = 4;
// Matches the handles array of the thread record.
constexpr int32_t kMaxHandles = 256;

// One key per registration: a native for any signature has no signature
// part, so it never meets one registered for a signature.
std::string NativeKey(std::string_view className, std::string_view method, const char* signature)
{
    // The NUL between the parts keeps the pairs "ab" + "c" and "a" + "bc" apart, since a C string
    // cannot contain one. The extra 2 in the reservation covers both separators.
    std::string key;
    key.reserve(className.size() + method.size() + (signature ? std::strlen(signature) : 0) + 2);
    key.append(className).append(1, '\0').append(method);
    if (signature)
        key.append(1, '\0').append(signature);
    return key;
}

// An exact signature wins over a registration made for any signature. A call that carries no
// signature can only meet the latter.
VmkitNativeFunction FindRegistered(const std::string& className, const std::string& method, const SavedCall& call)
{
    const KitState& s = State();
    if (call.hasSignature) {
        auto exact = s.natives.find(NativeKey(className, method, call.signature.c_str()));
        if (exact != s.natives.end())
            return exact->second;
    }
    auto any = s.natives.find(NativeKey(className, method, nullptr));
    return any != s.natives.end() ? any->second : nullptr;
}

// The native for the call: the registered ones of the class and then of its
// superclasses (an inherited native), then the wrapper's lookup slot.
VmkitNativeFunction FindNative(const SavedCall& call)
{
    if (VmkitNativeFunction f = FindRegistered(call.className, call.methodName, call))
        return f;
    // Each level tries both the exact and the any-signature key before going up, so an
    // any-signature native of a subclass hides an exact one of its superclass. The call's own
    // class was tried above, hence the names looked up here start at the first superclass.
    for (VmkitClassRecord* k = LoadClassNamed(call.className); k && k->super; k = k->super)
        if (VmkitNativeFunction f = FindRegistered(k->super->name, call.methodName, call))
            return f;
    const VmkitPortingSlots& slots = Slots();
    // The slot gets the class named in the call, not the superclass where the walk ended. A null
    // answer makes RunCall report an unsatisfied link.
    return slots.lookupNonRomMethod(call.className.c_str(), static_cast<int32_t>(call.className.size()),
                                    call.methodName.c_str(), static_cast<int32_t>(call.methodName.size()));
}

}  // namespace

VmkitThreadRecord* CurrentThread()
{
    return State().current;
}

NativeFrame* CurrentNative()
{
    VmkitThreadRecord* t = State().current;
    if (!t || t->nativeDepth == 0)
        vmkitFatal("kit native operation outside a running native");
    // Points into the thread record, so it stays usable while the native runs. Depth 1 means entry
    // 0.
    return &t->natives[t->nativeDepth - 1];
}

// Runs thread->saved on the thread. The call's strings live in the thread
// record, not on this frame, since the native may end the run.
int32_t RunCall(VmkitThreadRecord* thread, VmkitCallResult* result)
{
    KitState& s = State();
    SavedCall& call = thread->saved;
    // Looked up again on every run, so a blocked native that is rerun uses whatever is registered
    // at that time.
    VmkitNativeFunction function = FindNative(call);
    VmkitCallResult out{};
    out.kind = 'V';
    if (!function) {
        // Nothing is left to rerun, and a set flag would make the next vmkitInvoke on this thread
        // fatal.
        thread->hasSavedCall = false;
        vmkitLogPrintf("vmkit: no native %s.%s\n", call.className.c_str(), call.methodName.c_str());
        VmkitThreadRecord* previous = s.current;
        // vmkitThrowNew stores the exception on the current thread, so the target thread has to be
        // current while it is made.
        s.current = thread;
        vmkitThrowNew("java/lang/UnsatisfiedLinkError", nullptr);
        s.current = previous;
        out.status = VMKIT_CALL_NO_NATIVE;
        out.exception = thread->pendingException;
        thread->pendingException = nullptr;
        thread->lastResult = out;
        if (result)
            *result = out;
        return out.status;
    }
    if (thread->nativeDepth >= kMaxNativeDepth)
        vmkitFatal("natives nested too deeply");
    NativeFrame& frame = thread->natives[thread->nativeDepth];
    frame = NativeFrame{};
    std::memcpy(frame.slots, call.slots, sizeof(uintptr_t) * static_cast<size_t>(call.slotCount));
    frame.slotCount = call.slotCount;
    // Pops start behind the last parameter and move down: with three slots the first pop reads
    // slots[2]. They move only this frame's sp, so the saved call stays whole for a rerun.
    frame.sp = call.slotCount;
    frame.self = call.self;
    // Remembered so that all handles the native starts can be dropped at once when it returns.
    frame.handleBase = thread->handleTop;
    ++thread->nativeDepth;
    // Interned because the strings in the saved call are overwritten by the thread's next
    // vmkitInvoke, while frames hold bare pointers.
    thread->frames.push_back(Frame{Intern(call.className), Intern(call.methodName)});
    VmkitThreadRecord* previous = s.current;
    s.current = thread;
    s.slots.tempResourceReset();

    // The native takes no arguments and returns nothing: it reads its parameters and sets its
    // result through the frame that CurrentNative finds, so depth and current thread must be set
    // before this.
    function();

    s.slots.tempResourceReleaseAll();
    s.current = previous;
    // Removes whatever frame is last, so a native that calls vmkitPushFrame must call
    // vmkitPopFrame as often before it returns.
    thread->frames.pop_back();
    --thread->nativeDepth;
    // Handles obtained by this native are up for reuse from here on and must not be kept by it.
    thread->handleTop = frame.handleBase;

    out.kind = frame.kind;
    out.intValue = frame.intValue;
    out.longValue = frame.longValue;
    out.objectValue = frame.objectValue;
    // A blocked native has not finished: its call stays saved for vmkitRerunBlocked, which starts
    // it again from the beginning with the original parameters. The reentry data is kept for that
    // rerun, and lastResult still describes the previous finished call.
    if (frame.blocked) {
        thread->hasSavedCall = true;
        out.status = VMKIT_CALL_BLOCKED;
        if (result)
            *result = out;
        return out.status;
    }
    thread->hasSavedCall = false;
    thread->hasReentry = false;
    thread->reentrySize = 0;
    // A pending exception outranks a return value the native may have set. It moves from the
    // thread into the result, so the next call starts without it.
    if (thread->pendingException) {
        out.status = VMKIT_CALL_THREW;
        out.exception = thread->pendingException;
        thread->pendingException = nullptr;
    } else {
        out.status = VMKIT_CALL_RETURNED;
    }
    thread->lastResult = out;
    if (result)
        *result = out;
    return out.status;
}

}  // namespace kits::vmkit

using namespace kits::vmkit;

extern "C" {

int32_t vmkitRegisterNative(const char* className, const char* methodName, const char* signature,
                            VmkitNativeFunction function)
{
    // A null signature registers for any signature; an empty string is a signature of its own with
    // a different key. Returns -1 for missing names or function and for a full table.
    KitState& s = State();
    if (!className || !methodName || !function || !*className || !*methodName)
        return -1;
    std::string key = NativeKey(className, methodName, signature);
    // Replacing a known entry is tried before the size check, so it works even when the table is
    // full.
    auto known = s.natives.find(key);
    if (known != s.natives.end()) {
        known->second = function;
        return 0;
    }
    if (s.natives.size() >= kMaxNatives)
        return -1;
    s.natives.emplace(std::move(key), function);
    return 0;
}

void vmkitClearNatives(void)
{
    // ResetRun does not touch this table, so registrations outlast a run unless they are cleared
    // here.
    State().natives.clear();
}

int32_t vmkitInvoke(const VmkitCall* call, VmkitCallResult* result)
{
    VmkitThreadRecord* t = CurrentThread();
    if (!t)
        vmkitFatal("vmkitInvoke outside a Java thread");
    if (t->nativeDepth > 0)
        vmkitFatal("vmkitInvoke inside a running native");
    // The thread has room for one saved call, and storing a new one would lose the blocked call
    // that still has to be rerun.
    if (t->hasSavedCall)
        vmkitFatal("vmkitInvoke on a thread whose native is blocked");
    if (!call || !call->className || !call->methodName)
        vmkitFatal("vmkitInvoke without class or method name");
    if (call->slotCount < 0 || call->slotCount > kMaxSlots || (call->slotCount > 0 && !call->slots))
        vmkitFatal("vmkitInvoke: bad parameter slots");
    // Everything is copied into the thread record, so a later rerun does not depend on the
    // caller's strings or slot array.
    SavedCall& saved = t->saved;
    saved.className = call->className;
    saved.methodName = call->methodName;
    // Kept apart from the text, since a null signature and an empty one select different
    // registrations.
    saved.hasSignature = call->signature != nullptr;
    saved.signature = call->signature ? call->signature : "";
    saved.self = call->thisObject;
    saved.slotCount = call->slotCount;
    if (call->slotCount > 0)
        std::memcpy(saved.slots, call->slots, sizeof(uintptr_t) * static_cast<size_t>(call->slotCount));
    return RunCall(t, result);
}

void vmkitLastCallResult(VmkitCallResult* result)
{
    // Without a current thread the caller gets an empty result rather than an old one.
    VmkitThreadRecord* t = CurrentThread();
    if (!result)
        return;
    *result = t ? t->lastResult : VmkitCallResult{};
}

int32_t vmkitRerunBlocked(VmkitCallResult* result)
{
    VmkitThreadRecord* t = CurrentThread();
    if (!t || !t->hasSavedCall)
        vmkitFatal("vmkitRerunBlocked without a blocked native");
    // The thread is still waiting, so the native is not started and the saved call stays as it is.
    if (t->state == VMKIT_THREAD_BLOCKED) {
        if (result) {
            *result = VmkitCallResult{};
            result->status = VMKIT_CALL_BLOCKED;
            result->kind = 'V';
        }
        return VMKIT_CALL_BLOCKED;
    }
    return RunCall(t, result);
}

int32_t vmkitParamInt(int32_t index)
{
    // Index 0 is the receiver and parameters count from 1, so index 1 reads slots[0]. Reading by
    // index leaves the pop position alone. The index counts slots, so a long takes two.
    NativeFrame* f = CurrentNative();
    if (index == 0)
        return static_cast<int32_t>(reinterpret_cast<uintptr_t>(f->self));
    if (index < 1 || index > f->slotCount)
        vmkitFatal("vmkitParamInt: no such parameter");
    return static_cast<int32_t>(f->slots[index - 1]);
}

VmkitObject vmkitParamObject(int32_t index)
{
    NativeFrame* f = CurrentNative();
    if (index == 0)
        return f->self;
    if (index < 1 || index > f->slotCount)
        vmkitFatal("vmkitParamObject: no such parameter");
    return reinterpret_cast<VmkitObject>(f->slots[index - 1]);
}

int32_t vmkitPopInt(void)
{
    NativeFrame* f = CurrentNative();
    if (f->sp < 1)
        vmkitFatal("vmkitPopInt: operand stack underflow");
    return static_cast<int32_t>(f->slots[--f->sp]);
}

int64_t vmkitPopLong(void)
{
    NativeFrame* f = CurrentNative();
    if (f->sp < 2)
        vmkitFatal("vmkitPopLong: operand stack underflow");
    // The high word is on top. Popping 1 and then 5 gives 1 << 32 | 5 = 4294967301. The casts to
    // uint32_t keep a sign-extended low word from spilling into the high half.
    uint64_t high = static_cast<uint32_t>(f->slots[--f->sp]);
    uint64_t low = static_cast<uint32_t>(f->slots[--f->sp]);
    return static_cast<int64_t>(high << 32 | low);
}

VmkitObject vmkitPopObject(void)
{
    NativeFrame* f = CurrentNative();
    if (f->sp > 0)
        return reinterpret_cast<VmkitObject>(f->slots[--f->sp]);
    // The receiver lies below the parameters and can be popped once, after all slots are used up.
    // A native without a receiver underflows here instead.
    if (f->self && !f->selfPopped) {
        f->selfPopped = true;
        return f->self;
    }
    vmkitFatal("vmkitPopObject: operand stack underflow");
}

void vmkitReturnInt(int32_t value)
{
    // Only records the value; the native goes on running. If several return functions are called,
    // the last one decides the kind.
    NativeFrame* f = CurrentNative();
    f->kind = 'I';
    f->intValue = value;
}

void vmkitReturnLong(int64_t value)
{
    NativeFrame* f = CurrentNative();
    f->kind = 'J';
    f->longValue = value;
}

void vmkitReturnObject(VmkitObject value)
{
    NativeFrame* f = CurrentNative();
    f->kind = 'L';
    f->objectValue = value;
}

VmkitObject* vmkitStartHandles(int32_t count)
{
    // Called for its check alone: handles belong to a running native, since RunCall is what
    // releases them.
    CurrentNative();
    VmkitThreadRecord* t = CurrentThread();
    // Compared by subtraction so that a huge count cannot overflow a sum. With handleTop at 250, a
    // count of 6 fits and 7 is fatal.
    if (count < 0 || count > kMaxHandles - t->handleTop)
        vmkitFatal("vmkitStartHandles: too many handles");
    VmkitObject* first = t->handles + t->handleTop;
    // The area is reused by one native after another, so old references may still be in it.
    for (int32_t i = 0; i < count; ++i)
        first[i] = nullptr;
    t->handleTop += count;
    return first;
}

int32_t vmkitThrowNew(const char* className, const char* message)
{
    KitState& s = State();
    VmkitThreadRecord* t = CurrentThread();
    // Returns 0 only when an exception is now pending, and -1 when nothing was thrown.
    if (!t || !className || s.mode == RunMode::None)
        return -1;
    VmkitClassRecord* base = FindClass("java/lang/Throwable");
    VmkitClassRecord* k = LoadClassNamed(className);
    if (!k || !base || !IsSubclass(k, base)) {
        vmkitLogPrintf("vmkit: cannot throw %s: no such Throwable class\n", className);
        return -1;
    }
    VmkitObject exception = AllocateObject(k, k->instanceSize);
    if (!exception) {
        // With no room for a new object the prepared exception is thrown in its place, without the
        // message. It counts as a successful throw although the class differs from the one asked
        // for.
        if (!s.outOfMemory)
            return -1;
        t->pendingException = s.outOfMemory;
        return 0;
    }
    t->pendingException = exception;  // keeps it reachable while the message is made
    if (message) {
        VmkitObject text = vmkitNewStringUtf8(message);
        int32_t id = vmkitGetFieldId(base, "detailMessage", "Ljava/lang/String;");
        reinterpret_cast<VmkitObject*>(exception)[id + 1] = text;
    }
    return 0;
}

VmkitObject vmkitPendingException(void)
{
    VmkitThreadRecord* t = CurrentThread();
    return t ? t->pendingException : nullptr;
}

void vmkitClearPendingException(void)
{
    if (VmkitThreadRecord* t = CurrentThread())
        t->pendingException = nullptr;
}

void vmkitPushFrame(const char* className, const char* methodName)
{
    VmkitThreadRecord* t = CurrentThread();
    if (!t || !className || !methodName)
        vmkitFatal("vmkitPushFrame outside a Java thread");
    // Interned so that the frame does not depend on the caller's buffers.
    t->frames.push_back(Frame{Intern(className), Intern(methodName)});
}

void vmkitPopFrame(void)
{
    VmkitThreadRecord* t = CurrentThread();
    if (!t || t->frames.empty())
        vmkitFatal("vmkitPopFrame without a frame");
    t->frames.pop_back();
}

const char* vmkitGetCallerClassName(int32_t* length)
{
    VmkitThreadRecord* t = CurrentThread();
    const char* name = nullptr;
    // The last frame is the running native itself, pushed by RunCall, so its caller is one below:
    // with three frames, index 1. With fewer than two the name is null and the length 0.
    if (t && t->frames.size() >= 2)
        name = t->frames[t->frames.size() - 2].className;
    if (length)
        *length = name ? static_cast<int32_t>(std::strlen(name)) : 0;
    return name;
}

const char* vmkitGetCallerMethodName(int32_t frameIndex, const char* holderClass, int32_t* length)
{
    VmkitThreadRecord* t = CurrentThread();
    const char* name = nullptr;
    if (t && frameIndex >= 0 && static_cast<size_t>(frameIndex) < t->frames.size()) {
        // Index 0 is the innermost frame and 1 its caller. With three frames, index 2 reads
        // frames[0]. A holderClass that differs from the frame's class gives null, just like an
        // index out of range.
        const Frame& f = t->frames[t->frames.size() - 1 - static_cast<size_t>(frameIndex)];
        if (!holderClass || std::strcmp(holderClass, f.className) == 0)
            name = f.methodName;
    }
    if (length)
        *length = name ? static_cast<int32_t>(std::strlen(name)) : 0;
    return name;
}

}  // extern "C"
