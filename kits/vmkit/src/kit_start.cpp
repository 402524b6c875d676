// Start of a run, kit settings, the log, and the ways a run ends.
#include "kit_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kits::vmkit {

namespace {

// The kit keeps a little of the object region for itself (its own static
// structures); the rest is the Java heap.
constexpr int32_t kKitReserve = 16 * 1024;
// Lower bound shared by the size calculation, the heap options and the shrinking loop of
// vmkitBeginStandalone.
constexpr int32_t kMinimumHeap = 64 * 1024;
constexpr int32_t kStandaloneDefaultHeap = 1024 * 1024;

// Without slots there is nowhere to report or end a run: say so and stop.
[[noreturn]] void NoSlots(const char* what)
{
    std::fprintf(stderr, "vmkit: %s without porting slots\n", what);
    std::abort();
}

// Names of the slot members in their order in VmkitPortingSlots.
const char* const kSlotNames[] = {
    "resourceOpen",
    "resourceClose",
    "resourceRead",
    "resourceGetSize",
    "resourceExists",
    "resourceSeek",
    "exitVm",
    "waitForEvent",
    "getProperty",
    "checkSystemPackage",
    "checkAppReference",
    "lookupNonRomMethod",
    "consoleWrite",
    "tempResourceReset",
    "tempResourceReleaseAll",
    "setStackTraceMode",
    "partsInitializer",
    "prioritySchedule",
    "getTimingParameters",
    "writeError",
    "currentTimeMillis",
    "monotonicMillis",
    "waitForever",
    "startTicks",
    "stopTicks",
    "suspendTicks",
    "resumeTicks",
    "startSlice",
    "isSliceExpired",
    "initCacheFlush",
    "flushInstructionCache",
    "allocStaticMemory",
    "nothing",
    "memoryCopy",
    "memoryMove",
    "stringCompare",
    "putErrorChar",
};
// Compares only the number of names with the size of the table; the order has to be kept by hand,
// or CheckSlots names the wrong slot. It needs a table made of function pointers and nothing else.
static_assert(sizeof(kSlotNames) / sizeof(kSlotNames[0]) * sizeof(void (*)(void)) == sizeof(VmkitPortingSlots),
              "every slot has a name");

// The wrapper fills the whole table; a hole would be a call through null
// somewhere in the run, so it is refused before the run starts.
void CheckSlots()
{
    const VmkitPortingSlots& slots = Slots();
    // Tested ahead of the others because vmkitFatal ends through this slot.
    if (!slots.exitVm)
        NoSlots("exit slot missing; a run");
    void (*members[sizeof(kSlotNames) / sizeof(kSlotNames[0])])(void);
    // Copies the table into an array so that its members can be tested by index.
    std::memcpy(members, &slots, sizeof members);
    for (size_t i = 0; i < sizeof(kSlotNames) / sizeof(kSlotNames[0]); ++i) {
        if (!members[i]) {
            // Built in the shared scratch string because vmkitFatal does not come back, and a
            // local string would never be destroyed.
            std::string& text = State().textScratch;
            text = std::string("Porting slot ") + kSlotNames[i] + " is not set";
            // vmkitFatal logs through putErrorChar, so a table without it has to report on stderr.
            if (slots.putErrorChar)
                vmkitFatal(text.c_str());
            std::fprintf(stderr, "vmkit: %s\n", text.c_str());
            std::abort();
        }
    }
}

}  // namespace

KitState& State()
{
    // Never destroyed: the wrapper's timer thread may still tick while the
    // process ends.
    static KitState* state = new KitState();
    return *state;
}

const char* Intern(const std::string& text)
{
    // Elements of an unordered_set keep their address when it grows, so the pointer holds until
    // ResetRun clears the set. Equal texts give the same pointer.
    return State().interned.insert(text).first->c_str();
}

const VmkitPortingSlots& Slots()
{
    if (!State().haveSlots)
        NoSlots("kit operation");
    return State().slots;
}

