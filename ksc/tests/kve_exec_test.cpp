#include "kve_exec.h"

#include "kjava_mbox.h"
#include "kjava_os.h"
#include "kjava_vm_thread.h"
#include "km_service.h"
#include "kve_run_services.h"
#include "mx_vm_start.h"
#include "mx_vm_state.h"
#include "ovc_test_util.h"
#include "ovms.h"
#include "ovms_vm.h"
#include "vm_window_protocol.h"
#include "wait_until.h"
#include "zv_file.h"
#include "zv_file_connection.h"
#include "zv_system.h"
#include "zv_vm_control_machine.h"

#include "core/device_root.h"
#include "device_root.h"
#include "kernel/blocking.h"
#include "run_child.h"
#include "time/clock.h"
#include "utils/reg_util.h"
#include "vm_run_fixture.h"

#include <imaging.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// ---- The VM window of these tests: records what the run posts to it ----------

namespace {

std::mutex g_windowLock;
std::condition_variable g_windowChanged;
std::vector<UINT> g_windowMessages;

constexpr auto kPatience = test_support::kWaitBound;

// Waits (bounded) until the window has received message; false on time-out.
bool WaitForWindowMessage(UINT message, size_t count = 1)
{
    std::unique_lock<std::mutex> lock(g_windowLock);
    return g_windowChanged.wait_for(lock, kPatience, [&] {
        size_t seen = 0;
        for (UINT m : g_windowMessages)
            seen += m == message;
        return seen >= count;
    });
}

std::vector<UINT> TakeWindowMessages()
{
    std::lock_guard<std::mutex> lock(g_windowLock);
    return std::exchange(g_windowMessages, {});
}

// The VM window's posts, as the run services hand them over.
BOOL PostToVmWindow(UINT message, WPARAM, LPARAM)
{
    {
        std::lock_guard<std::mutex> lock(g_windowLock);
        g_windowMessages.push_back(message);
    }
    g_windowChanged.notify_all();
    return TRUE;
}

// ---- A MIDlet run by the VM wrapper on the VM kit stand-in, as a script --------

enum class Script {
    Normal,        // starts, and is paused, resumed and destroyed as the runtime is asked
    NeverAnswers,  // its destroyApp does not come back until the VM is made to stop
    FailsToStart,  // its launch block has an empty JAR: the VM refuses to start
    RecordOnly,    // reads what it was given and ends itself
};

// The transient suite's MIDlet class.
const char kTransientClass[] = "demo.Transient";

std::vector<unsigned char> TestJar(const std::string& manifest)
{
    return vm_test::BuildJar({{"META-INF/MANIFEST.MF", manifest},
                              {"demo/Transient.class", "\xCA\xFE\xBA\xBE"},
                              {"game/First.class", "\xCA\xFE\xBA\xBE"},
                              {"game/Second.class", "\xCA\xFE\xBA\xBE"}});
}

struct ScriptedMidlet {
    Script script = Script::Normal;
    std::mutex lock;
    std::condition_variable changed;
    // What the application was asked to do, in order.
    std::vector<std::string> lifecycle;
    // What the last run's VM was given (its copy of the launch block).
    ZVT_MIDP_Application app{};
    std::string className;
    std::string jad;
    std::string jar;
    int jarReadPastEnd = 0;
    bool nativeMemoryInReservedHeap = false;
    int starts = 0;  // runs whose MIDlet thread had its turn
    // The transient suite's JAR, in memory.
    std::vector<unsigned char> transientJar;
    // Work of the MIDlet inside the run, and what it saw.
    void (*insideRun)() = nullptr;
    int availableInRun = -1;
    intptr_t recordStore = -1;
    int32_t fileStream = -1;
};
ScriptedMidlet* g_vm = nullptr;

void Asked(const char* what)
{
    std::lock_guard<std::mutex> guard(g_vm->lock);
    g_vm->lifecycle.push_back(what);
    g_vm->changed.notify_all();
}

int32_t MidletMain(void*)
{
    ScriptedMidlet& m = *g_vm;
    const ZVT_MIDP_Application* app = mxVm_getLaunchBlock();
    m.app = *app;
    m.className.assign(app->className ? app->className : "", app->className ? app->classNameLen : 0);
    m.jad.clear();
    if (app->jadAddr)
        m.jad.assign(static_cast<const char*>(app->jadAddr), app->jadSize);
    m.jar.clear();
    if (app->jarRead) {
        std::string jar(static_cast<size_t>(app->jarSize), '\0');
        int got = app->jarRead(jar.data(), 0, app->jarSize);
        m.jar = got >= 0 ? jar.substr(0, got) : "read failed";
        char past[4];
        m.jarReadPastEnd = app->jarRead(past, app->jarSize, 4);
    }
    // The VM's native memory comes from the heap the execution side reserved.
    const KveJavaHeap* heap = kve_getJavaHeap();
    auto* block = static_cast<uint8_t*>(KmMemAllocPointer(16));
    m.nativeMemoryInReservedHeap = block && block >= heap->blocks.heapAddress &&
                                   block + 16 <= heap->blocks.heapAddress + heap->blocks.heapSize;
    KmMemFreePointer(block);
    if (m.insideRun)
        m.insideRun();
    {
        std::lock_guard<std::mutex> guard(m.lock);
        ++m.starts;
        m.changed.notify_all();
    }
    if (m.script == Script::RecordOnly)
        vmkitModelNotifyDestroyed();
    return VMKIT_STEP_DONE;
}

void PauseApp(void*)
{
    Asked("pause");
}
void ResumeApp(void*)
{
    Asked("resume");
}
void DestroyApp(void*)
{
    Asked("destroy");
    if (g_vm->script != Script::NeverAnswers)
        return;
    // Hung until the forced stop, which ends the VM at its next wait: here.
    if (test_support::WaitUntil([] { return g_mxVm.terminateRequested != 0; }))
        mxVm_exitTerminated(mxVm_getVmId());
}

VmkitScenario Scenario()
{
    VmkitScenario scenario = {};
    scenario.midletMain = MidletMain;
    scenario.pauseApp = PauseApp;
    scenario.resumeApp = ResumeApp;
    scenario.destroyApp = DestroyApp;
    return scenario;
}

int PrepareTransient(ZVT_MIDP_Application* app, int* domainId)
{
    app->jarSize = g_vm->script == Script::FailsToStart ? 0 : static_cast<int32_t>(g_vm->transientJar.size());
    app->jarAddr = g_vm->transientJar.data();
    app->className = kTransientClass;
    app->classNameLen = sizeof kTransientClass - 1;
    *domainId = 2;
    return 1;
}
void FinishTransient(ZVT_MIDP_Application*) {}
DWORD Trusted()
{
    return 1;
}

KveRunServices FakeServices()
{
    KveRunServices s{};
    s.host.prepareLaunch = PrepareTransient;
    s.host.finishLaunch = FinishTransient;
    s.host.runningSuiteTrust = Trusted;
    s.host.postToVmWindow = PostToVmWindow;
    return s;
}

// Whether every byte of the reserved heap is zero.
bool HeapIsClear()
{
    const KveJavaHeap* heap = kve_getJavaHeap();
    const uint8_t* bytes = heap->blocks.heapAddress;
    return bytes && std::all_of(bytes, bytes + heap->blocks.heapSize, [](uint8_t b) { return b == 0; });
}

// ---- The threaded road: the test is the VM window --------------------------------

class KveRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kMoltraDir,
                                       u"\\Program Files\\Moltra", true));
        platform::time::EnableVirtualClock();
        g_vm = &vm_;
        vm_.transientJar = TestJar("Manifest-Version: 1.0\r\nMIDlet-1: Demo, /icon.png, demo.Transient\r\n");
        vm_test::RegisterRuntimeNatives();
        const VmkitScenario scenario = Scenario();
        vmkitSetScenario(&scenario);
        kve_setRunServices(FakeServices());
        kve_installVmThreadHandlers();
        TakeWindowMessages();
    }
    void TearDown() override
    {
        kjava_killVmThread();
        kjava_setVmThreadHandlers(KJavaVmThreadHandlers{});
        kve_setRunServices(KveRunServices{});
        vmkitSetScenario(nullptr);
        platform::time::DisableVirtualClock();
        g_vm = nullptr;
    }

    // The window's start request for the transient suite.
    void Start()
    {
        ASSERT_EQ(kjava_startVmExecThread(), 0);
        exec_ = DuplicateExecThread();
        kjava_startVmControlThread(OVMS_TRANSIENT_SUITE_ID, 0);
    }
    // The window's handling of the stop notice: the execution thread has
    // ended by itself, then the run's threads and mailboxes go.
    void Finish()
    {
        ASSERT_TRUE(WaitForWindowMessage(VM_NOTIFY_STOP_MIDLET));
        EXPECT_EQ(WaitForSingleObject(exec_, test_support::kWaitBoundMs), WAIT_OBJECT_0);
        CloseHandle(std::exchange(exec_, nullptr));
        kjava_killVmThread();
    }
    static HANDLE DuplicateExecThread()
    {
        HANDLE copy = nullptr;
        DuplicateHandle(GetCurrentProcess(), kjava_vmExecThread, GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        return copy;
    }

    // The window's start request, and the wait until the MIDlet's own thread
    // has had its turn.
    void StartAndWaitForTheMidlet()
    {
        int before = 0;
        {
            std::lock_guard<std::mutex> guard(vm_.lock);
            before = vm_.starts;
        }
        ASSERT_NO_FATAL_FAILURE(Start());
        ASSERT_TRUE(WaitForWindowMessage(VM_NOTIFY_APPSTARTED));
        ASSERT_TRUE(WaitForWindowMessage(VM_NOTIFY_START_MIDLET));
        std::unique_lock<std::mutex> guard(vm_.lock);
        ASSERT_TRUE(vm_.changed.wait_for(guard, kPatience, [&] { return vm_.starts > before; }));
    }
    // Waits (bounded) until the application was asked count things.
    bool WaitForLifecycle(size_t count)
    {
        std::unique_lock<std::mutex> guard(vm_.lock);
        return vm_.changed.wait_for(guard, kPatience, [&] { return vm_.lifecycle.size() >= count; });
    }
    // What the application was asked since the last look.
    std::vector<std::string> Lifecycle()
    {
        std::lock_guard<std::mutex> guard(vm_.lock);
        return std::exchange(vm_.lifecycle, {});
    }

    test_support::DeviceRoot device_;
    ScriptedMidlet vm_;
    HANDLE exec_ = nullptr;
};

