#include "kve_exec.h"

#include "kjava_gfx.h"
#include "kjava_mbox.h"
#include "km_service.h"
#include "kve_run_services.h"
#include "mx_vm_start.h"
#include "ovfs.h"
#include "ovmm.h"
#include "ovms.h"
#include "ovms_pcs.h"
#include "ovms_vm.h"
#include "utils/locale_mgr.h"
#include "utils/reg_util.h"
#include "utils/start_trace.h"
#include "utils/trace_log.h"
#include "vm_window_protocol.h"
#include "zv_file.h"
#include "zv_file_connection.h"
#include "zv_font.h"
#include "zv_http.h"
#include "zv_jabwt.h"
#include "zv_media.h"
#include "zv_midp20_permission.h"
#include "zv_pim.h"
#include "zv_vm_control_machine.h"
#include "zv_wma.h"
#include "zv_zlib.h"

#include <objbase.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kVmId = 1;
constexpr int kRunOver = 2;
constexpr DWORD kDefaultHeapSize = 0x200000;
constexpr int64_t kMinimumFreeMemory = 0x200000;

// Language module strings of the low-memory message box.
enum : UINT { kStrLowMemory = 1475, kStrLowMemoryCaption = 2522 };

// The run record: what one run opened and filled.
struct RunRecord {
    int jarHandle = -1;
    OVMS_JdxHeader header{};
    OVMS_MidletInfo midlet{};
    ZVT_MIDP_Application launch{};
    uint8_t* jad = nullptr;
};

RunRecord g_run;
VmControlCommand g_eventCommand;
KveJavaHeap g_heap;
bool g_heapAllocated = false;
uint32_t g_zscInitialized = 0;
std::atomic<uint32_t> g_vmStatus{0};
std::atomic<int> g_runResult{MX_VM_START_OK};

void Trace(const char* function, int line, const char* text, int value)
{
    TraceLog_PrintfA(TRACE_ERROR, function, line, false, false, text, value);
}

void PostToVmWindow(UINT message)
{
    kve_runServices().host.postToVmWindow(message, 0, 0);
}

// Waits on mailbox 4 until the control thread's next command (source 2)
// has been taken; anything else is dropped. With the mailbox gone (the run
// is being torn down) the wait ends: false.
bool TakeControlCommand(VmControlCommand* taken)
{
    for (;;) {
        VmMailboxMessage* message = nullptr;
        if (kjava_mbox_receive(KJAVA_MBOX_EXEC, &message) != 0)
            return false;
        if (!message)
            continue;
        bool fromControl = message->kind == VM_MSG_COMMAND &&
                           VmMessageCommand(message)->source == VM_SOURCE_CONTROL;
        if (fromControl && taken)
            *taken = *VmMessageCommand(message);
        kjava_mbox_freeMessage(message);
        if (fromControl)
            return true;
    }
}

// Inside the pause: the first resume or stop of the control thread ends it.
void WaitInPause()
{
    if (!TakeControlCommand(nullptr))
        return;  // the acknowledgement
    VmControlCommand request{};
    while (TakeControlCommand(&request)) {
        if (request.command == VM_CMD_RESUME || request.command == VM_CMD_STOP) {
            kjava_postVmCommandCode(KJAVA_POST_CONTROL, VM_CMD_PAUSE_LEFT);
            return;
        }
    }
}

void PostEvent(int eventCode)
{
    std::memset(&g_eventCommand, 0, sizeof g_eventCommand);
    g_eventCommand.source = VM_SOURCE_EVENT_HANDLER;
    g_eventCommand.command = VM_CMD_VM_EVENT;
    g_eventCommand.payload[VM_EVENT_CODE_AT] = static_cast<uint8_t>(eventCode);
    kjava_postVmCommand(KJAVA_POST_CONTROL, &g_eventCommand);
}

