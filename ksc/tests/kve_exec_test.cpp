#include "kve_exec.h"

#include "kjava_mbox.h"
#include "kjava_os.h"
#include "kjava_vm_thread.h"
#include "kve_run_services.h"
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

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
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

// ---- A VM that runs a MIDlet as a script ----------------------------------------

enum class Script {
    Normal,        // starts, pauses, resumes and ends as asked
    NeverAnswers,  // ignores the request to destroy the application
    FailsToStart,  // returns an error at once
    RecordOnly,    // reads what it was given and ends
};

struct FakeVm {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> requests;
    // One count per queued request. The VM waits on it with a platform wait,
    // as a real VM waits for its events, so that ending its thread takes
    // effect there.
    HANDLE queued = CreateSemaphoreW(nullptr, 0, 100, nullptr);
    ~FakeVm() { CloseHandle(queued); }
    std::vector<std::string> taken;
    Script script = Script::Normal;
    int initializeResult = 0;
    // What the last start was given.
    int heapSize = 0;
    void* heapAddr = nullptr;
    bool heapWasClear = false;
    ZVT_MIDP_Application app{};
    std::string className;
    std::string jad;
    std::string jar;
    int jarReadPastEnd = 0;
    int starts = 0;
    // Work of the MIDlet inside the run, and what it saw.
    void (*insideRun)() = nullptr;
    int availableInRun = -1;
    intptr_t recordStore = -1;
    int32_t fileStream = -1;
};
FakeVm* g_vm = nullptr;

void Request(const char* what)
{
    {
        std::lock_guard<std::mutex> guard(g_vm->lock);
        g_vm->requests.push_back(what);
    }
    ReleaseSemaphore(g_vm->queued, 1, nullptr);
}

std::string TakeRequest()
{
    if (WaitForSingleObject(g_vm->queued, test_support::kWaitBoundMs) != WAIT_OBJECT_0)
        return "none";
    std::lock_guard<std::mutex> guard(g_vm->lock);
    std::string r = g_vm->requests.front();
    g_vm->requests.pop_front();
    g_vm->taken.push_back(r);
    g_vm->changed.notify_all();
    return r;
}

int VmPause(int)
{
    Request("pause");
    return 0;
}
int VmResume(int)
{
    Request("resume");
    return 0;
}
int VmDestroy(int)
{
    Request("destroy");
    return 0;
}
int VmTerminate(int)
{
    Request("terminate");
    return 0;
}
int VmInitialize(int, int)
{
    return g_vm->initializeResult;
}

int RunScript(mxVmEventHandler handler)
{
    handler(1, ZV_VMEV_VM_STARTED, 0);
    handler(1, ZV_VMEV_PAINT_READY, 0);
    // The window has seen the first frame before the application starts.
    if (!WaitForWindowMessage(VM_NOTIFY_START_MIDLET))
        return -98;
    handler(1, ZV_VMEV_APP_STARTED, 0);
    for (;;) {
        std::string request = TakeRequest();
        if (request == "pause") {
            handler(1, ZV_VMEV_APP_PAUSED, 0);
            handler(1, ZV_VMEV_VM_SUSPENDED, 0);  // returns when the pause is left
            continue;
        }
        if (request == "resume") {
            handler(1, ZV_VMEV_VM_RESUMED, 0);
            handler(1, ZV_VMEV_APP_RESUMED, 0);
            continue;
        }
        if (request == "destroy") {
            if (g_vm->script == Script::NeverAnswers)
                continue;
            handler(1, ZV_VMEV_APP_DESTROYED, 0);
            handler(1, ZV_VMEV_VM_STOPPED, 0);
            return 0;
        }
        if (request == "terminate") {
            handler(1, ZV_VMEV_VM_STOPPED, 0);
            return -11;
        }
        return -99;  // nothing came: the test fails on the result
    }
}