// Messages of each phase of a run, as the window receives them. "Started"
// comes from the control thread and "application started" from the
// execution thread, so those two may come in either order: InOrder puts
// them as listed here.
const std::vector<UINT> kStarted = {VM_NOTIFY_VMPAINTREADY, VM_NOTIFY_START_MIDLET, VM_NOTIFY_APPSTARTED};
const std::vector<UINT> kPaused = {VM_NOTIFY_SUSPEND_MIDLET};
const std::vector<UINT> kResumed = {VM_NOTIFY_RESUME_MIDLET};
const std::vector<UINT> kStopped = {VM_NOTIFY_APPDESTORYED, VM_NOTIFY_STOP_MIDLET};

std::vector<UINT> InOrder(std::vector<UINT> seen)
{
    if (seen.size() > 2 && seen[0] == VM_NOTIFY_VMPAINTREADY && seen[1] == VM_NOTIFY_APPSTARTED &&
        seen[2] == VM_NOTIFY_START_MIDLET)
        std::swap(seen[1], seen[2]);
    return seen;
}

TEST_F(KveRun, StartPauseResumeStopTwiceInOneProcess)
{
    void* firstHeap = nullptr;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_NO_FATAL_FAILURE(StartAndWaitForTheMidlet());
        EXPECT_EQ(InOrder(TakeWindowMessages()), kStarted);
        EXPECT_EQ(kjava_vmThreadRunning.load(), 1);

        ASSERT_EQ(ovms_vm_suspendMidlet(10000), 0);
        ASSERT_TRUE(WaitForWindowMessage(VM_NOTIFY_SUSPEND_MIDLET));
        EXPECT_EQ(TakeWindowMessages(), kPaused);
        EXPECT_EQ(GetZvVmStatus(), static_cast<uint32_t>(ZV_VMEV_VM_SUSPENDED));
        EXPECT_EQ(kjava_vmThreadPaused.load(), 1);
        EXPECT_EQ(Lifecycle(), std::vector<std::string>{"pause"});

        ASSERT_EQ(ovms_vm_resumeMidlet(), 0);
        ASSERT_TRUE(WaitForWindowMessage(VM_NOTIFY_RESUME_MIDLET));
        EXPECT_EQ(TakeWindowMessages(), kResumed);
        ASSERT_TRUE(WaitForLifecycle(1));
        EXPECT_EQ(Lifecycle(), std::vector<std::string>{"resume"});

        ASSERT_EQ(ovms_vm_stopMidlet(), 0);
        Finish();
        EXPECT_EQ(TakeWindowMessages(), kStopped);
        EXPECT_EQ(Lifecycle(), std::vector<std::string>{"destroy"});
        EXPECT_EQ(kve_getRunResult(), MX_VM_START_EXITED);  // the application ended through its destroy
        EXPECT_EQ(GetZvVmStatus(), static_cast<uint32_t>(ZV_VMEV_VM_STOPPED));

        // The heap is reserved once, the VM runs in it, and the run's traces
        // are cleared for the next one.
        EXPECT_TRUE(vm_.nativeMemoryInReservedHeap);
        EXPECT_EQ(kve_getJavaHeap()->blocks.heapSize, 0x200000u);
        if (run == 0)
            firstHeap = kve_getJavaHeap()->blocks.heapAddress;
        EXPECT_EQ(kve_getJavaHeap()->blocks.heapAddress, firstHeap);
        EXPECT_EQ(kve_getJavaHeap()->inUse, 0u);
        EXPECT_TRUE(HeapIsClear());
        EXPECT_EQ(vm_.className, kTransientClass);
        EXPECT_EQ(vm_.app.trusted, 0);  // the loader's block is taken as it is
    }
    EXPECT_EQ(vm_.starts, 2);
}