void ResetSettingsIfNewRun()
{
    KitState& s = State();
    // The first configuration call after a run drops that run's settings; the calls after it add
    // to the fresh ones, since the flag is now clear.
    if (s.runEntered) {
        s.settings = Settings{};
        s.runEntered = false;
    }
}

void ResetRun()
{
    // Clears what belongs to one run. Slots, settings, declarations, the scenario and registered
    // natives stay. Pointers to classes, threads or interned names obtained earlier are dead
    // afterwards.
    KitState& s = State();
    s.mode = RunMode::None;
    s.heap = Heap{};
    s.loaded.clear();
    s.classStore.clear();
    s.classPath.clear();
    s.jars.clear();
    s.roots.clear();
    s.temporaryRoots = nullptr;
    s.threads.clear();
    s.threadStore.clear();
    s.current = nullptr;
    s.switchCount = 0;
    s.switchLock = 0;
    s.interned.clear();
    s.model = ModelState{};
    s.outOfMemory = nullptr;
    s.blockedScratch.clear();
}

void StartRunState(RunMode mode)
{
    // Knobs a test set before the run stay with the run.
    KitState& s = State();
    // ResetRun replaces the whole Heap, so values that must outlive it are copied out here and
    // written back below. Another such value needs both steps.
    int32_t limit = s.heap.limit, failNth = s.heap.failNth, failCount = s.heap.failCount;
    void (*hook)(void*) = s.heap.gcHook;
    void* hookContext = s.heap.gcHookContext;
    int32_t moving = s.heap.moving;
    VmkitRootBlock* temporary = s.temporaryRoots;
    ResetRun();
    s.heap.limit = limit;
    s.heap.failNth = failNth;
    s.heap.failCount = failCount;
    s.heap.gcHook = hook;
    s.heap.gcHookContext = hookContext;
    s.heap.moving = moving;
    s.temporaryRoots = temporary;
    // Set last, since ResetRun puts the mode back to None.
    s.mode = mode;
}

void EndRun(int32_t code)
{
    KitState& s = State();
    if (!s.haveSlots)
        NoSlots("end of run");
    // Only vmkitStart starts the ticks, so a standalone run has none to stop.
    if (s.mode == RunMode::Running)
        s.slots.stopTicks();
    // All bookkeeping is done before the exit slot is called, as no code of the kit runs after it.
    // Setting runEntered makes the next configuration call begin with fresh settings.
    s.mode = RunMode::None;
    s.runEntered = true;
    s.temporaryRoots = nullptr;
    s.slots.exitVm(code);
    // The exit slot must not come back; a run cannot go on after its end.
    std::fprintf(stderr, "vmkit: exit slot returned (code %d)\n", static_cast<int>(code));
    std::abort();
}

}  // namespace kits::vmkit

using namespace kits::vmkit;

