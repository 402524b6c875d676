/*
 * Starts, runs and ends one VM run inside a heap area lent by the caller. mxVmStartMIDP resets the
 * per-run state, lays the class name and options at the front of the heap and hands the rest to
 * kvm_main, which builds the class path, splits the heap and starts the kit. Exits and fatal
 * conditions leave by longjmp to the innermost start frame, so the cleanup in kvm_main follows
 * those endings too. The shared state sits in g_mxVm and g_mxStart, which each start clears first;
 * the program's native registrations are kept apart and outlive it.
 */
#include "mx_vm_start.h"

#include "mx_app_lifecycle.h"
#include "mx_callbacks.h"
#include "mx_conn_event.h"
#include "mx_connector.h"
#include "mx_event_queue.h"
#include "mx_event_threads.h"
#include "mx_event_wait.h"
#include "mx_ext_modules.h"
#include "mx_lifecycle_natives.h"
#include "mx_mem_stream.h"
#include "mx_native_memory.h"
#include "mx_port.h"
#include "mx_process_event.h"
#include "mx_property.h"
#include "mx_push_natives.h"
#include "mx_rms_natives.h"
#include "mx_sections.h"
#include "mx_security_natives.h"
#include "mx_sjis_natives.h"
#include "mx_sysinfo_natives.h"
#include "mx_tck_agent.h"
#include "mx_thread_natives.h"
#include "mx_time.h"
#include "mx_time_natives.h"
#include "mx_trace.h"
#include "mx_util_natives.h"
#include "zv_environment.h"
#include "zv_network.h"

#include "kams_descriptor.h"
#include "kams_jar.h"
#include "utils/thread_check.h"

#include <vmkit/standin.h>
#include <vmkit/vmkit.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

constexpr char kMidletMainClass[] = "javax.microedition.midlet.MIDlet";
constexpr char kMidletSelector[] = "javax.microedition.midlet.MidletSelector";
// Counted in 1024ths of the heap, not in percent: 100 gives native memory a little under a tenth.
constexpr int kDefaultNativeRatio = 100;
// With the default ratio of 100 the smallest heap that passes this floor is 335548 bytes, measured
// after the class name and options have been taken off its front.
constexpr uint32_t kMinNativeBytes = 32768;
constexpr int kMaxKitArguments = 32;
constexpr int kTemporaryRootSlots = 50;
constexpr int kStackReserve = 10240;
constexpr int kMainClassBuffer = 1025;
// Bytes kept free at the front of the heap while the descriptor is read. The class name found
// there, with its NUL, must fit in them.
constexpr int kDescriptorNameRoom = 1024;
constexpr int kClassPathMax = 256;
// The version the build gives (the project's version), for the start's
// first lines; no build date, so the same sources build the same program.
#ifndef MOLTRA_VERSION
#define MOLTRA_VERSION "0.1.0"
#endif
constexpr char kBuildVersion[] = MOLTRA_VERSION;
const char* const kExtJarNames[] = {"/ext0.jar"};
constexpr int kExtJarNameCount = 1;

// Room one NUL-terminated string of length bytes takes in the heap area:
// at least one zero byte after it, and the next item 4-byte aligned.
uint32_t Room(uint32_t length)
{
    // Length 2 takes 4 bytes and length 4 takes 8. Length 3 also takes 8, although 4 would hold it
    // with its NUL, so callers must advance by this value and not work out their own.
    return (length + 1) / 4 * 4 + 4;
}

// One landing place for a jump out of the VM. Frames live on the C stack of
// mxVm_callWithStartFrame and are chained through previous, so a nested call returns to its own
// caller first.
struct mxStartFrame {
    jmp_buf buffer;
    mxStartFrame* previous;
};

}  // namespace

struct mxVmStartState {
    // Innermost active start frame, or null when no call is in progress. It points into a live
    // stack frame, so every way out of mxVm_callWithStartFrame has to restore the previous value.
    mxStartFrame* frame;
    // Carries the code across the longjmp. It does not travel as the longjmp value because setjmp
    // would turn a 0 into 1.
    volatile int32_t exitCode;
    uintptr_t stackLimit;
    // A copy of the block's fields, so mxVm_getLaunchBlock does not depend on the caller's
    // structure. In a test agent run it holds the agent's lookup block instead of the caller's.
    ZVT_MIDP_Application launchCopy;
    int32_t haveLaunchCopy;
    mxLaunchArgs launchArgs;
    // One argument and the null that ends the list, as TakeOptions walks it up to the first null.
    const char* extraArgs[2];
    int32_t nativeRatio;
    char mainClass[kMainClassBuffer];
    char classPath[kClassPathMax];
    // The extra slot holds the closing null when all 32 arguments are in use.
    const char* kitArgs[kMaxKitArguments + 1];
    int32_t extJarCount;
};

MX_VMBSS(mxVmState, g_mxVm);
MX_VMBSS(mxVmStartState, g_mxStart);

// ---- Start frames -------------------------------------------------------------

int32_t mxVm_callWithStartFrame(int32_t (*body)(void* context), void* context)
{
    // The frame is filled before setjmp and not changed afterwards, so its previous field can
    // still be relied on after a longjmp.
    mxStartFrame frame;
    frame.previous = g_mxStart.frame;
    g_mxStart.frame = &frame;
    // Reached a second time, with a value other than 0, when mxVm_jumpToStartFrame fires. The
    // functions in between are dropped without running destructors, so code called through body
    // must not hold objects that need one when it jumps.
    if (setjmp(frame.buffer) != 0) {
        g_mxStart.frame = frame.previous;
        return g_mxStart.exitCode;
    }
    int32_t result = body(context);
    g_mxStart.frame = frame.previous;
    return result;
}