TEST_F(KveRun, StopWhilePausedLeavesThePauseAndDestroysTheApplication)
{
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForTheMidlet());
    ASSERT_EQ(ovms_vm_suspendMidlet(0), 0);
    ASSERT_TRUE(WaitForWindowMessage(VM_NOTIFY_SUSPEND_MIDLET));
    TakeWindowMessages();
    ASSERT_EQ(ovms_vm_stopMidlet(), 0);
    Finish();
    // The wrapper resumes a suspended VM before the application is
    // destroyed: the window hears of it, and the application is resumed.
    std::vector<UINT> stopped = kResumed;
    stopped.insert(stopped.end(), kStopped.begin(), kStopped.end());
    EXPECT_EQ(TakeWindowMessages(), stopped);
    EXPECT_EQ(Lifecycle(), (std::vector<std::string>{"pause", "resume", "destroy"}));
    EXPECT_EQ(kve_getRunResult(), MX_VM_START_EXITED);
}

TEST_F(KveRun, AStopThatIsNeverAnsweredIsForcedAfterThreeSeconds)
{
    vm_.script = Script::NeverAnswers;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForTheMidlet());
    TakeWindowMessages();
    ASSERT_EQ(ovms_vm_stopMidlet(), 0);
    // The stop time-out is armed before the VM is asked to destroy the
    // application, so it runs once the application has been asked (and
    // hangs).
    {
        std::unique_lock<std::mutex> guard(vm_.lock);
        ASSERT_TRUE(vm_.changed.wait_for(guard, kPatience, [&] {
            return std::find(vm_.lifecycle.begin(), vm_.lifecycle.end(), "destroy") != vm_.lifecycle.end();
        }));
    }
    platform::time::AdvanceVirtualClock(2999);
    EXPECT_EQ(TakeWindowMessages(), std::vector<UINT>{});
    EXPECT_EQ(g_mxVm.terminateRequested, 0);
    platform::time::AdvanceVirtualClock(1);
    Finish();
    EXPECT_EQ(TakeWindowMessages(), std::vector<UINT>{VM_NOTIFY_STOP_MIDLET});
    EXPECT_EQ(kve_getRunResult(), MX_VM_START_TERMINATED);
}

