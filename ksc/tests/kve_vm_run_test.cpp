// One MIDlet run over the VM wrapper and the VM kit stand-in, started and
// stopped as the VM window does it.
#include "kve_exec.h"

#include "kjava_vm_thread.h"
#include "kve_run_services.h"
#include "ovms.h"
#include "ovms_vm.h"
#include "vm_run_fixture.h"
#include "vm_window_protocol.h"
#include "zv_vm_control_machine.h"

#include "device_root.h"
#include "utils/reg_util.h"
#include "wait_until.h"

#include <imaging.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace {

std::mutex g_windowLock;
std::condition_variable g_windowChanged;
std::vector<UINT> g_windowMessages;

bool WaitForWindowMessage(UINT message)
{
    std::unique_lock<std::mutex> lock(g_windowLock);
    return g_windowChanged.wait_for(lock, test_support::kWaitBound, [&] {
        for (UINT m : g_windowMessages)
            if (m == message)
                return true;
        return false;
    });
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

std::vector<unsigned char> g_jar;
const char kClass[] = "com.example.Game";

// The test-run loader's part: the transient suite's JAR is in memory.
int PrepareLaunch(ZVT_MIDP_Application* app, int* domainId)
{
    app->jarSize = static_cast<int32_t>(g_jar.size());
    app->jarAddr = g_jar.data();
    app->className = kClass;
    app->classNameLen = sizeof kClass - 1;
    *domainId = 1;
    return 1;
}

// What the MIDlet's thread finds of COM on the execution thread.
HRESULT g_factoryResult = E_FAIL;
std::atomic<bool> g_midletRan{false};

// The MIDlet's own thread creates the imaging factory, as image natives do,
// and ends; the runtime then waits for events.
int32_t MidletMain(void*)
{
    IImagingFactory* factory = nullptr;
    g_factoryResult = CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                       reinterpret_cast<void**>(&factory));
    if (factory)
        factory->Release();
    g_midletRan.store(true);
    return VMKIT_STEP_DONE;
}

TEST(KveVmRun, TheWindowStartsAMidletOnTheVmKitAndStopsIt)
{
    test_support::DeviceRoot device;
    g_midletRan.store(false);
    g_factoryResult = E_FAIL;
    {
        std::lock_guard<std::mutex> lock(g_windowLock);
        g_windowMessages.clear();
    }
    ASSERT_TRUE(RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, u"Moltra_Dir",
                                   u"\\Program Files\\Moltra", true));
    g_jar = vm_test::BuildJar(
        {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMIDlet-1: Game, /icon.png, com.example.Game\r\n"},
         {"com/example/Game.class", "\xCA\xFE\xBA\xBE"}});
    vm_test::RegisterRuntimeNatives();
    VmkitScenario scenario = {};
    scenario.midletMain = MidletMain;
    vmkitSetScenario(&scenario);

    KveRunServices services{};
    services.prepareLaunch = PrepareLaunch;
    services.postToVmWindow = PostToVmWindow;
    kve_setRunServices(services);
    kve_installVmThreadHandlers();

    ASSERT_EQ(kjava_startVmExecThread(), 0);
    HANDLE exec = nullptr;
    DuplicateHandle(GetCurrentProcess(), kjava_vmExecThread, GetCurrentProcess(), &exec, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    kjava_startVmControlThread(OVMS_TRANSIENT_SUITE_ID, 0);
    ASSERT_TRUE(WaitForWindowMessage(VM_NOTIFY_APPSTARTED));
    // The MIDlet's thread has had its turn before the stop.
    ASSERT_TRUE(test_support::WaitUntil([] { return g_midletRan.load(); }));
    ASSERT_EQ(ovms_vm_stopMidlet(), 0);
    ASSERT_TRUE(WaitForWindowMessage(VM_NOTIFY_STOP_MIDLET));
    EXPECT_EQ(WaitForSingleObject(exec, test_support::kWaitBoundMs), WAIT_OBJECT_0);
    CloseHandle(exec);
    kjava_killVmThread();

    {
        std::lock_guard<std::mutex> lock(g_windowLock);
        // First frame, started, application started and destroyed, stopped.
        // "Started" comes from the control thread and "application started"
        // from the execution thread, so those two may come in either order.
        std::vector<UINT> seen = g_windowMessages;
        if (seen.size() > 2 && seen[1] == VM_NOTIFY_APPSTARTED)
            std::swap(seen[1], seen[2]);
        EXPECT_EQ(seen, (std::vector<UINT>{VM_NOTIFY_VMPAINTREADY, VM_NOTIFY_START_MIDLET, VM_NOTIFY_APPSTARTED,
                                           VM_NOTIFY_APPDESTORYED, VM_NOTIFY_STOP_MIDLET}));
    }
    EXPECT_EQ(kve_getRunResult(), 1);  // the application ended through its destroy
    // The execution thread was inside COM for the run; this thread never was.
    EXPECT_EQ(g_factoryResult, S_OK);
    IImagingFactory* factory = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                               reinterpret_cast<void**>(&factory)),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(GetZvVmStatus(), static_cast<uint32_t>(ZV_VMEV_VM_STOPPED));

    kjava_setVmThreadHandlers(KJavaVmThreadHandlers{});
    kve_setRunServices(KveRunServices{});
    vmkitSetScenario(nullptr);
}

}  // namespace