void mxVm_jumpToStartFrame(int32_t code)
{
    // A longjmp is only valid on the thread whose stack holds the frame.
    THREAD_CHECK_VM_EXECUTION();
    mxStartFrame* frame = g_mxStart.frame;
    if (!frame) {
        // Nothing to return to: going on would run the caller past a fatal
        // condition, so the process ends here.
        mxTrace_always("ERROR: VM exit %d outside a VM start.\n", code);
        std::abort();
    }
    g_mxStart.exitCode = code;
    std::longjmp(frame->buffer, 1);
}

void mxVm_fatal(const char* message)
{
    // While the kit runs, the message goes through the kit's own fatal path. Before the kit has
    // started, as for a misaligned heap in SplitHeap, the jump goes straight to the start frame.
    if (g_mxVm.insideKit)
        vmkitFatal(message);
    mxTrace_always("FATAL ERROR: %s\n", message ? message : "");
    mxVm_jumpToStartFrame(VMKIT_FATAL_EXIT_CODE);
}

namespace {

[[noreturn]] void ExitWith(int32_t code)
{
    // Inside the kit its threads are stopped first; the kit then comes back
    // through the exit slot to the start frame.
    if (g_mxVm.insideKit)
        vmkitExit(code);
    mxVm_jumpToStartFrame(code);
}

}  // namespace

// Ends the run with MX_VM_START_EXITED and does not return to the caller. It returns only when no
// run is active, with -1. A wrong vmId is traced but still ends the run, since there is a single
// VM state.
int mxVm_exitNormal(int vmId)
{
    if (!g_mxVm.running)
        return -1;
    if (vmId != g_mxVm.vmId)
        mxTrace_warn("Warning: Illegal vmId.\n");
    ExitWith(MX_VM_START_EXITED);
}

// Works like mxVm_exitNormal but reports MX_VM_START_TERMINATED as the exit code.
int mxVm_exitTerminated(int vmId)
{
    if (!g_mxVm.running)
        return -1;
    if (vmId != g_mxVm.vmId)
        mxTrace_warn("Warning: Illegal vmId.\n");
    ExitWith(MX_VM_START_TERMINATED);
}

void mxVm_abortOnPlatformError(int error)
{
    // The end unwinds the VM's frames: it must not run on another thread.
    THREAD_CHECK_VM_EXECUTION();
    bool known = error >= 1 && error <= 32767;
    mxTrace_always("ALERT: Platform API error: %d\n", known ? error : 0);
    // Error 5 becomes 0x80000006. An error outside 1 to 32767 is traced as 0 and becomes
    // 0x80000001. As int32_t all these codes are negative.
    uint32_t code = 0x80000001u + (known ? static_cast<uint32_t>(error) : 0u);
    ExitWith(static_cast<int32_t>(code));
}

int mxVm_getVmId()
{
    return g_mxVm.vmId;
}

int mxVm_isTrusted()
{
    return g_mxVm.trusted;
}

// Null until RunVm has stored the copy. The copy stays readable after the run has ended, until the
// next start clears the VM sections, so a pointer to it must not be kept across starts.
const ZVT_MIDP_Application* mxVm_getLaunchBlock()
{
    return g_mxStart.haveLaunchCopy ? &g_mxStart.launchCopy : nullptr;
}

// ---- Per-run reset ----------------------------------------------------------------

int mxVm_initVariables()
{
    // Has to come first: it clears the state the following lines set up, and nativeRatio would
    // lose its default if it were assigned earlier.
    int result = mxSection_reinitializeVm();
    if (result < 0)
        return result;
    mxVmCallback_reset();
    mxClassAccess_reset();
    mxGenericConnection_clear();
    mxURLChecker_clear();
    mxProcessEvent_reset();
    mxSystemEvent_reset();
    g_mxStart.nativeRatio = kDefaultNativeRatio;
    return 0;
}

// ---- The kit's start-up slot ---------------------------------------------------------

void mxParts_Initializer()
{
    mxProperty_initBuffer();
    mxOption_initBuffer();
    int modules = mxExtModules_register();
    if (modules < 0) {
        mxTrace_error("Error!! mxParts_Initializer\n");
        // Leaves the kit's start-up by a jump, with the negative module result as the code of the
        // run. KvmBody then clears insideKit, which RunKit had no chance to do.
        mxVm_jumpToStartFrame(modules);
    }
    mxVmCallback_started();
    // Stays set until KvmBody sees the kit come back, whether by return or by jump.
    g_mxVm.vmActive = 1;
    mxTime_takeBase();
}

// ---- kvm_main ---------------------------------------------------------------------------