extern "C" {

void vmkitSetPortingSlots(const VmkitPortingSlots* slots)
{
    KitState& s = State();
    if (slots) {
        // The table is copied, so the caller's may go away, but later changes to it have no effect
        // until it is set again.
        s.slots = *slots;
        s.haveSlots = true;
    } else {
        s.slots = VmkitPortingSlots{};
        s.haveSlots = false;
    }
}

const VmkitPortingSlots* vmkitGetPortingSlots(void)
{
    // Points at the kit's own copy, whose contents change with the next vmkitSetPortingSlots.
    return State().haveSlots ? &State().slots : nullptr;
}

int32_t vmkitParseArgument(int32_t argc, const char* const* argv)
{
    // Happens even if the argument is then refused. The result is 1 when argv[0] was taken as a
    // setting and 0 when it was not; further arguments are not looked at.
    ResetSettingsIfNewRun();
    if (argc < 1 || !argv || !argv[0])
        return 0;
    const char* arg = argv[0];
    struct Option {
        const char* name;
        int32_t Settings::*field;
    };
    static const Option kOptions[] = {
        {"=CompilationAbstinenceTicks", &Settings::compilationAbstinenceTicks},
        {"=TimeSliceMillis", &Settings::timeSliceMillis},
    };
    for (const Option& option : kOptions) {
        size_t n = std::strlen(option.name);
        if (std::strncmp(arg, option.name, n) != 0)
            continue;
        // The number follows the name without a separator: "=TimeSliceMillis50" sets 50.
        const char* digits = arg + n;
        // strtol would turn an empty text into 0 and leave end at the terminator, so the check
        // below would accept it.
        if (*digits == '\0')
            return 0;
        char* end = nullptr;
        long value = std::strtol(digits, &end, 10);
        // Trailing text refuses the whole argument: "=TimeSliceMillis20x" stops at the x and
        // changes nothing.
        if (*end != '\0' || value < 0 || value > 0x7FFFFFFF)
            return 0;
        State().settings.*option.field = static_cast<int32_t>(value);
        return 1;
    }
    return 0;
}

void vmkitInitArguments(void)
{
    ResetSettingsIfNewRun();
}

int32_t vmkitHeapSizeFor(int32_t regionSize)
{
    // The smallest usable region is 16384 + 65536 = 81920 bytes, which gives a heap of 65536; one
    // byte less gives 0. The mask rounds down to whole words, so 81923 gives 65536 as well.
    if (regionSize < kKitReserve + kMinimumHeap)
        return 0;
    return (regionSize - kKitReserve) & ~3;
}

int32_t vmkitSetHeapOption(int32_t option, int32_t value)
{
    ResetSettingsIfNewRun();
    // Because small values are refused, a stored size of 0 can only mean that the option was not
    // set.
    if (value < kMinimumHeap)
        return 0;
    if (option == VMKIT_HEAP_INITIAL)
        State().settings.initialHeap = value;
    else if (option == VMKIT_HEAP_MAXIMUM)
        State().settings.maximumHeap = value;
    else
        return 0;
    return 1;
}

int32_t vmkitSetJitLogSize(int32_t size)
{
    ResetSettingsIfNewRun();
    if (size < 0)
        return 0;
    State().settings.jitLogSize = size;
    return 1;
}

int32_t vmkitSetJitMaxMethods(int32_t count)
{
    ResetSettingsIfNewRun();
    if (count < 0)
        return 0;
    State().settings.jitMaxMethods = count;
    return 1;
}

void vmkitSetTemporaryRoots(VmkitRootBlock* roots)
{
    // Only the pointer is kept, so the block must stay alive until the run ends or another is set.
    // StartRunState carries it into the run.
    State().temporaryRoots = roots;
}

void vmkitGetSettings(VmkitSettings* out)
{
    if (!out)
        return;
    // Reads without the new-run reset, so after a run this still shows that run's settings until
    // the next configuration call.
    const Settings& s = State().settings;
    out->initialHeap = s.initialHeap;
    out->maximumHeap = s.maximumHeap;
    out->jitLogSize = s.jitLogSize;
    out->jitMaxMethods = s.jitMaxMethods;
    out->compilationAbstinenceTicks = s.compilationAbstinenceTicks;
    out->timeSliceMillis = s.timeSliceMillis;
}

int32_t vmkitStart(const char* classPath, const char* mainClass, int32_t argc, const char* const* argv)
{
    KitState& s = State();
    const VmkitPortingSlots& slots = Slots();
    // Settings serve one run. A second start without any configuration call in between falls back
    // to the defaults here and then stops at the heap size check.
    ResetSettingsIfNewRun();
    // Set before anything below can end the run through the exit slot.
    s.runEntered = true;
    // Must come before the mode becomes Running: a fatal end in that mode calls stopTicks, which
    // may be the very slot that is missing.
    CheckSlots();
    StartRunState(RunMode::Running);
    // From here a fatal error ends a Running run, so stopTicks can be called before startTicks
    // ever was.
    if (!mainClass || !*mainClass)
        vmkitFatal("vmkitStart: no main class");
    if (argc < 0 || (argc > 0 && !argv))
        vmkitFatal("vmkitStart: bad argument vector");

    // The heap: the kit asks for its timing parameters while it creates it.
    int32_t a = 0, b = 0, c = 0;
    slots.getTimingParameters(&a, &b, &c);
    // The maximum wins when both are set: an initial 65536 with a maximum of 262144 creates a heap
    // of 262144. The initial size counts only when no maximum was given.
    int32_t heapSize = s.settings.maximumHeap > 0 ? s.settings.maximumHeap : s.settings.initialHeap;
    if (heapSize <= 0)
        vmkitFatal("Java heap size not set");
    if (!CreateHeap(heapSize))
        vmkitFatal("Could not allocate the Java heap from static memory");
    LoadBuiltInClasses();
    ReadClassPath(classPath ? classPath : "");

    slots.initCacheFlush();
    slots.startTicks();
    slots.tempResourceReset();
    slots.partsInitializer();

    StartRuntimeModel(mainClass, argc, argv);
    // A run that ends by itself returns its code here and does not use the exit slot. Its heap,
    // classes and threads stay in State() until the next reset.
    int32_t code = Schedule();

    slots.stopTicks();
    s.mode = RunMode::None;
    s.temporaryRoots = nullptr;
    return code;
}

void vmkitExit(int32_t code)
{
    EndRun(code);
}

void vmkitFatal(const char* message)
{
    if (!State().haveSlots) {
        std::fprintf(stderr, "vmkit: FATAL ERROR: %s\n", message ? message : "(null)");
        std::abort();
    }
    // The log goes first because EndRun does not return. Code after a call to vmkitFatal can
    // therefore rely on the checked condition.
    vmkitLogPrintf("FATAL ERROR: %s\n", message ? message : "(null)");
    EndRun(VMKIT_FATAL_EXIT_CODE);
}

int32_t vmkitLogPrintf(const char* format, ...)
{
    if (!format)
        return -1;
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0)
        return -1;
    // vsnprintf returns the length the full text would have had. A text of 1500 characters is cut
    // to 1023, and that is the count returned.
    int32_t length = n < static_cast<int>(sizeof line) ? n : static_cast<int32_t>(sizeof line) - 1;
    if (!State().haveSlots) {
        std::fwrite(line, 1, static_cast<size_t>(length), stderr);
        return length;
    }
    for (int32_t i = 0; i < length; ++i)
        State().slots.putErrorChar(static_cast<unsigned char>(line[i]));
    return length;
}

int32_t vmkitBeginStandalone(void)
{
    KitState& s = State();
    // Missing slots are an ordinary failure here, but a table with a hole is still fatal in
    // CheckSlots.
    if (!s.haveSlots)
        return -1;
    CheckSlots();
    StartRunState(RunMode::Standalone);
    int32_t size = kStandaloneDefaultHeap;
    // Halves the size after each failure: 1 MiB, 512, 256, 128 and finally 64 KiB, which is not
    // halved again.
    while (!CreateHeap(size) && size > kMinimumHeap)
        size /= 2;
    // The loop also stops when the smallest size has failed, so the heap base tells whether one
    // was created.
    if (!s.heap.base) {
        ResetRun();
        return -1;
    }
    LoadBuiltInClasses();
    // Gives the caller a current thread, without which vmkitInvoke, vmkitPushFrame and the
    // exception functions do not work.
    s.current = NewThread("host", nullptr, nullptr, false);
    return 0;
}

void vmkitEndStandalone(void)
{
    VmkitRootBlock* keep = nullptr;
    State().temporaryRoots = keep;
    // Objects, classes and interned names of the standalone run must not be used after this.
    ResetRun();
}

}  // extern "C"
