/*
 * Helpers the demo MIDlets share for driving the Java-side natives from C++. Native calls go
 * through one wrapper that traces a failure and hands the result on, or through a variant that
 * reduces it to an int. A suite entry is fetched in two stages: the whole JAR is read into memory
 * through the run's resource stream, then the entry is inflated from those bytes. For drawing,
 * StartGraphics has to run before NewScreenGraphics, and FreeGraphics ends what the latter began.
 */
#include "demo/demo_common.h"

#include "kams_jar.h"
#include "km_service.h"
#include "mx_env.h"
#include "mx_mem_stream.h"
#include "mx_native_method.h"
#include "utils/trace_log.h"
#include "zv_graphics.h"
#include "zv_video.h"

#include <cstring>

namespace demo {

namespace {

constexpr char kGraphics[] = "javax/microedition/lcdui/Graphics";
constexpr char kImage[] = "javax/microedition/lcdui/Image";
constexpr char kFont[] = "javax/microedition/lcdui/Font";

constexpr char kJarTag[] = "DemoJar";
// The largest suite JAR the MIDlets read into memory: far above any suite
// the device installs (a JAR alone may hold 2 MiB), far below what a run
// can hold beside its heap.
constexpr int kMaxSuiteJarBytes = 32 * 1024 * 1024;

// The name fills the first placeholder and the value the second; a format without %d leaves the
// value unused.
void TraceJarProblem(const char* format, const char* name, int value = 0)
{
    TraceLog_PrintfA(TRACE_ERROR, kJarTag, __LINE__, false, true, format, name, value);
}

// One entry of the JAR, or empty (traced).
std::vector<uint8_t> ReadJarEntry(const std::vector<uint8_t>& jar, const char* name)
{
    int status = 0;
    mxEnv* env = mxEnvInitializeWithHeapManager(KmMemAllocPointer, KmMemFreePointer, &status);
    if (!env) {
        TraceJarProblem("%s not read: no environment for the JAR reader (%d)", name, status);
        return {};
    }
    std::vector<uint8_t> entry;
    int error = 0;
    KamsHandle handle = KamsJarOpen(env, static_cast<int>(jar.size()), jar.data(), nullptr, &error);
    if (handle == KAMS_INVALID_HANDLE) {
        TraceJarProblem("%s not read: the suite's JAR does not open as an archive (%d)", name, error);
    } else {
        const int nameLength = static_cast<int>(std::strlen(name));
        const int size = KamsJarGetEntrySize(env, handle, name, nameLength);
        // A size of zero or less leaves the entry empty, so an entry of zero bytes is reported
        // like a missing one.
        if (size > 0) {
            entry.resize(static_cast<size_t>(size));
            // All or nothing: a short read drops the bytes, so a caller never gets part of an
            // entry.
            if (KamsJarReadEntry(env, handle, name, nameLength, entry.data(), size) != size)
                entry.clear();
        }
        if (entry.empty())
            TraceJarProblem("%s not read: the suite's JAR holds no such entry, or it cannot be inflated (%d)", name,
                            size);
        KamsJarClose(env, handle);
    }
    mxEnvFinalize(env);
    return entry;
}

// The running suite's JAR, read whole; empty when it cannot be (traced,
// naming the entry wanted).
std::vector<uint8_t> ReadSuiteJar(const char* wanted)
{
    // Through the run's own JAR stream, as the kit reads classes and a
    // MIDlet its resources: the porting layer holds an installed suite's JAR
    // open without sharing for the whole run, so a second open of the file
    // fails.
    void* stream = mxResource_open("/app.jar");
    if (!stream) {
        TraceJarProblem("%s not read: the run has no suite JAR", wanted);
        return {};
    }
    const int size = mxResource_getSize(stream);
    std::vector<uint8_t> jar;
    // Checked before the resize, because a negative size cast to size_t would ask for an enormous
    // buffer.
    if (size <= 0 || size > kMaxSuiteJarBytes) {
        TraceLog_PrintfA(TRACE_ERROR, kJarTag, __LINE__, false, true,
                         "%s not read: the suite's JAR has %d bytes, the MIDlets read one of 1 to %d", wanted, size,
                         kMaxSuiteJarBytes);
    } else if (mxResource_seek(stream, 0, 0) == 0) {
        jar.resize(static_cast<size_t>(size));
        int done = 0;
        // One read may bring less than was asked for: with 5000 bytes wanted and 4096 delivered,
        // the next round asks for 904 at offset 4096.
        while (done < size) {
            const int n = mxResource_read(stream, jar.data() + done, 1, size - done);
            if (n <= 0)
                break;
            done += n;
        }
        if (done != size) {
            TraceJarProblem("%s not read: the suite's JAR ended after %d bytes", wanted, done);
            jar.clear();
        }
    } else {
        TraceJarProblem("%s not read: the suite's JAR cannot be read from its start", wanted);
    }
    mxMemStream_close(stream);
    return jar;
}

}  // namespace

// Every status but VMKIT_CALL_RETURNED is traced as a failure, a blocked call included, so
// NextEvent, which expects to block, calls vmkit::CallNative itself.
VmkitCallResult Call(const char* tag, const char* klass, const char* method, std::initializer_list<Arg> args,
                     VmkitObject self, const char* signature)
{
    const VmkitCallResult result = vmkit::CallNative(klass, method, args, self, signature);
    if (result.status != VMKIT_CALL_RETURNED)
        TraceLog_PrintfA(TRACE_ERROR, tag, __LINE__, false, true, "%s.%s failed", klass, method);
    return result;
}

// A native that itself returns -1 cannot be told from one that did not return, except by the
// trace.
int32_t Int(const char* tag, const char* klass, const char* method, std::initializer_list<Arg> args,
            VmkitObject self, const char* signature)
{
    const VmkitCallResult result = Call(tag, klass, method, args, self, signature);
    return result.status == VMKIT_CALL_RETURNED ? result.intValue : -1;
}

// Returns VMKIT_STEP_DONE so that a step function can trace the reason and end in one return
// statement.
int Fail(const char* tag, const char* midlet, const char* reason)
{
    TraceLog_PrintfA(TRACE_ERROR, tag, __LINE__, false, true, "%s: failed: %s", midlet, reason);
    return VMKIT_STEP_DONE;
}

std::vector<uint8_t> ReadSuiteEntry(const char* name)
{
    // Nothing is cached: each call reads the whole JAR again and frees it on return.
    const std::vector<uint8_t> jar = ReadSuiteJar(name);
    return jar.empty() ? std::vector<uint8_t>() : ReadJarEntry(jar, name);
}

// Takes from the queue first and waits only when nothing was there; a wait that did not block
// leads back to the queue. On Waiting the caller should leave its step and call again later.
EventWait NextEvent(int32_t waitId, VmkitObject buffer)
{
    constexpr char kEventThread[] = "com/moltra/micro/event/AbstractEventThread";
    for (;;) {
        const VmkitCallResult taken = vmkit::CallNative(kEventThread, "getNextEvent", {waitId, buffer});
        if (taken.status != VMKIT_CALL_RETURNED)
            return EventWait::Failed;
        if (taken.intValue >= 3)
            return EventWait::Event;
        if (vmkit::CallNative(kEventThread, "waitNextEvent", {waitId}).status == VMKIT_CALL_BLOCKED)
            return EventWait::Waiting;
    }
}

// On false, width and height are left untouched.
bool ScreenSize(int32_t* width, int32_t* height)
{
    ZvVideoProperty video{};
    ZvGetVideoProperty(&video);
    if (!IsHandle(video.screenSurface))
        return false;
    *width = ZvSurfaceGetWidth(video.screenSurface);
    *height = ZvSurfaceGetHeight(video.screenSurface);
    return true;
}

void StartGraphics(const char* tag)
{
    // Graphics resolves Image's fields with its own (drawImage reads them):
    // without the class no Graphics native takes effect and finalize frees
    // no context.
    for (const char* klass : {kGraphics, kImage, kFont})
        vmkitLoadClass(klass);
    Call(tag, kGraphics, "initFieldIds", {});
    Call(tag, kFont, "initFieldIds", {});
}

VmkitObject NewScreenGraphics(const char* tag, VmkitObject* slot, int32_t width, int32_t height)
{
    // The object is stored in the caller's slot before any further native runs, so a slot in a
    // registered root block keeps it reachable during the calls below.
    VmkitObject g = *slot = vmkitNewObject(vmkitLoadClass(kGraphics));
    // A failed allocation becomes -1 and leaves by the same exit as a failed createContext.
    const int32_t context = g ? Int(tag, kGraphics, "createContext", {0}) : -1;
    if (!IsHandle(context))
        return nullptr;
    mxNativeMethod_setFieldByName(g, "_nId", "I", context);
    mxNativeMethod_setFieldByName(g, "WIDTH", "I", width);
    mxNativeMethod_setFieldByName(g, "HEIGHT", "I", height);
    // The font lookup is an argument, so it runs before reset does.
    Call(tag, kGraphics, "reset", {width, height, Int(tag, kFont, "getNativeFontBySpecifier", {0})}, g);
    return g;
}

// Runs finalize by hand, so it must come while the object is still rooted, as DrawScreen does
// before it unregisters its roots.
void FreeGraphics(const char* tag, VmkitObject graphics)
{
    Call(tag, kGraphics, "finalize", {}, graphics);
}

}  // namespace demo