namespace {

// Arguments of kvm_main bundled for the single context pointer of a start frame body. argc starts
// at 0, is filled in by TakeOptions and is read by RunKit.
struct KvmContext {
    int vmId;
    const mxLaunchArgs* args;
    int optionCount;
    const char* const* options;
    int argc;
};

// Takes back the names under which JARs are registered for a run. It runs after each ending,
// including one that failed before some of the names were registered.
void UnregisterStreams()
{
    for (int i = 0; i < kExtJarNameCount; ++i)
        mxMemStream_unregister(kExtJarNames[i], 0);
    mxMemStream_unregister("/app.jar", 0);
    mxMemStream_unregister("/tck.jar", 0);
}

// Every part of the class path goes in through the bounded append: the
// path is a fixed buffer of the start state.
int32_t AppendClassPath(const char* entry)
{
    return mxVm_appendClassPath(g_mxStart.classPath, sizeof g_mxStart.classPath, entry);
}

int32_t RunKit(void* context)
{
    auto* kvm = static_cast<KvmContext*>(context);
    // Decides how fatal errors and exits leave: through the kit while it is 1, by a direct jump
    // otherwise. A jump skips the line that clears it below, so KvmBody and kvm_main clear it
    // again.
    g_mxVm.insideKit = 1;
    int32_t code = vmkitStart(g_mxStart.classPath, g_mxStart.mainClass, kvm->argc, g_mxStart.kitArgs);
    g_mxVm.insideKit = 0;
    return code;
}

// Class path: extension JARs, a test agent's JAR, then the application JAR,
// each registered as a memory stream first. -1 (traced) on failure.
int32_t BuildClassPath(const mxLaunchArgs* args)
{
    // The append finds the end of the path by its terminator, so the path must be an empty string
    // before the first entry. With one extension JAR and no test agent it ends up as
    // "/ext0.jar;/app.jar".
    g_mxStart.classPath[0] = '\0';
    const ZVT_ExtLib_JarEntry* extJars = ZvExtLibGetJarTable();
    if (!extJars) {
        mxTrace_info("ExtLib: disabled\n");
    } else {
        // Bounded by both the table and the list of names: a further extension JAR needs a new
        // entry in kExtJarNames and a higher kExtJarNameCount.
        for (int i = 0; i < ZV_EXTLIB_JAR_COUNT && i < kExtJarNameCount; ++i) {
            const ZVT_ExtLib_JarEntry& entry = extJars[i];
            mxTrace_info("ExtLib#%d: jarAddress:0x%08x length:%d jarReader:0x%08x\n", i,
                         static_cast<unsigned>(reinterpret_cast<uintptr_t>(entry.jarAddress)), entry.jarLength,
                         static_cast<unsigned>(reinterpret_cast<uintptr_t>(entry.jarReader)));
            // A table entry with neither address nor reader keeps this -1 and fails the whole
            // start; it is not skipped.
            int slot = -1;
            if (entry.jarAddress || entry.jarReader) {
                slot = mxMemStream_register(kExtJarNames[i], entry.jarAddress,
                                            reinterpret_cast<mxMemStreamReader>(entry.jarReader), entry.jarLength);
            }
            if (slot < 0) {
                mxTrace_error("Error: can't set EXT_LIB to mxMemStream %d.\n", slot);
                return -1;
            }
            char pathEntry[32];
            std::snprintf(pathEntry, sizeof pathEntry, "%s;", kExtJarNames[i]);
            if (AppendClassPath(pathEntry) < 0)
                return -1;
        }
    }
    if (const char* const* packages = ZvExtLibGetProtocol())
        mxExtPackages_register(packages);
    // The agent adds to the same fixed buffer and is given its full size. It goes after the
    // extension JARs and before the application JAR.
    if (args->testAgentState && mxTck_prepareKit(static_cast<const mxTckState*>(args->testAgentState),
                                                 g_mxStart.classPath, kClassPathMax) < 0)
        return -1;

    // A JAR in memory wins over a reader: when an address is given the reader is not passed on,
    // even if the launch block has both.
    int slot = mxMemStream_register("/app.jar", args->jarAddr,
                                    args->jarAddr ? nullptr : reinterpret_cast<mxMemStreamReader>(args->jarRead),
                                    args->jarSize);
    if (slot < 0) {
        mxTrace_error("Error: can't set APP_JAR to mxMemStream %d.\n", slot);
        return -1;
    }
    return AppendClassPath("/app.jar");
}

// Options: the native-memory share is ours, the rest goes to the kit; the
// launch's extra arguments become the kit's arguments. -1 on failure.
int32_t TakeOptions(KvmContext* kvm)
{
    const mxLaunchArgs* args = kvm->args;
    int argc = 0;
    for (int i = 0; i < kvm->optionCount;) {
        const char* option = kvm->options[i];
        // As the last option, without a value after it, -native_memory is not taken here and goes
        // to the kit's parser like any other.
        if (option && std::strcmp(option, "-native_memory") == 0 && i + 1 < kvm->optionCount) {
            // Text that is not a number gives 0, which SplitHeap later refuses as too low. A
            // negative value turns into a huge unsigned one there and is refused as too high.
            g_mxStart.nativeRatio = static_cast<int32_t>(std::strtol(kvm->options[i + 1], nullptr, 10));
            i += 2;
            continue;
        }
        int32_t consumed = vmkitParseArgument(kvm->optionCount - i, kvm->options + i);
        // The kit reports how many entries it used. Accepting 0 would leave i where it is and loop
        // forever.
        if (consumed <= 0) {
            mxTrace_error("Error: unknown argument %s.\n", option ? option : "(null)");
            return -1;
        }
        i += consumed;
    }
    // Only the pointers are stored. The class name normally found here lies in the heap area in
    // front of the part handed to the VM, so it stays in place for the run.
    for (const char* const* extra = args->extraArgs; extra && *extra; ++extra) {
        if (argc >= kMaxKitArguments)
            return -1;
        g_mxStart.kitArgs[argc++] = *extra;
    }
    g_mxStart.kitArgs[argc] = nullptr;
    kvm->argc = argc;
    return 0;
}

// Splits the heap: the native-memory share first, the object region after,
// with the kit's temporary roots in native memory. -1 on failure.
int32_t SplitHeap(const mxLaunchArgs* args)
{
    uintptr_t heap = reinterpret_cast<uintptr_t>(args->heapAddr);
    // Checked here because the whole split relies on it. PlaceClassName and PlaceOptions advance
    // in multiples of 4, so an aligned heap address stays aligned on its way here.
    if (heap % 4 != 0) {
        mxTrace_error("Heap address is %08x\n", static_cast<unsigned>(heap));
        mxVm_fatal("Heap address is not four-byte aligned");
    }
    mxTrace_info("VM heap 0x%08x 0x%x\n", static_cast<unsigned>(heap), static_cast<unsigned>(args->heapSize));
    uint32_t total = static_cast<uint32_t>(args->heapSize) & ~3u;
    uint32_t ratio = static_cast<uint32_t>(g_mxStart.nativeRatio);
    // total * ratio / 1024 without leaving 32 bits: kilobytes and the rest apart.
    uint64_t nativeWide = static_cast<uint64_t>(total / 1024) * ratio + (total % 1024) * ratio / 1024;
    uint32_t native = nativeWide > 0xFFFFFFFFu ? 0xFFFFFFFCu : static_cast<uint32_t>(nativeWide) & ~3u;
    if (ratio >= 1024 || native >= total) {
        mxTrace_error("Native memory ratio (%u) is too high to start VM.\n", ratio);
        return -1;
    }
    if (native < kMinNativeBytes) {
        mxTrace_error("Native memory ratio (%u) is too low to start VM.\n", ratio);
        return -1;
    }
    mxTrace_info("--- allocPointerHeap 0x%08x 0x%x\n", static_cast<unsigned>(heap), native);
    // Must come before the temporary roots are allocated, as they are taken from this native
    // memory.
    mxMemory_initialize(args->heapAddr, static_cast<int>(native));
    uintptr_t region = (heap + native + 3) & ~static_cast<uintptr_t>(3);
    int32_t regionSize = static_cast<int32_t>(heap + total - region);
    mxTrace_info("--- objectHeap 0x%08x 0x%x\n", static_cast<unsigned>(region), static_cast<unsigned>(regionSize));

    mxVm_setStaticArea(reinterpret_cast<void*>(region), regionSize);
    int32_t javaHeap = vmkitHeapSizeFor(regionSize);
    if (javaHeap == 0) {
        mxTrace_error("Java heap size is too small to start VM.\n");
        return -1;
    }
    // Initial and maximum size are the same, so the object heap gets its full size at once.
    vmkitSetHeapOption(VMKIT_HEAP_INITIAL, javaHeap);
    vmkitSetHeapOption(VMKIT_HEAP_MAXIMUM, javaHeap);

    mxMemory_resetHandlePages();
    // One block holds the header and, directly behind it, the 50 object slots. The kit keeps using
    // it until EndRunMemoryUse takes it back, so it must not be freed earlier.
    auto* roots = static_cast<VmkitRootBlock*>(mxMemory_allocPointer(
        static_cast<int>(sizeof(VmkitRootBlock) + kTemporaryRootSlots * sizeof(VmkitObject))));
    if (!roots) {
        mxTrace_error("Failed to initialize temporary roots.\n");
        return -1;
    }
    roots->capacity = kTemporaryRootSlots;
    roots->slots = reinterpret_cast<VmkitObject*>(roots + 1);
    vmkitSetTemporaryRoots(roots);
    return 0;
}

// The compiler settings of this system. -1 when the kit refuses one.
int32_t SetJitOptions()
{
    if (!vmkitSetJitLogSize(16)) {
        mxTrace_always("CLDC_HI_JIT_INTERPRETATION_LOG_SIZE is illegal.\n");
        return -1;
    }
    char abstinence[48];
    // Passed as option text, "=CompilationAbstinenceTicks0", through the same parser as the launch
    // options. The parser has to report exactly one entry used.
    std::snprintf(abstinence, sizeof abstinence, "=CompilationAbstinenceTicks%d", 0);
    const char* abstinenceArgs[] = {abstinence, nullptr};
    if (vmkitParseArgument(1, abstinenceArgs) != 1) {
        mxTrace_always("CLDC_HI_JIT_COMPILATION_ABSTINENCE_TICKS is illegal.\n");
        return -1;
    }
    if (!vmkitSetJitMaxMethods(8000)) {
        mxTrace_always("CLDC_HI_JIT_MAX_METHOD_TO_COMPILE is illegal.\n");
        return -1;
    }
    return 0;
}

// Steps before the kit runs; -1 (or a jump) on failure, 0 when the kit may
// start.
int32_t PrepareKit(KvmContext* kvm)
{
    const mxLaunchArgs* args = kvm->args;
    if (!args->mainClass) {
        mxTrace_error("Error: Application class name is NULL.\n");
        return -1;
    }
    std::strncpy(g_mxStart.mainClass, args->mainClass, kMainClassBuffer - 1);
    // strncpy leaves no terminator when the name fills the buffer. A name of more than 1024
    // characters is cut off here without an error.
    g_mxStart.mainClass[kMainClassBuffer - 1] = '\0';
    // The options must be read before SplitHeap, which uses the native-memory ratio they may set.
    if (BuildClassPath(args) < 0 || TakeOptions(kvm) < 0)
        return -1;

    mxMemory_setNativeRange(args->heapAddr, args->heapSize);
    vmkitInitArguments();
    VmkitSettings settings;
    vmkitGetSettings(&settings);
    // A value of 0 or less leaves the timer's slice length as it is.
    if (settings.timeSliceMillis > 0)
        mxTimer_setSliceLength(settings.timeSliceMillis);
    if (SplitHeap(args) < 0 || SetJitOptions() < 0)
        return -1;
    mxEvent_initialize();
    return 0;
}

int32_t KvmBody(void* context)
{
    auto* kvm = static_cast<KvmContext*>(context);
    // A failure or jump in here ends the run without mxVmCallback_stopped, as the kit was not
    // started.
    int32_t prepared = PrepareKit(kvm);
    if (prepared != 0)
        return prepared;
    // A second frame inside the one from kvm_main. A jump out of the running kit lands here, so
    // vmActive is cleared and the stop callback gets the code just as after a normal return.
    int32_t code = mxVm_callWithStartFrame(RunKit, kvm);
    g_mxVm.insideKit = 0;
    mxTrace_info("kvm_main return code = %d\n", code);
    g_mxVm.vmActive = 0;
    mxVmCallback_stopped(code);
    return code;
}

// What the run lent out of its memory is taken back before the memory goes:
// the connections' threads have made their last report before the event
// queues end (a later one would write into the next run's memory), and the
// kit forgets the temporary roots even when it never started.
void EndRunMemoryUse()
{
    // Called after failed starts too, so mxEvent_finalize can run without mxEvent_initialize
    // having been reached.
    ZvNetworkEndRun();
    mxEvent_finalize();
    vmkitSetTemporaryRoots(nullptr);
}

}  // namespace