TEST_F(KveRun, AStartThatFailsEndsTheRunWithItsResult)
{
    vm_.script = Script::FailsToStart;
    Start();
    Finish();
    EXPECT_EQ(TakeWindowMessages(), std::vector<UINT>{VM_NOTIFY_STOP_MIDLET});
    EXPECT_EQ(vm_.starts, 0);
    EXPECT_EQ(kve_getRunResult(), MX_VM_START_FAILED);
    EXPECT_EQ(kve_getJavaHeap()->inUse, 0u);
}

TEST_F(KveRun, StoppingAPausedRunByKillingItsThreadsLeavesNoLockHeld)
{
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForTheMidlet());
    ASSERT_EQ(ovms_vm_suspendMidlet(10000), 0);
    ASSERT_TRUE(WaitForWindowMessage(VM_NOTIFY_SUSPEND_MIDLET));
    // The execution thread waits inside the pause; the window gives up on
    // the run and ends its threads.
    kjava_killVmThread();
    EXPECT_EQ(WaitForSingleObject(exec_, test_support::kWaitBoundMs), WAIT_OBJECT_0);
    CloseHandle(std::exchange(exec_, nullptr));
    HANDLE locked = kjava_createEvent();
    std::thread([&] {
        ZvSystemLock();
        kjava_eventSet(locked);
        ZvSystemUnlock();
    }).join();
    EXPECT_EQ(kjava_waitForObject(locked, 0), 0);
    kjava_closeHandle(locked);

    // The next run of the process goes through as usual.
    TakeWindowMessages();
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForTheMidlet());
    ASSERT_EQ(ovms_vm_stopMidlet(), 0);
    Finish();
    EXPECT_EQ(kve_getRunResult(), MX_VM_START_EXITED);
}

