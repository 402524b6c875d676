#include "vm_run_fixture.h"

#include "log_capture.h"
#include "mx_callbacks.h"
#include "mx_connector.h"
#include "mx_event_queue.h"
#include "mx_event_threads.h"
#include "mx_key_table.h"
#include "mx_port.h"
#include "mx_process_event.h"
#include "mx_vm_state.h"
#include "wait_until.h"

#include <windows.h>

#include <cstring>
#include <regex>
#include <string>
#include <thread>

namespace vm_test {
namespace {

using Strings = std::vector<std::string>;

// ---- Scenarios: the MIDlet's thread ------------------------------------------

int32_t ExitWithCode(void* context)
{
    vmkitExit(*static_cast<int32_t*>(context));
}

int32_t ExitTerminated(void*)
{
    mxVm_exitTerminated(mxVm_getVmId());
    return VMKIT_STEP_DONE;
}

int32_t Fatal(void*)
{
    mxVm_fatal("test fatal");
}

int32_t PlatformError(void* context)
{
    mxVm_abortOnPlatformError(*static_cast<int*>(context));
}

VmkitScenario Scenario(VmkitThreadBody body, void* context = nullptr)
{
    VmkitScenario scenario = {};
    scenario.context = context;
    scenario.midletMain = body;
    return scenario;
}

TEST_F(VmRun, ExitCodesBecomeResults)
{
    struct Case {
        int32_t exitCode;
        int result;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {3, -127}, {-5, -5}};
    for (const Case& c : cases) {
        g_hostEvents.clear();
        int32_t code = c.exitCode;
        EXPECT_EQ(Run(Scenario(ExitWithCode, &code)), c.result) << "exit " << c.exitCode;
        // Started, first frame, the application, stopped last with the
        // normalised code.
        const Strings expected = {"1 0", "10 0", "20 0", "4 " + std::to_string(c.result)};
        EXPECT_EQ(g_hostEvents, expected) << "exit " << c.exitCode;
        EXPECT_EQ(g_mxVm.running, 0);
        EXPECT_EQ(g_mxVm.coreRunning, 0);
    }
}

TEST_F(VmRun, FatalEndsReturnToTheStart)
{
    EXPECT_EQ(Run(Scenario(ExitTerminated)), -11);
    EXPECT_EQ(Run(Scenario(Fatal)), VMKIT_FATAL_EXIT_CODE);
    int error = 5;
    EXPECT_EQ(Run(Scenario(PlatformError, &error)), static_cast<int>(0x80000006u));
    error = 40000;
    EXPECT_EQ(Run(Scenario(PlatformError, &error)), static_cast<int>(0x80000001u));
}

TEST_F(VmRun, ForcedTerminationReportsMinusEleven)
{
    struct Forced {
        static int32_t Body(void*)
        {
            g_mxVm.forcedTermination = 1;
            vmkitExit(0);
        }
    };
    EXPECT_EQ(Run(Scenario(Forced::Body)), -11);
    EXPECT_EQ(g_hostEvents.back(), "4 -11");
}

TEST_F(VmRun, DestroyRequestEndsTheApplication)
{
    struct Destroy {
        static int32_t Body(void*)
        {
            mxProcessEvent_postDestroy(0);
            return VMKIT_STEP_DONE;
        }
    };
    EXPECT_EQ(Run(Scenario(Destroy::Body)), 1);
    const Strings expected = {"1 0", "10 0", "20 0", "23 0", "4 1"};
    EXPECT_EQ(g_hostEvents, expected);
}

TEST_F(VmRun, SecondStartWhileRunningIsRefused)
{
    struct Nested {
        static int32_t Body(void* context)
        {
            auto* self = static_cast<VmRun*>(context);
            ZVT_MIDP_Application app = self->App("com.example.Game");
            int result = mxVmStartMIDP(2, 4096, self->heap_.data(), &app, RecordHostEvent, 0, nullptr, nullptr);
            vmkitExit(result == -2 ? 0 : 9);
        }
    };
    EXPECT_EQ(Run(Scenario(Nested::Body, this)), 0);
}

// The kit's temporary roots lie in the run's memory, and the kit forgets them
// only at its own end. A run that leaves the kit by a jump to the start frame
// (here a package list naming java/, refused at once) never reaches that end:
// the start forgets them, so a standalone heap after the run (as the event
// tests make) does not scan them.
TEST_F(VmRun, ARunThatJumpsOutOfTheKitLeavesItNoTemporaryRoots)
{
    struct JavaList {
        static int32_t Body(void*)
        {
            static const char* const kList[] = {"java/lang", nullptr};
            mxInternalClassAccessRestriction_registerPackageNames(kList);
            return VMKIT_STEP_DONE;
        }
    };
    EXPECT_EQ(Run(Scenario(JavaList::Body)), -1);
    // The block the run made: zeroed native memory that names the slots
    // right after it.
    VmkitRootBlock* left = nullptr;
    auto* bytes = reinterpret_cast<unsigned char*>(heap_.data());
    for (size_t at = 0; !left && at + sizeof(VmkitRootBlock) <= heap_.size() * 4; at += alignof(VmkitRootBlock)) {
        auto* block = reinterpret_cast<VmkitRootBlock*>(bytes + at);
        if (!block->next && block->capacity > 0 && block->slots == reinterpret_cast<VmkitObject*>(block + 1))
            left = block;
    }
    ASSERT_NE(left, nullptr);
    std::vector<uint32_t> staticArea(1024 * 1024 / 4);
    mxVm_setStaticArea(staticArea.data(), static_cast<int32_t>(staticArea.size() * 4));
    ASSERT_EQ(vmkitBeginStandalone(), 0);
    left->used = 1;
    left->slots[0] = vmkitNewRawByteArray(16);
    vmkitFullGc();
    EXPECT_FALSE(vmkitIsLiveObject(left->slots[0]));
    vmkitEndStandalone();
}

// ---- Events from another thread wake the idle VM ------------------------------------

struct KeyPress {
    HANDLE ready;
    std::vector<int32_t> received;
};

int32_t AnnounceReady(void* context)
{
    // The UI event thread creates its queues on its first turn.
    if (mxUiEvent_queues()->key == 0)
        return VMKIT_STEP_AGAIN;
    SetEvent(static_cast<KeyPress*>(context)->ready);
    return VMKIT_STEP_DONE;
}

void TakeUiEvent(void* context, const int32_t* words, int32_t count)
{
    static_cast<KeyPress*>(context)->received.assign(words, words + count);
    vmkitExit(0);
}

TEST_F(VmRun, KeyEventFromAnotherThreadWakesTheWaitingUiThread)
{
    KeyPress press = {CreateEventW(nullptr, TRUE, FALSE, nullptr), {}};
    ASSERT_NE(press.ready, nullptr);
    std::thread poster([&] {
        // Every Java thread is blocked once the MIDlet's thread has ended;
        // the VM then sleeps in its idle wait without a limit.
        if (WaitForSingleObject(press.ready, test_support::kWaitBoundMs) != WAIT_OBJECT_0)
            return;
        const int32_t key[4] = {1, 53, 0, 0};
        mxEvent_post(key, 4, mxUiEvent_queues()->key);
    });
    VmkitScenario scenario = Scenario(AnnounceReady, &press);
    scenario.uiEvent = TakeUiEvent;
    EXPECT_EQ(Run(scenario), 0);
    poster.join();
    CloseHandle(press.ready);
    EXPECT_EQ(press.received, (std::vector<int32_t>{1, 53, 0, 0}));
}

// ---- Two runs in one process --------------------------------------------------------------

void CountStarted();
const mxVmCallbackTable kCounting = {CountStarted, nullptr, nullptr, nullptr};
int g_startedCalls = 0;
void CountStarted()
{
    ++g_startedCalls;
}

struct Observed {
    int keyCode0 = -1;
    const char* scheme = nullptr;
    int callbackRegistered = 0;
};

int32_t ChangeWrapperState(void* context)
{
    auto* seen = static_cast<Observed*>(context);
    seen->keyCode0 = mxKeyTable_getKeyCode(0);
    seen->scheme = mxGenericConnection_lookup("demo");
    mxKeyEntry keys[MX_KEY_POSITIONS] = {};
    keys[0].keyCode = 777;
    mxKeyTable_register(keys, nullptr);
    mxGenericConnection_register("demo", "com/example/DemoConnection");
    seen->callbackRegistered = mxVmCallback_registerFunction(&kCounting);
    vmkitExit(0);
}

TEST_F(VmRun, NextRunStartsFromBuiltInState)
{
    Observed first;
    Observed second;
    g_startedCalls = 0;
    ASSERT_EQ(Run(Scenario(ChangeWrapperState, &first)), 0);
    ASSERT_EQ(Run(Scenario(ChangeWrapperState, &second)), 0);
    EXPECT_EQ(first.keyCode0, 48);
    EXPECT_EQ(second.keyCode0, 48);
    EXPECT_EQ(second.scheme, nullptr);
    EXPECT_EQ(second.callbackRegistered, 1);
    // A table registered after the started pass is not called in that run,
    // and the next run has forgotten it.
    EXPECT_EQ(g_startedCalls, 0);
}

// ---- Start checks -------------------------------------------------------------------------------

int32_t ExitZero(void*)
{
    vmkitExit(0);
}

TEST_F(VmRun, BadParametersAreRefused)
{
    vmkitSetScenario(nullptr);
    auto start = [&](int vmId, int heapSize, void* heap, const ZVT_MIDP_Application* app) {
        return mxVmStartMIDP(vmId, heapSize, heap, app, RecordHostEvent, 0, nullptr, nullptr);
    };
    ZVT_MIDP_Application app = App("com.example.Game");
    int size = static_cast<int>(heap_.size() * 4);
    EXPECT_EQ(start(0, size, heap_.data(), &app), -1);
    EXPECT_EQ(start(1, 0, heap_.data(), &app), -1);
    EXPECT_EQ(start(1, size, nullptr, &app), -1);
    EXPECT_EQ(start(1, size, heap_.data(), nullptr), -1);
    const struct {
        const char* what;
        void (*change)(ZVT_MIDP_Application&);
    } changes[] = {
        {"jarSize 0", [](ZVT_MIDP_Application& a) { a.jarSize = 0; }},
        {"no JAR", [](ZVT_MIDP_Application& a) { a.jarAddr = nullptr; }},
        {"JAD without size", [](ZVT_MIDP_Application& a) { a.jadAddr = "x"; }},
        {"empty class name", [](ZVT_MIDP_Application& a) { a.classNameLen = 0; }},
    };
    for (const auto& change : changes) {
        ZVT_MIDP_Application bad = App("com.example.Game");
        change.change(bad);
        EXPECT_EQ(start(1, size, heap_.data(), &bad), -1) << change.what;
    }
    // A test-agent record with a class that is no test agent.
    int agent[13] = {};
    ZVT_MIDP_Application withAgent = App("com.example.Game");
    withAgent.testAgent = agent;
    EXPECT_EQ(start(1, size, heap_.data(), &withAgent), -1);
    EXPECT_TRUE(g_hostEvents.empty());
}

TEST_F(VmRun, HeapAreaTooSmallWritesNothing)
{
    ZVT_MIDP_Application app = App("com.example.Game");
    std::vector<unsigned char> small(16, 0xEE);
    app.classNameLen = 16;  // room 20 > 16
    EXPECT_EQ(mxVmStartMIDP(1, 16, small.data(), &app, RecordHostEvent, 0, nullptr, nullptr), -10);
    EXPECT_EQ(small, std::vector<unsigned char>(16, 0xEE));

    // Name "A" takes 4 bytes, the option's pointer 4 more; 8 are left, which
    // an option of length 4 (room 8) fills and one of length 8 does not.
    ZVT_MIDP_Application one = App("A");
    std::vector<uint32_t> area(4, 0);
    const char* options[] = {"12345678"};
    int fits[] = {4};
    int tooLong[] = {8};
    vmkitSetScenario(nullptr);
    EXPECT_EQ(mxVmStartMIDP(1, 16, area.data(), &one, RecordHostEvent, 1, options, tooLong), -10);
    // A fitting option gets the start past the layout (and then the heap is
    // far too small for a VM).
    EXPECT_EQ(mxVmStartMIDP(1, 16, area.data(), &one, RecordHostEvent, 1, options, fits), -1);
    int empty[] = {0};
    EXPECT_EQ(mxVmStartMIDP(1, 16, area.data(), &one, RecordHostEvent, 1, options, empty), -1);

    ZVT_MIDP_Application fromDescriptor = App(nullptr);
    EXPECT_EQ(mxVmStartMIDP(1, 1024, heap_.data(), &fromDescriptor, RecordHostEvent, 0, nullptr, nullptr), -10);
}

TEST_F(VmRun, OptionsSplitTheHeapOrAreRefused)
{
    const struct {
        Strings options;
        int result;
        const char* logged;
    } cases[] = {
        {{"-native_memory", "200"}, 0, "--- allocPointerHeap"},
        {{"=TimeSliceMillis20"}, 0, "--- objectHeap"},
        {{"-native_memory", "0"}, -1, "Native memory ratio (0) is too low to start VM.\n"},
        {{"-native_memory", "20"}, -1, "Native memory ratio (20) is too low to start VM.\n"},  // < 32768 bytes
        {{"-native_memory", "1024"}, -1, "Native memory ratio (1024) is too high to start VM.\n"},
        {{"-unknown"}, -1, "Error: unknown argument -unknown.\n"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(Run(Scenario(ExitZero), "com.example.Game", c.options), c.result) << c.options[0];
        EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
    }
}

int g_probeCalls = 0;
std::vector<unsigned char>* g_readerJar = nullptr;

// Answers the start's one-byte probe with 0, as a reader with swapped
// parameters would; everything after it is served properly.
int SwappedLookingReader(void* buffer, int offset, int size)
{
    if (g_probeCalls++ == 0)
        return 0;
    if (offset < 0 || size < 0 || static_cast<size_t>(offset) > g_readerJar->size())
        return -1;
    size_t n = std::min(static_cast<size_t>(size), g_readerJar->size() - static_cast<size_t>(offset));
    std::memcpy(buffer, g_readerJar->data() + offset, n);
    return static_cast<int>(n);
}

TEST_F(VmRun, ReaderThatFailsTheProbeOnlyWarns)
{
    g_probeCalls = 0;
    g_readerJar = &jar_;
    VmkitScenario scenario = Scenario(ExitZero);
    vmkitSetScenario(&scenario);
    ZVT_MIDP_Application app = App("com.example.Game");
    app.jarAddr = nullptr;
    app.jarRead = SwappedLookingReader;
    LogCapture log;
    EXPECT_EQ(mxVmStartMIDP(1, static_cast<int>(heap_.size() * 4), heap_.data(), &app, RecordHostEvent, 0, nullptr,
                            nullptr),
              0);
    EXPECT_GT(g_probeCalls, 1);
    EXPECT_TRUE(
        log.Contains("The parameters for jarRead() is not (buff, size, offset) but (buff, offset, size). "
                     "Be careful.\n"));
}

TEST_F(VmRun, SystemPackageInApplicationJarIsFatal)
{
    jar_ = BuildJar({{"com/example/Game.class", "x"}, {"javax/microedition/lcdui/Foo.class", "x"}});
    EXPECT_EQ(Run(Scenario(ExitZero)), VMKIT_FATAL_EXIT_CODE);
    EXPECT_EQ(g_mxVm.running, 0);
}

}  // namespace
}  // namespace vm_test

namespace vm_test {
namespace {

std::string NameAtHeapStart(const std::vector<uint32_t>& heap)
{
    return std::string(reinterpret_cast<const char*>(heap.data()));
}

TEST_F(VmRun, MidletClassComesFromTheDescriptor)
{
    const struct {
        const char* what;
        std::string manifest;
        std::string jad;
        std::string name;
        int result;
    } cases[] = {
        {"one MIDlet", "MIDlet-1: Game, /i.png,  com.example.Game \r\n", "", "com.example.Game", 0},
        {"two MIDlets", "MIDlet-1: Game, , com.example.Game\r\nMIDlet-2: B, , com.example.B\r\n", "",
         "javax.microedition.midlet.MidletSelector", 0},
        {"no class element", "MIDlet-1: Game\r\n", "", "javax.microedition.midlet.MidletSelector", 0},
        {"no MIDlet-1", "MIDlet-Name: Game\r\n", "", "javax.microedition.midlet.MidletSelector", 0},
        // The descriptor's value wins over the manifest's; that class is not
        // in the JAR, so the run ends fatally.
        {"JAD wins", "MIDlet-1: Game, , com.example.Game\r\n", "MIDlet-1: Game, , com.example.Other\r\n",
         "com.example.Other", VMKIT_FATAL_EXIT_CODE},
    };
    for (const auto& c : cases) {
        jar_ = BuildJar(
            {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n" + c.manifest}, {"com/example/Game.class", "x"}});
        VmkitScenario scenario = Scenario(ExitZero);
        vmkitSetScenario(&scenario);
        ZVT_MIDP_Application app = App(nullptr);
        if (!c.jad.empty()) {
            app.jadAddr = c.jad.data();
            app.jadSize = static_cast<int32_t>(c.jad.size());
        }
        EXPECT_EQ(mxVmStartMIDP(1, static_cast<int>(heap_.size() * 4), heap_.data(), &app, RecordHostEvent, 0,
                                nullptr, nullptr),
                  c.result)
            << c.what;
        EXPECT_EQ(NameAtHeapStart(heap_), c.name) << c.what;
    }
}

}  // namespace
}  // namespace vm_test

namespace vm_test {
namespace {

TEST_F(VmRun, PortingEntryAlignsTheHeapArea)
{
    VmkitScenario scenario = Scenario(ExitZero);
    vmkitSetScenario(&scenario);
    ZVT_MIDP_Application app = App("com.example.Game");
    auto* unaligned = reinterpret_cast<unsigned char*>(heap_.data()) + 1;
    int size = static_cast<int>(heap_.size() * 4) - 1;
    // The wrapper itself refuses a heap it cannot align its structures in.
    EXPECT_EQ(mxVmStartMIDP(1, size, unaligned, &app, RecordHostEvent, 0, nullptr, nullptr), VMKIT_FATAL_EXIT_CODE);
    EXPECT_EQ(KamsVmStartMIDP(1, size, unaligned, &app, RecordHostEvent, 0, nullptr, nullptr), 0);
    EXPECT_EQ(KamsVmStartMIDP(1, 3, unaligned, &app, RecordHostEvent, 0, nullptr, nullptr), -1);
}

TEST_F(VmRun, StartLogNamesTheBuildVersion)
{
    LogCapture log;
    EXPECT_EQ(Run(Scenario(ExitZero)), MX_VM_START_OK);
    // The version the build gives, never the time of the build.
    EXPECT_TRUE(std::regex_search(log.Text(), std::regex("Moltra VM\n(.*\n)?Build: [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << log.Text();
}

TEST(MxVmClassPath, EntryThatWouldNotFitIsRefusedAndTraced)
{
    struct Case {
        size_t size;
        const char* entry;
        int result;
        const char* path;
    };
    // "/ext0.jar;" takes 10 bytes of the 17: 6 more and the terminator fit.
    const Case cases[] = {
        {17, "/a.jar", 0, "/ext0.jar;/a.jar"},
        {17, "/ab.jar", -1, "/ext0.jar;"},
        {11, "", 0, "/ext0.jar;"},
        {10, "", -1, "/ext0.jar;"},  // already without its terminator inside the buffer
    };
    mxPort_registerSlots();  // the trace reaches the VM log through the kit's slots
    for (const Case& c : cases) {
        char buffer[24];
        std::memset(buffer, '#', sizeof buffer);
        std::memcpy(buffer, "/ext0.jar;", c.size >= 11 ? 11 : c.size);
        LogCapture log;
        EXPECT_EQ(mxVm_appendClassPath(buffer, c.size, c.entry), c.result) << c.size << " " << c.entry;
        const char* end = static_cast<const char*>(std::memchr(buffer, '\0', c.size));
        EXPECT_EQ(std::string(buffer, end ? static_cast<size_t>(end - buffer) : c.size), c.path)
            << c.size << " " << c.entry;
        EXPECT_EQ(std::string(buffer + c.size, sizeof buffer - c.size), std::string(sizeof buffer - c.size, '#'))
            << "written past the path's buffer: " << c.size << " " << c.entry;
        EXPECT_EQ(log.Contains("Error: class path too long"), c.result != 0) << log.Text();
    }
}

}  // namespace
}  // namespace vm_test