// Fills the launch block of an installed suite from its MIDlet table, its
// stored JAD and its JAR. False (with a trace line) when the suite's entries
// cannot be read: the VM is then not started.
bool LoadInstalledSuite(int suiteId, int midletId)
{
    RunRecord& run = g_run;
    const bool opened = ovms_jdx_init(suiteId) == 0;
    bool ok = opened && ovms_jdx_readHeader(&run.header) == 0;
    ok = ok && ovms_jdx_readMidlet(midletId, &run.midlet) == 0;
    if (opened)
        ovms_jdx_fini(0);
    if (!ok) {
        Trace("kve_runApp", __LINE__, "MIDlet %d of the suite cannot be read\n", midletId);
        return false;
    }
    // The stored texts are fixed fields: nothing is read past their ends.
    run.header.jarPath[sizeof run.header.jarPath - 1] = '\0';
    run.midlet.className[sizeof run.midlet.className - 1] = '\0';

    const DWORD jadSize = run.header.descriptorSize;
    if (jadSize > 0x7FFFFFFFu) {
        Trace("kve_runApp", __LINE__, "JAD size %d out of range\n", static_cast<int>(jadSize));
        return false;
    }
    run.jad = static_cast<uint8_t*>(std::calloc(jadSize ? jadSize : 1, 1));
    if (!run.jad) {
        Trace("kve_runApp", __LINE__, "no memory for a JAD of %d bytes\n", static_cast<int>(jadSize));
        return false;
    }
    if (jadSize > 0 && ovms_raw_getEntryContent(suiteId, 1, run.jad, static_cast<int>(jadSize)) != 0)
        Trace("kve_runApp", __LINE__, "stored JAD of suite %d cannot be read\n", suiteId);

    const OVFS_Mode mode = {OVFS_ACCESS_READ, OVFS_OPEN_EXISTING};
    run.jarHandle = ovfs_open(run.header.jarPath, &mode);
    if (run.jarHandle < 0)
        Trace("kve_runApp", __LINE__, "JAR cannot be opened, ovfs error %d\n", ovfs_getLastError());

    ZVT_MIDP_Application& app = run.launch;
    app.jarSize = static_cast<int32_t>(run.header.jarSize);
    app.jarAddr = nullptr;
    app.jarRead = kve_readJar;
    app.className = run.midlet.className;
    app.classNameLen = static_cast<int32_t>(std::strlen(run.midlet.className));
    app.jadSize = static_cast<int32_t>(jadSize);
    app.jadAddr = run.jad;
    app.jadRead = nullptr;
    app.trusted = kve_runServices().host.runningSuiteTrust() > 0 ? 1 : 0;
    app.testAgent = nullptr;
    return true;
}

void CloseInstalledSuite()
{
    if (g_run.jarHandle >= 0)
        ovfs_close(g_run.jarHandle);
    std::free(g_run.jad);
}

int StartVm()
{
    return KamsVmStartMIDP(kVmId, static_cast<int>(g_heap.blocks.heapSize), g_heap.blocks.heapAddress,
                           &g_run.launch, kve_vmEventHandler, 0, nullptr, nullptr);
}

}  // namespace

// ---- Commands of the execution thread ---------------------------------------------

int kve_handleCommand(const VmControlCommand* command)
{
    if (!command)
        return 0;
    const KveSuiteStorage& storage = kve_runServices().storage;
    switch (command->command) {
    case VM_CMD_START:
        StartTrace_Step("execution thread takes the start");
        kve_reserveJavaHeap();
        StartTrace_Step("Java heap");
        zsc_init();
        StartTrace_Step("screen, fonts and sound of the run");
        kve_runApp(command);
        zsc_fini();
        kve_releaseJavaHeap();
        kjava_postVmCommandCode(KJAVA_POST_CONTROL, VM_CMD_TERMINATED);
        return kRunOver;
    case VM_CMD_INSTALL: {
        kve_reserveJavaHeap();
        int result = storage.dispatchInstall(command);
        kve_releaseJavaHeap();
        return result;
    }
    case VM_CMD_INSTALL_DIRECT: return storage.dispatchInstall(command);
    case VM_CMD_NOP_53:
    case VM_CMD_NOP_54: return 1;
    default: return 0;
    }
}