TEST_F(KveRun, MailboxesClosedUnderAPausedVmEndTheWaitInsteadOfSpinning)
{
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForTheMidlet());
    ASSERT_EQ(ovms_vm_suspendMidlet(10000), 0);
    ASSERT_TRUE(WaitForWindowMessage(VM_NOTIFY_SUSPEND_MIDLET));
    // The execution thread waits inside the pause when its mailbox goes; it
    // leaves the pause, and the VM, told to stop, ends the run.
    kjava_mbox_closeAll();
    EXPECT_EQ(KmVmTerminate(1), 0);
    EXPECT_EQ(WaitForSingleObject(exec_, test_support::kWaitBoundMs), WAIT_OBJECT_0);
    CloseHandle(std::exchange(exec_, nullptr));
    EXPECT_EQ(kve_getRunResult(), MX_VM_START_TERMINATED);
}

TEST_F(KveRun, ASecondStartDuringARunIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForTheMidlet());
    ASSERT_EQ(ovms_vm_startMidlet(OVMS_TRANSIENT_SUITE_ID, 0, kjava_vmStateCallback), 0);
    ASSERT_EQ(ovms_vm_stopMidlet(), 0);
    Finish();
    EXPECT_EQ(vm_.starts, 1);
}

// What the MIDlet finds of COM: natives create COM objects (the imaging
// factory) on the execution thread.
HRESULT g_factoryResult = E_FAIL;

void CreateTheImagingFactory()
{
    IImagingFactory* factory = nullptr;
    g_factoryResult = CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                       reinterpret_cast<void**>(&factory));
    if (factory)
        factory->Release();
}

TEST_F(KveRun, TheExecutionThreadIsInsideComForTheRunAndNoOtherThreadIs)
{
    g_factoryResult = E_FAIL;
    vm_.insideRun = CreateTheImagingFactory;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForTheMidlet());
    ASSERT_EQ(ovms_vm_stopMidlet(), 0);
    Finish();
    EXPECT_EQ(g_factoryResult, S_OK);
    IImagingFactory* factory = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                               reinterpret_cast<void**>(&factory)),
              CO_E_NOTINITIALIZED);
}

// ---- An installed suite: MIDlet entry, JAD and JAR from the storage ----------------