int VmStart(int vmId, int heapSize, void* heapAddr, const ZVT_MIDP_Application* app, mxVmEventHandler handler,
            int paramCount, const char* const*, const int*)
{
    EXPECT_EQ(vmId, 1);
    EXPECT_EQ(paramCount, 0);
    ++g_vm->starts;
    g_vm->heapSize = heapSize;
    g_vm->heapAddr = heapAddr;
    const auto* bytes = static_cast<const uint8_t*>(heapAddr);
    g_vm->heapWasClear = heapAddr && std::all_of(bytes, bytes + heapSize, [](uint8_t b) { return b == 0; });
    if (heapAddr)
        std::memset(heapAddr, 0x5A, 64);  // the run leaves traces in its heap
    g_vm->app = *app;
    g_vm->className.assign(app->className ? app->className : "", app->className ? app->classNameLen : 0);
    if (app->jadAddr)
        g_vm->jad.assign(static_cast<const char*>(app->jadAddr), app->jadSize);
    if (app->jarRead) {
        std::string jar(static_cast<size_t>(app->jarSize), '\0');
        int got = app->jarRead(jar.data(), 0, app->jarSize);
        g_vm->jar = got >= 0 ? jar.substr(0, got) : "read failed";
        char past[4];
        g_vm->jarReadPastEnd = app->jarRead(past, app->jarSize, 4);
    }
    if (g_vm->insideRun)
        g_vm->insideRun();
    switch (g_vm->script) {
    case Script::FailsToStart: return -1;
    case Script::RecordOnly: return 0;
    default: return RunScript(handler);
    }
}

int PrepareTransient(ZVT_MIDP_Application* app, int* domainId)
{
    static const char kClass[] = "demo.Transient";
    app->className = kClass;
    app->classNameLen = sizeof kClass - 1;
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
    s.vmInitialize = VmInitialize;
    s.vmStartMIDP = VmStart;
    s.vmPause = VmPause;
    s.vmResume = VmResume;
    s.vmDestroy = VmDestroy;
    s.vmTerminate = VmTerminate;
    s.prepareLaunch = PrepareTransient;
    s.finishLaunch = FinishTransient;
    s.runningSuiteTrust = Trusted;
    s.postToVmWindow = PostToVmWindow;
    return s;
}

// ---- The threaded road: the test is the VM window --------------------------------

class KveRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, u"Moltra_Dir",
                                       u"\\Program Files\\Moltra", true));
        platform::time::EnableVirtualClock();
        g_vm = &vm_;
        kve_setRunServices(FakeServices());
        kve_installVmThreadHandlers();
        TakeWindowMessages();
    }
    void TearDown() override
    {
        kjava_killVmThread();
        kjava_setVmThreadHandlers(KJavaVmThreadHandlers{});
        kve_setRunServices(KveRunServices{});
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

    test_support::DeviceRoot device_;
    FakeVm vm_;
    HANDLE exec_ = nullptr;
};

// Messages of each phase of a run, as the window receives them.
const std::vector<UINT> kStarted = {VM_NOTIFY_VMPAINTREADY, VM_NOTIFY_START_MIDLET, VM_NOTIFY_APPSTARTED};
const std::vector<UINT> kPaused = {VM_NOTIFY_SUSPEND_MIDLET};
const std::vector<UINT> kResumed = {VM_NOTIFY_RESUME_MIDLET};
const std::vector<UINT> kStopped = {VM_NOTIFY_APPDESTORYED, VM_NOTIFY_STOP_MIDLET};

