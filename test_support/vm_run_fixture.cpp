/*
 * Prepares and starts a VM run: SetUp builds the JAR, sizes the heap, starts the core and then
 * registers the native doubles, and Run passes a launch block and a scenario to mxVmStartMIDP. The
 * doubles hand process events from a queue to the Java side and turn lifecycle calls into VM
 * events, while the host handler appends to g_hostEvents for the test to read. That list is
 * global, so SetUp empties it for each test.
 */
#include "vm_run_fixture.h"

#include "mx_callbacks.h"
#include "mx_event_queue.h"
#include "mx_event_wait.h"
#include "mx_native_table.h"
#include "mx_process_event.h"
#include "zv_system.h"

#include "stored_zip.h"

#include <cstring>

namespace vm_test {

std::vector<unsigned char> BuildJar(const std::vector<std::pair<std::string, std::string>>& entries)
{
    return tools::romimage::StoredZip(entries);
}

std::vector<std::string> g_hostEvents;

int RecordHostEvent(int vmId, int code, int parameter)
{
    g_hostEvents.push_back(std::to_string(code) + " " + std::to_string(parameter));
    return 0;
}

namespace {

void Nothing() {}

void AppResumed()
{
    mxVmEvent_notify(mxVm_getVmId(), ZV_VMEVENT_APPSTARTED, 0);
}

void AppStopped()
{
    mxVmEvent_notify(mxVm_getVmId(), ZV_VMEVENT_APPDESTROYED, 0);
}

// int initEventQueue(int eventWords): the process event queue of fixed
// two-word events, read by an event thread of the first wake class.
void ProcessInit()
{
    int words = vmkitParamInt(1);
    mxEventQueue* queue = mxEvent_createQueue(4 * words, words, 1);
    int id = mxEvent_registerQueue(queue);
    int waitId = mxEvent_registerThread(queue, MX_EVENT_CLASS_1);
    mxProcessEvent_setQueueId(id);
    // Comes after the queue id is set, so pending events are resent with the new queue already in
    // place.
    mxK6Event_processEvent_resendPendingEvent();
    vmkitReturnInt(waitId);
}

// boolean waitNextEvent(int waitId): blocks until an event is there.
void WaitNextEvent()
{
    vmkitReturnInt(mxEvent_wait(vmkitParamInt(1)) == 0 ? 1 : 0);
}

// Returns the word count, or 0 when no event was taken. The words reach the Java array only if it
// is long enough: two words need length 2 and copy 8 bytes.
void ProcessGetNextEvent()
{
    int count = 0;
    int32_t* words = mxEvent_take(vmkitParamInt(1), &count);
    auto* array = reinterpret_cast<VmkitArrayHeader*>(vmkitParamObject(2));
    if (words && array && array->length >= count)
        std::memcpy(reinterpret_cast<uint8_t*>(array) + VMKIT_ARRAY_DATA_OFFSET, words,
                    static_cast<size_t>(count) * 4);
    vmkitReturnInt(words ? count : 0);
}

void ExitApplication()
{
    mxVm_exitNormal(mxVm_getVmId());
}

const char kMidletClass[] = "javax/microedition/midlet/MIDlet";
const char kProcessThreadClass[] = "com/moltra/micro/event/ProcessEventThread";

const MxNativeEntry kRuntimeNatives[] = {
    {kMidletClass, "initialize", nullptr, Nothing},
    {kMidletClass, "nativeNotifyAppResumed", nullptr, AppResumed},
    {kMidletClass, "nativeNotifyAppSuspended", nullptr, Nothing},
    {kMidletClass, "nativeNotifyAppStopped", nullptr, AppStopped},
    {kProcessThreadClass, "initEventQueue", nullptr, ProcessInit},
    {kProcessThreadClass, "waitNextEvent", nullptr, WaitNextEvent},
    {kProcessThreadClass, "getNextEvent", nullptr, ProcessGetNextEvent},
    {"com/moltra/micro/event/UiEventThread", "waitNextEvent", nullptr, WaitNextEvent},
    {"com/moltra/micro/event/ProcessEventHandler", "exitApplication", nullptr, ExitApplication},
};

}  // namespace

void RegisterRuntimeNatives()
{
    EXPECT_EQ(mxNatives_register(kRuntimeNatives), 0);
}

void VmRun::SetUp()
{
    jar_ = BuildJar(
        {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMIDlet-1: Game, /icon.png, com.example.Game\r\n"},
         {"com/example/Game.class", "\xCA\xFE\xBA\xBE"}});
    // 262144 words of 4 bytes make 1 MiB; Run multiplies by 4 again to pass bytes.
    heap_.assign(1024 * 1024 / 4, 0);
    g_hostEvents.clear();
    kjava_core_init();
    RegisterRuntimeNatives();
}

void VmRun::TearDown()
{
    // Run handed over the address of its caller's scenario, which may be gone by now, so the
    // pointer is dropped before the core ends.
    vmkitSetScenario(nullptr);
    kjava_core_fini();
}

ZVT_MIDP_Application VmRun::App(const char* className)
{
    // The block borrows jar_ and className without copying, so both must outlive its use. A null
    // name gets length 0.
    ZVT_MIDP_Application app = {};
    app.jarSize = static_cast<int32_t>(jar_.size());
    app.jarAddr = jar_.data();
    app.className = className;
    app.classNameLen = className ? static_cast<int32_t>(std::strlen(className)) : 0;
    return app;
}

int VmRun::Run(const VmkitScenario& scenario, const char* className, std::vector<std::string> options)
{
    vmkitSetScenario(&scenario);
    ZVT_MIDP_Application app = App(className);
    std::vector<const char*> params;
    std::vector<int> lengths;
    // The pointers refer to the strings in options, which this by-value parameter keeps alive
    // until the start call returns.
    for (const std::string& option : options) {
        params.push_back(option.c_str());
        lengths.push_back(static_cast<int>(option.size()));
    }
    return mxVmStartMIDP(1, static_cast<int>(heap_.size() * 4), heap_.data(), &app, RecordHostEvent,
                         static_cast<int>(params.size()), params.data(), lengths.data());
}

}  // namespace vm_test