class KveInstalledSuite : public ovc_test::StartedStorageTest {
protected:
    void SetUp() override
    {
        StartedStorageTest::SetUp();
        g_vm = &vm_;
        vm_.script = Script::RecordOnly;
        vm_test::RegisterRuntimeNatives();
        const VmkitScenario scenario = Scenario();
        vmkitSetScenario(&scenario);
        kve_setRunServices(FakeServices());
        suite_ = AddSuite(ovc_test::SuiteRecord("Game", "Acme"));
        ASSERT_GE(suite_, 0);
    }
    void TearDown() override
    {
        kve_setRunServices(KveRunServices{});
        vmkitSetScenario(nullptr);
        g_vm = nullptr;
        StartedStorageTest::TearDown();
    }
    static std::string GameJar()
    {
        const std::vector<unsigned char> jar = TestJar(
            "Manifest-Version: 1.0\r\nMIDlet-1: First, /icon.png, game.First\r\n"
            "MIDlet-2: Second, /icon.png, game.Second\r\n");
        return std::string(jar.begin(), jar.end());
    }
    void Install(const std::string& jarPath, const std::string& jad, const std::string& jar, int jarSize)
    {
        ASSERT_EQ(ovms_jdx_init(suite_), 0);
        OVMS_JdxHeader header{};
        std::snprintf(header.jarPath, sizeof header.jarPath, "%s", jarPath.c_str());
        header.descriptorSize = static_cast<DWORD>(jad.size());
        header.jarSize = static_cast<DWORD>(jarSize);
        header.midletCount = 2;
        ASSERT_EQ(ovms_jdx_writeHeader(&header), 0);
        OVMS_MidletInfo first{};
        std::snprintf(first.className, sizeof first.className, "game.First");
        OVMS_MidletInfo second{};
        std::snprintf(second.className, sizeof second.className, "game.Second");
        ASSERT_EQ(ovms_jdx_writeMidlet(0, &first), 0);
        ASSERT_EQ(ovms_jdx_writeMidlet(1, &second), 0);
        ASSERT_EQ(ovms_jdx_fini(1), 0);
        const DWORD sizes[2] = {0, static_cast<DWORD>(jad.size())};
        ASSERT_EQ(ovms_raw_init(suite_, 2, sizes), 0);
        ASSERT_EQ(ovms_raw_updateEntry(0, "META-INF/MANIFEST.MF", nullptr, nullptr, 0), 0);
        ASSERT_EQ(ovms_raw_updateEntry(1, "__JAD__", jad.data(), nullptr, 0), 0);
        ASSERT_EQ(ovms_raw_fini(1), 0);
        WriteStorageFile("0.jar", ovc_test::ToBytes(jar));
    }
    // The execution side's command 1 for (suite, MIDlet), on this thread.
    int RunStart(int midlet)
    {
        VmControlCommand start{};
        start.source = VM_SOURCE_CONTROL;
        start.command = VM_CMD_START;
        int domain = -1;
        ovms_buf_writeField(start.payload, VM_COMMAND_PAYLOAD_SIZE, VM_START_SUITE_AT, OVMS_FIELD_WORD, &suite_, 4);
        ovms_buf_writeField(start.payload, VM_COMMAND_PAYLOAD_SIZE, VM_START_MIDLET_AT, OVMS_FIELD_WORD, &midlet,
                            4);
        ovms_buf_writeField(start.payload, VM_COMMAND_PAYLOAD_SIZE, VM_START_DOMAIN_AT, OVMS_FIELD_WORD, &domain,
                            4);
        return kve_handleCommand(&start);
    }
    ScriptedMidlet vm_;
    int suite_ = -1;
};

TEST_F(KveInstalledSuite, TheLaunchBlockComesFromTheMidletTableTheStoredJadAndTheJar)
{
    const std::string jad = "MIDlet-Name: Game\r\nMIDlet-Vendor: Acme\r\n";
    const std::string jar = GameJar();
    Install("gfs://java/0.jar", jad, jar, static_cast<int>(jar.size()));
    EXPECT_EQ(RunStart(1), 2);
    EXPECT_EQ(vm_.starts, 1);
    EXPECT_EQ(vm_.className, "game.Second");
    EXPECT_EQ(vm_.app.jarSize, static_cast<int32_t>(jar.size()));
    EXPECT_EQ(vm_.app.jarAddr, nullptr);
    EXPECT_EQ(vm_.jad, jad);
    EXPECT_EQ(vm_.jar, jar);
    EXPECT_EQ(vm_.jarReadPastEnd, 0);
    EXPECT_EQ(vm_.app.jadRead, nullptr);
    EXPECT_EQ(vm_.app.trusted, 1);
    EXPECT_EQ(kve_getRunResult(), MX_VM_START_EXITED);
}