TEST_F(KveRun, StartPauseResumeStopTwiceInOneProcess)
{
    void* firstHeap = nullptr;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Start();
        ASSERT_TRUE(WaitForWindowMessage(VM_NOTIFY_APPSTARTED));
        EXPECT_EQ(TakeWindowMessages(), kStarted);
        EXPECT_EQ(kjava_vmThreadRunning.load(), 1);

        ASSERT_EQ(ovms_vm_suspendMidlet(10000), 0);
        ASSERT_TRUE(WaitForWindowMessage(VM_NOTIFY_SUSPEND_MIDLET));
        EXPECT_EQ(TakeWindowMessages(), kPaused);
        EXPECT_EQ(GetZvVmStatus(), static_cast<uint32_t>(ZV_VMEV_VM_SUSPENDED));
        EXPECT_EQ(kjava_vmThreadPaused.load(), 1);

        ASSERT_EQ(ovms_vm_resumeMidlet(), 0);
        ASSERT_TRUE(WaitForWindowMessage(VM_NOTIFY_RESUME_MIDLET));
        EXPECT_EQ(TakeWindowMessages(), kResumed);

        ASSERT_EQ(ovms_vm_stopMidlet(), 0);
        Finish();
        EXPECT_EQ(TakeWindowMessages(), kStopped);
        EXPECT_EQ(kve_getRunResult(), 0);
        EXPECT_EQ(GetZvVmStatus(), static_cast<uint32_t>(ZV_VMEV_VM_STOPPED));

        // The heap is reserved once and handed over cleared to every run.
        EXPECT_TRUE(vm_.heapWasClear);
        EXPECT_EQ(vm_.heapSize, 0x200000);
        if (run == 0)
            firstHeap = vm_.heapAddr;
        EXPECT_EQ(vm_.heapAddr, firstHeap);
        EXPECT_EQ(kve_getJavaHeap()->inUse, 0u);
        EXPECT_EQ(vm_.className, "demo.Transient");
        EXPECT_EQ(vm_.app.trusted, 0);  // the loader's block is taken as it is
    }
    EXPECT_EQ(vm_.starts, 2);
}

TEST_F(KveRun, StopWhilePausedLeavesThePauseAndDestroysTheApplication)
{
    Start();
    ASSERT_TRUE(WaitForWindowMessage(VM_NOTIFY_APPSTARTED));
    ASSERT_EQ(ovms_vm_suspendMidlet(0), 0);
    ASSERT_TRUE(WaitForWindowMessage(VM_NOTIFY_SUSPEND_MIDLET));
    TakeWindowMessages();
    ASSERT_EQ(ovms_vm_stopMidlet(), 0);
    Finish();
    EXPECT_EQ(TakeWindowMessages(), kStopped);
    EXPECT_EQ(kve_getRunResult(), 0);
}

TEST_F(KveRun, AStopThatIsNeverAnsweredIsForcedAfterThreeSeconds)
{
    vm_.script = Script::NeverAnswers;
    Start();
    ASSERT_TRUE(WaitForWindowMessage(VM_NOTIFY_APPSTARTED));
    TakeWindowMessages();
    ASSERT_EQ(ovms_vm_stopMidlet(), 0);
    // The stop time-out is armed before the VM is asked to destroy the
    // application, so it runs once the VM has taken (and ignored) the request.
    {
        std::unique_lock<std::mutex> guard(vm_.lock);
        ASSERT_TRUE(vm_.changed.wait_for(guard, kPatience, [&] {
            return std::find(vm_.taken.begin(), vm_.taken.end(), "destroy") != vm_.taken.end();
        }));
    }
    platform::time::AdvanceVirtualClock(2999);
    EXPECT_EQ(TakeWindowMessages(), std::vector<UINT>{});
    platform::time::AdvanceVirtualClock(1);
    Finish();
    EXPECT_EQ(TakeWindowMessages(), std::vector<UINT>{VM_NOTIFY_STOP_MIDLET});
    EXPECT_EQ(kve_getRunResult(), -11);
}

TEST_F(KveRun, FailedStartsEndTheRunWithTheirResult)
{
    struct Case {
        Script script;
        int initializeResult;
        int starts;
        int runResult;  // 1: left as the last run set it
    };
    const Case cases[] = {
        {Script::FailsToStart, 0, 1, -1}, {Script::Normal, -3, 0, 1},  // the VM data could not be reset: no start
    };
    for (const Case& c : cases) {
        vm_.script = c.script;
        vm_.initializeResult = c.initializeResult;
        vm_.starts = 0;
        Start();
        Finish();
        EXPECT_EQ(TakeWindowMessages(), std::vector<UINT>{VM_NOTIFY_STOP_MIDLET});
        EXPECT_EQ(vm_.starts, c.starts);
        if (c.runResult != 1) {
            EXPECT_EQ(kve_getRunResult(), c.runResult);
        }
        EXPECT_EQ(kve_getJavaHeap()->inUse, 0u);
    }
}