void kve_runApp(const VmControlCommand* command)
{
    int suiteId = -1;
    int midletId = -1;
    int domainId = -1;
    ovms_vm_parseStartCommand(command, &suiteId, &midletId, &domainId);
    g_run = RunRecord{};
    const KveProgramHost& host = kve_runServices().host;

    const int initResult = KmMoltraInitialize();

    const bool transient = suiteId == OVMS_TRANSIENT_SUITE_ID;
    bool loaded = false;
    if (transient) {
        loaded = host.prepareLaunch(&g_run.launch, &domainId) == 1;
    } else {
        loaded = LoadInstalledSuite(suiteId, midletId);
    }

    if (initResult == 0 && loaded) {
        if (domainId == -1)
            ovms_pcs_init(suiteId, 1);
        else
            ovms_pcs_init(domainId, 2);
        initialize_zv_pcs(g_run.launch.jadAddr, g_run.launch.jadSize);
        initialize_zv_fs();
        // Natives create COM objects (the imaging factory) on this thread.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        StartTrace_Step("suite, permissions and file systems of the run");
        int result = StartVm();
        g_runResult.store(result);
        if (result != MX_VM_START_OK)
            Trace("kve_runApp", __LINE__, "KamsVmStartMIDP() return %d\n", result);
        CoUninitialize();
        // Record stores still open are written back before the suite's
        // permission values are stored and its tables let go.
        finalize_zv_fs();
        ZvMidp20PermissionEndRun();
        ovms_pcs_fini();
    } else if (initResult == 0) {
        // The suite could not be read: no VM run, and the window learns it
        // from the run result.
        g_runResult.store(MX_VM_START_FAILED);
    }

    if (transient) {
        host.finishLaunch(&g_run.launch);
    } else {
        CloseInstalledSuite();
    }
    g_run = RunRecord{};
    ovms_vm_removeTransientSuite(command);
}

int kve_readJar(void* buffer, int offset, int size)
{
    if (ovfs_seek(g_run.jarHandle, offset, 0) < 0)
        return -1;
    return ovfs_read(g_run.jarHandle, buffer, size);
}

// ---- VM events -------------------------------------------------------------------------------

int kve_vmEventHandler(int, int eventCode, int)
{
    g_vmStatus.store(static_cast<uint32_t>(eventCode));
    switch (eventCode) {
    case ZV_VMEV_VM_STARTED:
    case ZV_VMEV_VM_STOPPED:
    case ZV_VMEV_APP_RESUMED: PostEvent(eventCode); break;
    case ZV_VMEV_VM_SUSPENDED:
        // No Java code runs until the pause is left.
        PostEvent(eventCode);
        WaitInPause();
        break;
    case ZV_VMEV_VM_RESUMED:
    case ZV_VMEV_APP_PAUSED:
        PostEvent(eventCode);
        TakeControlCommand(nullptr);
        break;
    case ZV_VMEV_PAINT_READY:
        PostToVmWindow(VM_NOTIFY_VMPAINTREADY);
        PostEvent(eventCode);
        TakeControlCommand(nullptr);
        break;
    case ZV_VMEV_APP_STARTED:
        PostEvent(eventCode);
        PostToVmWindow(VM_NOTIFY_APPSTARTED);
        break;
    case ZV_VMEV_APP_DESTROYED:
        PostToVmWindow(VM_NOTIFY_APPDESTORYED);
        PostEvent(eventCode);
        break;
    case ZV_VMEV_DISPLAY_SIZE_CHANGED:
    case ZV_VMEV_DISPLAY_SIZE_TAKEN: {
        kve_runServices().host.enableRepaintTimer(eventCode == ZV_VMEV_DISPLAY_SIZE_TAKEN ? 1 : 0);
        // The window code has reacted to the new size; the screen follows it.
        if (eventCode == ZV_VMEV_DISPLAY_SIZE_CHANGED)
            ResetKjavaGfxInfo();
        break;
    }
    default: break;
    }
    return 0;
}