TEST_F(KveInstalledSuite, AMissingJarOrMidletFailsTheStart)
{
    const std::string jad = "MIDlet-Name: Game\r\n";
    Install("gfs://java/missing.jar", jad, "", 10);
    // Every read of a JAR that could not be opened fails; the VM sees it
    // and does not start the MIDlet.
    EXPECT_EQ(RunStart(0), 2);
    EXPECT_EQ(vm_.starts, 0);
    EXPECT_LT(kve_getRunResult(), 0);

    // A MIDlet the table does not hold: no VM start, a failed run.
    vm_.starts = 0;
    EXPECT_EQ(RunStart(5), 2);
    EXPECT_EQ(vm_.starts, 0);
    EXPECT_EQ(kve_getRunResult(), -1);
}

// The MIDlet writes a record store and leaves it open.
void LeaveARecordStoreOpen()
{
    const int length = ZvFileGetNameBySuite(u"Acme", 4, u"Game", 4, ZV_FILE_RMS_RS1, nullptr);
    std::u16string name(length > 0 ? length : 0, u'?');
    ZvFileGetNameBySuite(u"Acme", 4, u"Game", 4, ZV_FILE_RMS_RS1, name.data());
    g_vm->availableInRun = ZvFileGetAvailableSpace();
    g_vm->recordStore = ZvFileOpen(name.data(), length, ZV_FILE_W);
    ZvFileBeginCommit(u"Acme", 4, u"Game", 4);
    ZvFileWrite(g_vm->recordStore, "records", 7);
    ZvFileEndCommit(u"Acme", 4, u"Game", 4);
}

TEST_F(KveInstalledSuite, TheRunHasTheSuitesRecordStoresAndClosesWhatItLeftOpen)
{
    const std::string jar = GameJar();
    Install("gfs://java/0.jar", "MIDlet-Name: Game\r\n", jar, static_cast<int>(jar.size()));
    ovms_vm_postStartCommand(suite_, 0, -1, nullptr);  // names the running suite
    vm_.insideRun = LeaveARecordStoreOpen;
    EXPECT_EQ(RunStart(0), 2);
    EXPECT_EQ(vm_.availableInRun, ZV_FILE_QUOTA);
    ASSERT_NE(vm_.recordStore, -1);
    EXPECT_EQ(ZvFileClose(vm_.recordStore), -1);  // closed by the end of the run
    EXPECT_EQ(ReadStorageFile(std::to_string(suite_) + ".rs1"), ovc_test::ToBytes("records"));
}

// The MIDlet opens a FileConnection output stream and never closes it.
void LeaveAFileStreamOpen()
{
    static char16_t path[] = u"root1/left.txt";
    DevFileConnectionRecord connection{nullptr, -1, path, 14, 0, DEV_FC_MODE_READ_WRITE, -1, 1};
    int32_t stream = -1;
    if (DevFileConnectionOpenOutputStream(&connection, &stream) == DEV_FC_OK)
        g_vm->fileStream = stream;
}

TEST_F(KveInstalledSuite, FileStreamsTheMidletLeftOpenAreClosedWhenTheRunEnds)
{
    const std::string jar = GameJar();
    Install("gfs://java/0.jar", "MIDlet-Name: Game\r\n", jar, static_cast<int>(jar.size()));
    CreateDirectoryW(u"\\My Documents", nullptr);
    HANDLE file = CreateFileW(u"\\My Documents\\left.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    vm_.insideRun = LeaveAFileStreamOpen;
    EXPECT_EQ(RunStart(0), 2);
    ASSERT_NE(vm_.fileStream, -1);
    // An open stream would keep the file from being deleted.
    EXPECT_TRUE(DeleteFileW(u"\\My Documents\\left.txt")) << GetLastError();
    int32_t length = 1;
    EXPECT_EQ(DevFileConnectionWrite(vm_.fileStream, "x", &length), DEV_FC_IO_ERROR);
}

TEST(KveCommands, InstallWorkAndNoOpsAreAnsweredWithoutARun)
{
    struct Case {
        uint32_t command;
        bool installProvided;
        int result;
        int installCalls;
    };
    static int installCalls = 0;
    const Case cases[] = {
        {VM_CMD_INSTALL, true, 7, 1},
        {VM_CMD_INSTALL_DIRECT, true, 7, 1},
        {VM_CMD_INSTALL, false, -1, 0},
        {VM_CMD_NOP_53, true, 1, 0},
        {VM_CMD_NOP_54, true, 1, 0},
        {VM_CMD_EVENT_ACK, true, 0, 0},
        {99, true, 0, 0},
    };
    test_support::DeviceRoot device;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        installCalls = 0;
        KveRunServices services{};
        if (c.installProvided)
            services.storage.dispatchInstall = [](const VmControlCommand*) {
                ++installCalls;
                return 7;
            };
        kve_setRunServices(services);
        VmControlCommand command{};
        command.command = c.command;
        EXPECT_EQ(kve_handleCommand(&command), c.result);
        EXPECT_EQ(installCalls, c.installCalls);
        EXPECT_EQ(kve_getJavaHeap()->inUse, 0u);
    }
    kve_setRunServices(KveRunServices{});
}