TEST_F(KveRun, StoppingAPausedRunByKillingItsThreadsLeavesNoLockHeld)
{
    Start();
    ASSERT_TRUE(WaitForWindowMessage(VM_NOTIFY_APPSTARTED));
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
    Start();
    ASSERT_TRUE(WaitForWindowMessage(VM_NOTIFY_APPSTARTED));
    ASSERT_EQ(ovms_vm_stopMidlet(), 0);
    Finish();
    EXPECT_EQ(kve_getRunResult(), 0);
}

TEST_F(KveRun, MailboxesClosedUnderAPausedVmEndTheWaitInsteadOfSpinning)
{
    Start();
    ASSERT_TRUE(WaitForWindowMessage(VM_NOTIFY_APPSTARTED));
    ASSERT_EQ(ovms_vm_suspendMidlet(10000), 0);
    ASSERT_TRUE(WaitForWindowMessage(VM_NOTIFY_SUSPEND_MIDLET));
    // The execution thread waits inside the pause when its mailbox goes; it
    // leaves the pause, and the VM, told to stop, ends the run.
    kjava_mbox_closeAll();
    Request("terminate");
    EXPECT_EQ(WaitForSingleObject(exec_, test_support::kWaitBoundMs), WAIT_OBJECT_0);
    CloseHandle(std::exchange(exec_, nullptr));
    EXPECT_EQ(kve_getRunResult(), -11);
}

TEST_F(KveRun, ASecondStartDuringARunIsRefused)
{
    Start();
    ASSERT_TRUE(WaitForWindowMessage(VM_NOTIFY_APPSTARTED));
    ASSERT_EQ(ovms_vm_startMidlet(OVMS_TRANSIENT_SUITE_ID, 0, kjava_vmStateCallback), 0);
    ASSERT_EQ(ovms_vm_stopMidlet(), 0);
    Finish();
    EXPECT_EQ(vm_.starts, 1);
}

// ---- An installed suite: MIDlet entry, JAD and JAR from the storage ----------------

class KveInstalledSuite : public ovc_test::StartedStorageTest {
protected:
    void SetUp() override
    {
        StartedStorageTest::SetUp();
        g_vm = &vm_;
        vm_.script = Script::RecordOnly;
        kve_setRunServices(FakeServices());
        suite_ = AddSuite(ovc_test::SuiteRecord("Game", "Acme"));
        ASSERT_GE(suite_, 0);
    }
    void TearDown() override
    {
        kve_setRunServices(KveRunServices{});
        g_vm = nullptr;
        StartedStorageTest::TearDown();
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
    FakeVm vm_;
    int suite_ = -1;
};

TEST_F(KveInstalledSuite, TheLaunchBlockComesFromTheMidletTableTheStoredJadAndTheJar)
{
    const std::string jad = "MIDlet-Name: Game\r\nMIDlet-Vendor: Acme\r\n";
    const std::string jar = "PK\x03\x04 the archive";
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
    EXPECT_EQ(kve_getRunResult(), 0);
}

TEST_F(KveInstalledSuite, AMissingJarOrMidletFailsTheStart)
{
    const std::string jad = "MIDlet-Name: Game\r\n";
    Install("gfs://java/missing.jar", jad, "", 10);
    // Every read of a JAR that could not be opened fails; the VM sees it.
    EXPECT_EQ(RunStart(0), 2);
    EXPECT_EQ(vm_.starts, 1);
    EXPECT_EQ(vm_.jar, "read failed");
    EXPECT_EQ(vm_.jarReadPastEnd, -1);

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
    Install("gfs://java/0.jar", "MIDlet-Name: Game\r\n", "PK", 2);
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
    Install("gfs://java/0.jar", "MIDlet-Name: Game\r\n", "PK", 2);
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
            services.dispatchInstall = [](const VmControlCommand*) {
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
        RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, u"JavaHeapSize", heapSize, true);
    else
        RegUtil::DeleteValue(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, u"JavaHeapSize");
    platform::kernel::SetExitProcessHook([](UINT code) { g_exitCode = static_cast<int>(code); });
    KveRunServices services{};
    services.messageBox = [](HWND owner, const WCHAR*, const WCHAR*, UINT type) {
        g_hostCalls.push_back("box " + std::to_string(owner == nullptr) + " " + std::to_string(type));
        return 1;
    };
    services.postToManager = [](UINT message, WPARAM wParam, LPARAM lParam) {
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