int kvm_main(int vmId, const mxLaunchArgs* args, int optionCount, const char* const* options,
             mxVmEventHandler dispatcher)
{
    volatile char stackMark = 0;
    g_mxStart.stackLimit = reinterpret_cast<uintptr_t>(&stackMark) - kStackReserve;
    g_mxVm.coreRunning = 1;
    g_mxVm.vmId = vmId;
    g_mxVm.dispatcher = dispatcher;
    KvmContext kvm = {vmId, args, optionCount, options, 0};
    // Without launch arguments nothing is started and the result is -1, but the cleanup below
    // still runs.
    int32_t code = args ? mxVm_callWithStartFrame(KvmBody, &kvm) : -1;
    // Whatever way the run ended, nothing of it may stay registered or
    // marked running.
    g_mxVm.insideKit = 0;
    EndRunMemoryUse();
    g_mxVm.coreRunning = 0;
    g_mxVm.suspending = 0;
    g_mxVm.terminateRequested = 0;
    g_mxVm.dispatcher = nullptr;
    UnregisterStreams();
    return code;
}

// ---- mxVmStartMIDP ------------------------------------------------------------------------

namespace {

// The MIDlet class named by the suite's descriptor; the result is the name's
// length, or -1 / -10.
int ClassFromDescriptor(uint8_t* heap, int heapSize, const ZVT_MIDP_Application* app);

// The unused rest of the heap area. next and left always move together, so next + left stays at
// the end of the area; whatever lies before next is taken for the whole run.
struct HeapCursor {
    uint8_t* next;
    uint32_t left;
};

void TraceStartParameters(int vmId, int heapSize, void* heapAddr, mxVmEventHandler eventHandler, int vmParamCount,
                          const char* const* vmParams, const int* vmParamLens)
{
    mxTrace_info("===> mxVmStartMIDP\n");
    mxTrace_info("vmId:%d\n", vmId);
    mxTrace_info("heapAddr:0x%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(heapAddr)));
    mxTrace_info("heapSize:%d\n", heapSize);
    mxTrace_info("EventHandler:%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(eventHandler)));
    mxTrace_info("vmParamCount:%d\n", vmParamCount);
    mxTrace_info("vmParams:0x%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(vmParams)));
    mxTrace_info("vmParamLens:0x%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(vmParamLens)));
}

// Refuses launch blocks the later steps could not handle. The JAR needs a size and an address or
// reader. The JAD is optional but needs a size once it is given. A null class name is allowed and
// means the name comes from the descriptor, while a given one needs a length of at least 1, which
// makes the later unsigned conversion sound.
bool LaunchBlockUsable(int vmId, int heapSize, void* heapAddr, const ZVT_MIDP_Application* app)
{
    if (vmId < 1 || heapSize < 1 || !heapAddr || !app || app->jarSize < 1)
        return false;
    if (!app->jarAddr && !app->jarRead)
        return false;
    if ((app->jadAddr || app->jadRead) && app->jadSize < 1)
        return false;
    return !app->className || app->classNameLen >= 1;
}

void TraceLaunchBlock(const ZVT_MIDP_Application* app)
{
    mxTrace_info("===> ZVT_MIDP_Application\n");
    mxTrace_info("jarAddr:0x%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(app->jarAddr)));
    mxTrace_info("jarSize:%d\n", app->jarSize);
    mxTrace_info("jarRead:0x%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(app->jarRead)));
    mxTrace_info("className:%d\n", static_cast<int>(reinterpret_cast<uintptr_t>(app->className)));
    mxTrace_info("classNameLen:%d\n", app->classNameLen);
    mxTrace_info("jadAddr:0x%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(app->jadAddr)));
    mxTrace_info("jadSize:%d\n", app->jadSize);
    mxTrace_info("jadRead:0x%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(app->jadRead)));
    mxTrace_info("trusted:%d\n", app->trusted);

    // A reader written as (buffer, size, offset) answers this probe with
    // something other than one byte; it is worth a warning, not a refusal.
    unsigned char probe[4];
    // Only a reader that will be used is probed, as an address takes precedence. A reader with the
    // last two parameters swapped sees a request for 0 bytes at offset 1.
    if (!app->jarAddr && app->jarRead && app->jarRead(probe, 0, 1) != 1)
        mxTrace_warn(
            "The parameters for jarRead() is not (buff, size, offset) but (buff, offset, size). Be careful.\n");
    if (!app->jadAddr && app->jadRead && app->jadRead(probe, 0, 1) != 1)
        mxTrace_warn(
            "The parameters for jadRead() is not (buff, size, offset) but (buff, offset, size). Be careful.\n");
}

// The MIDlet class name goes to the start of the heap area, and becomes the
// kit's one extra argument. MX_VM_START_OK or the start's result.
int PlaceClassName(const ZVT_MIDP_Application* app, uint8_t* heap, int heapSize, HeapCursor* cursor)
{
    uint32_t nameLength;
    if (app->className) {
        nameLength = static_cast<uint32_t>(app->classNameLen);
        // Room includes the NUL written below. A name of 4 characters takes 8 bytes: the name, its
        // NUL at offset 4, and padding up to the next aligned item.
        if (Room(nameLength) > cursor->left)
            return MX_VM_START_HEAP_TOO_SMALL;
        std::memcpy(heap, app->className, nameLength);
    } else {
        // Uses the whole heap area as working memory and leaves the name at its start. This works
        // only because nothing else has been placed yet, so it has to stay ahead of PlaceOptions.
        int found = ClassFromDescriptor(heap, heapSize, app);
        if (found < 1)
            return found < 0 ? found : MX_VM_START_FAILED;
        nameLength = static_cast<uint32_t>(found);
    }
    heap[nameLength] = '\0';
    cursor->next += Room(nameLength);
    cursor->left -= Room(nameLength);
    g_mxStart.extraArgs[0] = reinterpret_cast<const char*>(heap);
    g_mxStart.extraArgs[1] = nullptr;
    g_mxStart.launchArgs.extraArgs = g_mxStart.extraArgs;
    return MX_VM_START_OK;
}

// VM options: a pointer array, then each option NUL-terminated, after the
// class name. MX_VM_START_OK (*options null without options) or the start's
// result.
int PlaceOptions(int vmParamCount, const char* const* vmParams, const int* vmParamLens, HeapCursor* cursor,
                 const char*** options)
{
    *options = nullptr;
    if (vmParamCount < 1)
        return MX_VM_START_OK;
    if (!vmParams || !vmParamLens)
        return MX_VM_START_FAILED;
    uint32_t arrayBytes = static_cast<uint32_t>(vmParamCount) * 4u;
    // The count is tested first because the product wraps above it: 0x3FFFFFFF * 4 is 0xFFFFFFFC,
    // the largest that fits in 32 bits. The short-circuit keeps a wrapped value from being
    // compared.
    if (vmParamCount > 0x3FFFFFFF || arrayBytes > cursor->left)
        return MX_VM_START_HEAP_TOO_SMALL;
    auto** placed = reinterpret_cast<const char**>(cursor->next);
    cursor->next += arrayBytes;
    cursor->left -= arrayBytes;
    for (int i = 0; i < vmParamCount; ++i) {
        // One null or empty option fails the whole start. The cursor has then already moved, which
        // does no harm as the caller gives up the launch.
        if (!vmParams[i] || vmParamLens[i] < 1)
            return MX_VM_START_FAILED;
        uint32_t length = static_cast<uint32_t>(vmParamLens[i]);
        if (Room(length) > cursor->left)
            return MX_VM_START_HEAP_TOO_SMALL;
        std::memcpy(cursor->next, vmParams[i], length);
        cursor->next[length] = '\0';
        placed[i] = reinterpret_cast<const char*>(cursor->next);
        cursor->next += Room(length);
        cursor->left -= Room(length);
    }
    *options = placed;
    return MX_VM_START_OK;
}

// The test agent chooses the run's JARs and class (and may find no further
// test). 1 when the run goes on, else the start's result.
int PrepareTestAgentRun(const ZVT_MIDP_Application* app, int* optionCount, const char** options, HeapCursor* cursor,
                        mxTckLaunch* tck)
{
    mxLaunchArgs& args = g_mxStart.launchArgs;
    // May move the cursor and change the option count and JAR fields of the launch arguments. Any
    // result but 1 becomes the result of the start, without a VM run.
    int prepared = mxTck_prepareLaunch(app, &args, optionCount, options, &cursor->next, &cursor->left, tck);
    if (prepared != 1)
        return prepared;
    // Replaces the class name placed earlier as the kit's argument. The tck structure belongs to
    // mxVmStartMIDP, whose stack frame outlasts the run, so pointers taken from it stay usable.
    g_mxStart.extraArgs[0] = tck->midletClass;
    if (tck->mainClass)
        args.mainClass = tck->mainClass;
    // Taken again from the cursor, since the agent may have used more of the heap after the launch
    // arguments were first filled in.
    args.heapAddr = cursor->next;
    args.heapSize = static_cast<int32_t>(cursor->left);
    return 1;
}

// The registrations the program added. Not VM-side state: the list is set
// up once for the process and must outlive the data-section reset of every
// start.
std::vector<mxNativeRegistration>& Registrations()
{
    // Built on first use, so a registration may be added before main, from another file's static
    // initializer.
    static std::vector<mxNativeRegistration> registrations;
    return registrations;
}

// The wrapper's own natives, then the program's registrations in the order
// added. false when one of them was refused (traced with its place).
bool RegisterSystemNatives()
{
    mxEventThreads_registerNatives();
    mxLifecycleNatives_registerNatives();
    mxSecurityNatives_registerNatives();
    mxThreadNatives_registerNatives();
    mxTimeNatives_registerNatives();
    mxUtilNatives_registerNatives();
    mxPushNatives_registerNatives();
    mxRmsNatives_register();
    mxSysInfoNatives_register();
    mxAppLifecycle_registerNatives();
    mxSjis_registerNatives();
    mxConnEvent_registerNatives();
    const std::vector<mxNativeRegistration>& registrations = Registrations();
    for (size_t i = 0; i < registrations.size(); ++i) {
        // 0 means accepted. The first refusal stops the loop, so later registrations are not
        // called, and RunVm gives up the start.
        if (registrations[i]() != 0) {
            mxTrace_error("ERROR: native registration %u of %u was refused.\n", static_cast<unsigned>(i + 1),
                          static_cast<unsigned>(registrations.size()));
            return false;
        }
    }
    return true;
}

// The run itself, once the launch is laid out: the result of the start.
int RunVm(int vmId, const ZVT_MIDP_Application* app, const ZVT_MIDP_Application& launchCopy, int optionCount,
          const char** options)
{
    if (g_mxVm.running)
        return MX_VM_START_FOUND_RUNNING;
    // Set before the natives are registered and cleared on each way out below. If it stayed set,
    // later starts would be refused as already running.
    g_mxVm.running = 1;
    g_mxStart.launchCopy = launchCopy;
    g_mxStart.haveLaunchCopy = 1;
    if (!mxVmCallback_registerFunction(mxVmCallback_wrapperTable()))
        mxTrace_error("ERROR: mxVmCallback_registerFunction.\n");
    if (!RegisterSystemNatives()) {
        g_mxVm.running = 0;
        return MX_VM_START_FAILED;
    }
    int result = kvm_main(vmId, &g_mxStart.launchArgs, optionCount, options, mxVmEvent_dispatch);
    mxTrace_info("core exit status: %d\n", result);

    // The order of these three steps sets their priority: codes above MX_VM_START_EXITED are
    // folded into one, a test agent run replaces that, and a forced termination overrides both.
    if (result > MX_VM_START_EXITED)
        result = MX_VM_START_OTHER_EXIT_CODE;
    if (app->testAgent)
        result = MX_VM_START_TEST_RUN_ENDED;
    if (g_mxVm.forcedTermination) {
        g_mxVm.forcedTermination = 0;
        result = MX_VM_START_TERMINATED;
    }
    g_mxVm.running = 0;
    return result;
}

}  // namespace

// Returns 0 only for null. Adding a function again also gives 1, but it keeps its first place in
// the order and is called once per start.
int mxVm_addNativeRegistration(mxNativeRegistration registration)
{
    if (!registration)
        return 0;
    std::vector<mxNativeRegistration>& registrations = Registrations();
    if (std::find(registrations.begin(), registrations.end(), registration) == registrations.end())
        registrations.push_back(registration);
    return 1;
}

// Returns 1 when the function was in the list, 0 otherwise. The order of the remaining ones does
// not change, and a run already started keeps the natives it registered.
int mxVm_removeNativeRegistration(mxNativeRegistration registration)
{
    std::vector<mxNativeRegistration>& registrations = Registrations();
    auto found = std::find(registrations.begin(), registrations.end(), registration);
    if (found == registrations.end())
        return 0;
    registrations.erase(found);
    return 1;
}

void mxVm_clearNativeRegistrations()
{
    Registrations().clear();
}

int mxVm_appendClassPath(char* classPath, size_t size, const char* entry)
{
    // A path without its terminator inside the buffer takes nothing more.
    const void* end = std::memchr(classPath, '\0', size);
    const size_t used = end ? static_cast<size_t>(static_cast<const char*>(end) - classPath) : size;
    const size_t length = std::strlen(entry);
    // Testing used first keeps size - used from wrapping, and >= keeps a byte for the NUL. With 10
    // of 256 bytes used, 245 characters fit (10 + 245 + 1 = 256) and 246 are refused. A refused
    // entry leaves the path as it was.
    if (used >= size || length >= size - used) {
        mxTrace_error("Error: class path too long: %u bytes and \"%s\" do not fit in %u.\n",
                      static_cast<unsigned>(used), entry, static_cast<unsigned>(size));
        return -1;
    }
    std::memcpy(classPath + used, entry, length + 1);
    return 0;
}

int mxVmStartMIDP(int vmId, int heapSize, void* heapAddr, const ZVT_MIDP_Application* app,
                  mxVmEventHandler eventHandler, int vmParamCount, const char* const* vmParams,
                  const int* vmParamLens)
{
    // The kit's log reaches the VM log through the slots, so they go in
    // before the first line of the start.
    mxPort_registerSlots();
    mxTrace_always("Moltra VM\n");
    mxTrace_always("Build: %s\n", kBuildVersion);
    // Must precede the reset, which would otherwise wipe the state of the run in progress.
    if (g_mxVm.running)
        return MX_VM_START_ALREADY_RUNNING;
    int reset = mxVm_initVariables();
    if (reset < 0) {
        mxTrace_error("ERROR: VM variable initialization.\n");
        return reset;
    }
    // Set only after the reset, which would clear these fields.
    g_mxVm.vmId = vmId;
    g_mxVm.eventHandler = eventHandler;
    TraceStartParameters(vmId, heapSize, heapAddr, eventHandler, vmParamCount, vmParams, vmParamLens);
    if (!LaunchBlockUsable(vmId, heapSize, heapAddr, app))
        return MX_VM_START_FAILED;
    TraceLaunchBlock(app);

    mxLaunchArgs& args = g_mxStart.launchArgs;
    args.mainClass = kMidletMainClass;
    args.jarSize = app->jarSize;
    args.jarAddr = app->jarAddr;
    args.jarRead = app->jarRead;
    // Null marks a launch without a test agent: BuildClassPath calls mxTck_prepareKit only when
    // this is set.
    args.testAgentState = nullptr;
    g_mxVm.trusted = app->trusted;

    auto* heap = static_cast<uint8_t*>(heapAddr);
    // The size is known to be at least 1 from LaunchBlockUsable, so the conversion to unsigned
    // keeps its value.
    HeapCursor cursor = {heap, static_cast<uint32_t>(heapSize)};
    int placed = PlaceClassName(app, heap, heapSize, &cursor);
    const char** options = nullptr;
    if (placed == MX_VM_START_OK)
        placed = PlaceOptions(vmParamCount, vmParams, vmParamLens, &cursor, &options);
    if (placed != MX_VM_START_OK)
        return placed;
    int optionCount = options ? vmParamCount : 0;
    // The VM gets what is left behind the class name and options, so those strings are not
    // overwritten by its memory.
    args.heapAddr = cursor.next;
    args.heapSize = static_cast<int32_t>(cursor.left);
    g_mxVm.vmId = vmId;
    g_mxVm.destroyRequested = 0;
    g_mxVm.appState &= ~0x7F;

    mxTckLaunch tck = {};
    if (app->testAgent) {
        int prepared = PrepareTestAgentRun(app, &optionCount, options, &cursor, &tck);
        if (prepared != 1)
            return prepared;
    }
    // Only the stored launch copy changes for a test agent. RunVm still gets the caller's block,
    // where it looks at testAgent to pick the result.
    return RunVm(vmId, app, app->testAgent ? tck.lookupBlock : *app, optionCount, options);
}

// Front door for callers whose heap may not be 4-byte aligned, which mxVmStartMIDP would end as a
// fatal error. The start is rounded up and the size shrinks by the same amount: address 0x1001
// with 1000 bytes becomes 0x1004 with 997.
int KamsVmStartMIDP(int vmId, int heapSize, void* heapAddr, const ZVT_MIDP_Application* app,
                    mxVmEventHandler eventHandler, int vmParamCount, const char* const* vmParams,
                    const int* vmParamLens)
{
    void* heap = heapAddr;
    int size = heapSize;
    if (heapAddr) {
        uintptr_t address = reinterpret_cast<uintptr_t>(heapAddr);
        uintptr_t shift = ((address + 3) & ~static_cast<uintptr_t>(3)) - address;
        heap = reinterpret_cast<void*>(address + shift);
        // A heap no larger than the shift becomes size 0, which LaunchBlockUsable then refuses. A
        // null address is passed on unchanged and refused there as well.
        size = heapSize > static_cast<int>(shift) ? heapSize - static_cast<int>(shift) : 0;
    }
    return mxVmStartMIDP(vmId, size, heap, app, eventHandler, vmParamCount, vmParams, vmParamLens);
}

namespace {

// The descriptor readers take their own reader type; these forward to the
// launch block's readers of the running lookup.
MX_VMBSS(ZVT_Reader, g_mxLookupJarReader);
// Both readers are globals because the descriptor readers' callbacks carry no context argument.
// They are valid only during ClassFromDescriptor, so just one lookup can run at a time.
MX_VMBSS(ZVT_Reader, g_mxLookupJadReader);

int ForwardJarRead(uint8_t* buffer, uint32_t offset, uint32_t size)
{
    // The launch block's reader takes int, so larger values would arrive there as negative
    // numbers.
    if (offset > 0x7FFFFFFF || size > 0x7FFFFFFF)
        return -1;
    return g_mxLookupJarReader(buffer, static_cast<int>(offset), static_cast<int>(size));
}

int ForwardJadRead(uint8_t* buffer, uint32_t offset, uint32_t size)
{
    if (offset > 0x7FFFFFFF || size > 0x7FFFFFFF)
        return -1;
    return g_mxLookupJadReader(buffer, static_cast<int>(offset), static_cast<int>(size));
}

// The class to run: a suite of several MIDlets (or one the descriptor does
// not name properly) runs the selector, otherwise the third element of
// "MIDlet-1" (name, icon, class). 0 when the descriptor cannot be read.
uint32_t ChooseClass(mxEnv* env, KamsHandle descriptor, char* name)
{
    uint32_t length = 0;
    int err = 0;
    // Both lookups write to the same length. MIDlet-1 has to come last, because its length is the
    // one passed to KamsGetListElement; for MIDlet-2 only its presence counts.
    const char* second = KamsDescriptorGetValueByKey(env, descriptor, "MIDlet-2", 8, &length, &err);
    const char* first = KamsDescriptorGetValueByKey(env, descriptor, "MIDlet-1", 8, &length, &err);
    uint32_t classLength = 0;
    const char* className = second || !first
                                ? nullptr
                                : KamsGetListElement(first, static_cast<int>(length), 2, &classLength, &err);
    // Reached for a suite with a second MIDlet, without MIDlet-1, or whose MIDlet-1 yields no
    // third element. The copy includes the NUL, while the returned length does not.
    if (!className) {
        std::memcpy(name, kMidletSelector, sizeof kMidletSelector);
        return sizeof kMidletSelector - 1;
    }
    // Up to 1023 characters fit with the NUL. A longer name is not cut but gives 0, which makes
    // the lookup fail.
    if (classLength >= static_cast<uint32_t>(kDescriptorNameRoom)) {
        mxTrace_error("ERROR: MIDlet class name too long (%u).\n", classLength);
        return 0;
    }
    std::memcpy(name, className, classLength);
    name[classLength] = '\0';
    return classLength;
}

int ClassFromDescriptor(uint8_t* heap, int heapSize, const ZVT_MIDP_Application* app)
{
    // The heap must be larger than the name room, since the rest is the working memory of the
    // descriptor reader. With 5120 bytes, the first 1024 are for the name and 4096 for the reader.
    if (heapSize <= kDescriptorNameRoom)
        return -10;
    int err = 0;
    mxEnv* env = KamsEnvInitialize(heapSize - kDescriptorNameRoom, heap + kDescriptorNameRoom, &err);
    if (env == KAMS_INVALID_ENV || !env)
        return -1;
    // Set before the JAR and JAD are opened, as those calls may already read through the
    // forwarders.
    g_mxLookupJarReader = app->jarRead;
    g_mxLookupJadReader = app->jadRead;
    KamsHandle jar = KamsJarOpen(env, app->jarSize, static_cast<const uint8_t*>(app->jarAddr),
                                 app->jarAddr ? nullptr : ForwardJarRead, &err);
    KamsHandle manifest = jar != KAMS_INVALID_HANDLE ? KamsManifestOpen(env, jar, &err) : KAMS_INVALID_HANDLE;
    KamsHandle jad = KAMS_INVALID_HANDLE;
    if (app->jadAddr || app->jadRead)
        jad = KamsJadOpen(env, app->jadSize, static_cast<const uint8_t*>(app->jadAddr),
                          app->jadAddr ? nullptr : ForwardJadRead, &err);
    KamsHandle merged = KAMS_INVALID_HANDLE;
    if (jad != KAMS_INVALID_HANDLE && manifest != KAMS_INVALID_HANDLE)
        merged = KamsDescriptorMerge(env, jad, manifest, &err);
    // The merged descriptor is preferred, then the manifest, then the JAD. A suite with a missing
    // or unreadable JAD therefore still starts from its manifest, and the other way round.
    KamsHandle descriptor = merged != KAMS_INVALID_HANDLE     ? merged
                            : manifest != KAMS_INVALID_HANDLE ? manifest
                                                              : jad;
    uint32_t length = 0;
    if (descriptor != KAMS_INVALID_HANDLE)
        length = ChooseClass(env, descriptor, reinterpret_cast<char*>(heap));
    else
        mxTrace_error("ERROR: the suite has no readable descriptor.\n");
    // The descriptors are closed before the JAR the manifest was opened from, and the environment
    // holding them all ends last.
    for (KamsHandle handle : {merged, jad, manifest}) {
        if (handle != KAMS_INVALID_HANDLE)
            KamsDescriptorClose(env, handle);
    }
    if (jar != KAMS_INVALID_HANDLE)
        KamsJarClose(env, jar);
    KamsEnvFinalize(env);
    g_mxLookupJarReader = nullptr;
    g_mxLookupJadReader = nullptr;
    // The name stays valid although the environment is gone: ChooseClass copied it into the first
    // 1024 bytes, outside the reader's memory, which the options and the VM may now reuse.
    return length > 0 ? static_cast<int>(length) : -1;
}

}  // namespace