uint32_t GetZvVmStatus()
{
    return g_vmStatus.load();
}

int kve_getRunResult()
{
    return g_runResult.load();
}

// ---- Java heap ---------------------------------------------------------------------------------

void kve_reserveJavaHeap()
{
    if (!g_heap.inUse && !g_heapAllocated) {
        MEMORYSTATUS status{};
        status.dwLength = sizeof status;
        GlobalMemoryStatus(&status);
        const int64_t heapSize = RegUtil::GetSettingDword(SettingName::kJavaHeapSize);
        // Wide arithmetic: a huge setting must not wrap into a small need.
        const int64_t freeAfter = static_cast<int64_t>(status.dwAvailPhys) - heapSize / 2 - heapSize;
        if (freeAfter < kMinimumFreeMemory) {
            g_heapAllocated = false;
            g_heap.inUse = 0;
            const KveProgramHost& host = kve_runServices().host;
            host.messageBox(nullptr, LocaleMgr_LoadStr(kStrLowMemory), LocaleMgr_LoadStr(kStrLowMemoryCaption),
                            MB_ICONEXCLAMATION | MB_OK);
            host.postToManager(VM_NOTIFY_STOP_MIDLET, 0, 1);
            ExitProcess(0);
            return;  // only under a test's exit hook
        }
    }
    if (g_heapAllocated) {
        std::memset(g_heap.blocks.heapAddress, 0, g_heap.blocks.heapSize);
    } else if (kjava_core_allocateHugeMemory(&g_heap.blocks) == 1) {
        g_heapAllocated = true;
        std::memset(g_heap.blocks.heapAddress, 0, g_heap.blocks.heapSize);
    } else {
        g_heapAllocated = false;
    }
    g_heap.inUse = 1;
}

void kve_releaseJavaHeap()
{
    if (g_heap.inUse != 1)
        return;
    ovmm_freeAllBlocks();
    if (g_heapAllocated)
        std::memset(g_heap.blocks.heapAddress, 0, g_heap.blocks.heapSize);
    g_heap.inUse = 0;
}

const KveJavaHeap* kve_getJavaHeap()
{
    return &g_heap;
}

// ---- Porting services of a run ----------------------------------------------------------------

void zsc_init()
{
    // A run whose threads were killed never reached zsc_fini. Its services
    // are stopped first: the wake event kept the stack mark of that run's
    // execution thread, and a thread of this run whose stack lies where that
    // one's did would have its wake-ups taken for the VM's own and dropped.
    if (g_zscInitialized)
        zsc_fini();
    g_zscInitialized = 1;
    ZvZlibSlotsReset();
    kjava_core_init();
    kjava_gfx_init();
    ZvFontSetupDefault();
    DirectShowAAC_Init();
    DirectShowAMR_Init();
    ToneSeq_Init();
    WMA_SMS_Module_Init();
}

void zsc_fini()
{
    TraceLog_PrintfA(TRACE_ERROR, "zsc_fini", __LINE__, false, false, "[zsc_fini] zsc_initialized=%d\n",
                     static_cast<int>(g_zscInitialized));
    if (!g_zscInitialized)
        return;
    // Streams the MIDlet left open would outlive the run: the reset of the
    // VM's data before the next run forgets them, and the process stays.
    DevFileConnectionCloseStreams();
    // Connections the MIDlet left open would keep Pocket Outlook logged on,
    // and an import it left unfinished its buffer.
    ReleasePOutlookApp();
    ZvPIMSerialClose();
    HTTP_Module_Uninit();
    WMA_SMS_Module_Uninit();
    ZvJabwtFinalize();
    BeatnikEngine_Fini();
    DirectShowAAC_Fini();
    DirectShowAMR_Fini();
    ToneSeq_Fini();
    ZvVmTimerFini();
    ZvFontClearDefault();
    kjava_gfx_fini();
    kjava_core_fini();
    ZvZlibSlotsFree();
    g_zscInitialized = 0;
}