// ---- The memory check before the first heap (a fresh process per case) -------------

int g_exitCode = -1;
std::vector<std::string> g_hostCalls;

MOLTRA_CHILD_MAIN(KveReserveHeap)
{
    // args: available physical bytes, JavaHeapSize (0: unset)
    test_support::DeviceRoot device;
    platform::device::ProfileSetInt("memory.total_phys", 64 << 20);
    platform::device::ProfileSetInt("memory.avail_phys", std::stoll(args.at(0)));
    const DWORD heapSize = static_cast<DWORD>(std::stoul(args.at(1)));
    if (heapSize)
        RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kJavaHeapSize, heapSize, true);
    else
        RegUtil::DeleteValue(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kJavaHeapSize);
    platform::kernel::SetExitProcessHook([](UINT code) { g_exitCode = static_cast<int>(code); });
    KveRunServices services{};
    services.host.messageBox = [](HWND owner, const WCHAR*, const WCHAR*, UINT type) {
        g_hostCalls.push_back("box " + std::to_string(owner == nullptr) + " " + std::to_string(type));
        return 1;
    };
    services.host.postToManager = [](UINT message, WPARAM wParam, LPARAM lParam) {
        g_hostCalls.push_back("manager " + std::to_string(message) + " " + std::to_string(wParam) + " " +
                              std::to_string(lParam));
        return TRUE;
    };
    kve_setRunServices(services);
    kve_reserveJavaHeap();
    const KveJavaHeap* heap = kve_getJavaHeap();
    if (g_exitCode == 0) {
        const std::string stopNotice = "manager " + std::to_string(VM_NOTIFY_STOP_MIDLET) + " 0 1";
        bool told = g_hostCalls == std::vector<std::string>{"box 1 48", stopNotice};
        return told && heap->blocks.heapAddress == nullptr ? 10 : 1;
    }
    if (g_exitCode != -1 || !g_hostCalls.empty())
        return 2;
    const DWORD expected = heapSize ? heapSize : 0x200000;
    if (!heap->blocks.heapAddress || heap->blocks.heapSize != expected || heap->inUse != 1)
        return 3;
    // A later reservation in the same process skips the check.
    kve_releaseJavaHeap();
    platform::device::ProfileSetInt("memory.avail_phys", 0);
    uint8_t* first = heap->blocks.heapAddress;
    kve_reserveJavaHeap();
    return g_exitCode == -1 && heap->blocks.heapAddress == first ? 20 : 4;
}

TEST(KveJavaHeapCrossProcess, TooLittleFreeMemoryBeforeTheFirstHeapEndsTheProcess)
{
    struct Case {
        const char* available;
        const char* heapSize;
        int outcome;  // 10 the process ended after telling user and manager, 20 heap reserved
    };
    const Case cases[] = {
        {"2097152", "0", 20},                                        // unset size: 2 MB heap, 2 MB must stay free
        {"2097151", "0", 10},       {"6291456", "2097152", 20},      // 6 MB - 1 MB - 2 MB leaves 3 MB
        {"5242879", "2097152", 10}, {"16777216", "4294967295", 10},  // a size that would wrap in 32 bits
    };
    // Each case needs a process of its own (only the first heap is checked);
    // they run side by side, as the start of an emulated process is slow.
    std::vector<test_support::Child> children;
    for (const Case& c : cases)
        children.push_back(test_support::RunChild("KveReserveHeap", {c.available, c.heapSize}));
    for (size_t i = 0; i < children.size(); ++i)
        EXPECT_EQ(children[i].Wait(), cases[i].outcome) << cases[i].available << " " << cases[i].heapSize;
}

}  // namespace
