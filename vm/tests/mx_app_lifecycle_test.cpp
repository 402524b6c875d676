/*
 * Runs the VM on the test thread through the fixture's Start while a second thread plays the part
 * of the host, posting input and asking for pause, resume, destroy or terminate. That thread first
 * waits for a signal set in midletMain, because the requests are delivered through queues the
 * runtime creates during start-up. Each such test then compares the run's result with the host
 * events the fixture recorded, in order. The later tests need no second thread: their midletMain
 * calls MIDlet natives and stores the answers in a struct reached through scenario.context, which
 * is checked after Start returns.
 */
#include "km_run_fixture.h"

#include "kjava_gfx.h"
#include "km_service.h"
#include "log_capture.h"
#include "mx_app_lifecycle.h"
#include "mx_callbacks.h"
#include "mx_event_threads.h"
#include "mx_process_event.h"
#include "raster.h"
#include "vmkit/java_call.h"
#include "zv_video.h"

#include <algorithm>
#include <functional>
#include <thread>

namespace {

using km_test::KmRun;
using km_test::Signal;
using Words = std::vector<int32_t>;

class AppLifecycle : public KmRun {
protected:
    // Runs the VM while control() acts from another thread, as the
    // porting layer's VM control thread does; control's failures are
    // collected and reported here.
    int RunWithControl(const VmkitScenario& scenario, std::function<void(std::vector<std::string>&)> control,
                       const std::string& jad = {})
    {
        // The thread has to exist before Start, which occupies the calling thread for the whole
        // run. The control function therefore begins while the VM is still starting, waits for
        // readiness itself and closes with a destroy or terminate request that lets Start return.
        std::thread thread([&] { control(failures_); });
        int result = Start(scenario, jad);
        // Joining first makes the control thread's writes to failures_ visible here, so the vector
        // needs no lock. A std::thread destroyed while still joinable would also terminate the
        // process.
        thread.join();
        for (const std::string& failure : failures_)
            ADD_FAILURE() << failure;
        return result;
    }

    // Host events of the application and of VM suspension, in order.
    std::vector<int> LifecycleCodes()
    {
        // Keeps codes 2, 3 and 20 to 23 in their original order. A recording of 1, 20, 21, 2, 3,
        // 22, 23, 4 becomes 20, 21, 2, 3, 22, 23, so the VM's own start and stop and the paint
        // events do not disturb the comparison.
        std::vector<int> codes = Codes();
        codes.erase(std::remove_if(codes.begin(), codes.end(),
                                   [](int code) { return code != 2 && code != 3 && (code < 20 || code > 23); }),
                    codes.end());
        return codes;
    }

    // Written by the control thread during the run and read by the test thread after the join.
    std::vector<std::string> failures_;
};

// A MIDlet that signals once the runtime's process and UI event queues exist,
// so requests from the control thread go straight into them.
struct ReadyMidlet {
    Signal ready;

    // The scenario carries a pointer to this object, so the ReadyMidlet must stay in place until
    // the run has ended.
    VmkitScenario Scenario()
    {
        VmkitScenario scenario = {};
        scenario.context = this;
        scenario.midletMain = [](void* context) -> int32_t {
            // Ids below 1 mean a queue does not exist yet. Asking for another step lets the
            // runtime go on with its start-up, where blocking here would hold up the VM thread.
            if (mxProcessEvent_queueId() < 1 || mxUiEvent_queues()->key < 1)
                return VMKIT_STEP_AGAIN;
            static_cast<ReadyMidlet*>(context)->ready.Set();
            return VMKIT_STEP_DONE;
        };
        return scenario;
    }
};

// Notes the text of a failed condition and carries on, so the destroy or terminate at the end of a
// control function is still sent after an earlier check fails. The do/while wrapper makes the
// macro a single statement.
#define CHECK_THAT(condition, failures)                          \
    do {                                                         \
        if (!(condition))                                        \
            (failures).push_back("control thread: " #condition); \
    } while (0)

// Shared by the VM side, which appends events, and the control thread, which waits on the two
// signals.
struct InputScenario {
    Signal queuesReady;
    Signal allArrived;
    std::mutex mutex;
    std::vector<Words> events;
};

TEST_F(AppLifecycle, InputFromAnotherThreadReachesTheRunningScenario)
{
    InputScenario input;
    VmkitScenario scenario = {};
    scenario.context = &input;
    scenario.midletMain = [](void* context) -> int32_t {
        if (mxProcessEvent_queueId() < 1 || mxUiEvent_queues()->key < 1)
            return VMKIT_STEP_AGAIN;
        static_cast<InputScenario*>(context)->queuesReady.Set();
        return VMKIT_STEP_DONE;
    };
    scenario.uiEvent = [](void* context, const int32_t* words, int32_t count) {
        auto* in = static_cast<InputScenario*>(context);
        std::lock_guard<std::mutex> lock(in->mutex);
        in->events.emplace_back(words, words + count);
        // Three is the number of inputs the control function posts: one key, one pointer and one
        // size change.
        if (in->events.size() == 3)
            in->allArrived.Set();
    };
    int result = RunWithControl(scenario, [&](std::vector<std::string>& failures) {
        CHECK_THAT(input.queuesReady.Wait(), failures);
        CHECK_THAT(KmPostKeyEvent(0, 5, '5') == 1, failures);
        CHECK_THAT(KmPostPointerEvent(3, 0, 10, 20) == 1, failures);
        CHECK_THAT(KmNotifyDisplaySizeChanged(240, 320) == 0, failures);
        // Destroying before the third event has arrived could end the run with input still queued,
        // so the request waits for the signal.
        CHECK_THAT(input.allArrived.Wait(), failures);
        CHECK_THAT(KmVmDestroyMIDP(1) == 0, failures);
    });
    EXPECT_EQ(result, 1);
    // Sorting makes the check independent of arrival order. Vectors compare by their first word,
    // the event type, which gives 0 for the key, 1 for the pointer and 6 for the display size; the
    // posted arguments follow it unchanged.
    std::sort(input.events.begin(), input.events.end());
    EXPECT_EQ(input.events, (std::vector<Words>{{0, 0, 5, '5'}, {1, 3, 0, 10, 20}, {6, 240, 320}}));
    // A size change takes two routes: it reaches the scenario as a UI event and the host as an
    // event code.
    std::vector<int> codes = Codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), ZV_VMEVENT_DISPLAYSIZECHANGED), codes.end());
}

TEST_F(AppLifecycle, PauseResumeDestroyInTheTypicalOrder)
{
    ReadyMidlet midlet;
    int result = RunWithControl(midlet.Scenario(), [&](std::vector<std::string>& failures) {
        CHECK_THAT(midlet.ready.Wait(), failures);
        CHECK_THAT(KmVmResumeMIDP(1) == -2, failures);  // not suspended
        CHECK_THAT(KmVmPauseMIDP(2) == -2, failures);   // another run
        CHECK_THAT(KmVmPauseMIDP(1) == 0, failures);
        CHECK_THAT(KmVmPauseMIDP(1) == -2, failures);  // being carried out
        // A pause request returns before the VM has stopped. Resuming ahead of the suspended event
        // could get the -2 that a VM which is not suspended gives.
        CHECK_THAT(WaitForHostEvent(MX_VMEVENT_VM_SUSPENDED), failures);
        CHECK_THAT(KmVmResumeMIDP(1) == 0, failures);
        CHECK_THAT(WaitForHostEvent(ZV_VMEVENT_APPRESUMED), failures);
        // Run id 0 is answered with -1, unlike the -2 for the id of another run; neither disturbs
        // run 1.
        CHECK_THAT(KmVmDestroyMIDP(0) == -1, failures);
        CHECK_THAT(KmVmDestroyMIDP(1) == 0, failures);
    });
    EXPECT_EQ(result, 1);
    // Pausing tells the application first (21) and then suspends the VM (2); resuming goes the
    // other way, VM first (3) and application second (22). The closing 23 belongs to the orderly
    // destroy.
    EXPECT_EQ(LifecycleCodes(), (std::vector<int>{20, 21, 2, 3, 22, 23}));
    std::vector<int> codes = Codes();
    // Code 20 is known to be present from the check above. If the paint-ready event were missing,
    // its search would give end(), which is not less than the other position, so the check fails
    // as it should.
    EXPECT_LT(std::find(codes.begin(), codes.end(), ZV_VMEVENT_VMPAINTREADY),
              std::find(codes.begin(), codes.end(), ZV_VMEVENT_APPSTARTED));
    // The last host event is the VM stop, code 4, carrying the same value that Start returned.
    EXPECT_EQ(Events().back(), "4 1");
}

TEST_F(AppLifecycle, DestroyOfASuspendedVmResumesItFirst)
{
    ReadyMidlet midlet;
    int result = RunWithControl(midlet.Scenario(), [&](std::vector<std::string>& failures) {
        CHECK_THAT(midlet.ready.Wait(), failures);
        CHECK_THAT(KmVmPauseMIDP(1) == 0, failures);
        CHECK_THAT(WaitForHostEvent(MX_VMEVENT_VM_SUSPENDED), failures);
        CHECK_THAT(KmVmDestroyMIDP(1) == 0, failures);
    });
    EXPECT_EQ(result, 1);
    // Nobody asked for a resume here, yet 3 and 22 appear: the application is brought back before
    // it receives its destroy event.
    EXPECT_EQ(LifecycleCodes(), (std::vector<int>{20, 21, 2, 3, 22, 23}));
}

TEST_F(AppLifecycle, TerminateEndsASuspendedVm)
{
    ReadyMidlet midlet;
    int result = RunWithControl(midlet.Scenario(), [&](std::vector<std::string>& failures) {
        CHECK_THAT(midlet.ready.Wait(), failures);
        CHECK_THAT(KmVmTerminate(2) == -2, failures);
        CHECK_THAT(KmVmPauseMIDP(1) == 0, failures);
        CHECK_THAT(WaitForHostEvent(MX_VMEVENT_VM_SUSPENDED), failures);
        CHECK_THAT(KmVmTerminate(1) == 0, failures);
    });
    EXPECT_EQ(result, -11);
    EXPECT_EQ(Events().back(), "4 -11");
    // Unlike destroy, terminate does not wake the application: the sequence stops at the
    // suspension, with no 3, 22 or 23 after it.
    EXPECT_EQ(LifecycleCodes(), (std::vector<int>{20, 21, 2}));
}

// With midletMain finished and no pause in force, the request has to reach a VM that is merely
// waiting for events.
TEST_F(AppLifecycle, TerminateEndsAnIdleVm)
{
    ReadyMidlet midlet;
    int result = RunWithControl(midlet.Scenario(), [&](std::vector<std::string>& failures) {
        CHECK_THAT(midlet.ready.Wait(), failures);
        CHECK_THAT(KmVmTerminate(1) == 0, failures);
    });
    EXPECT_EQ(result, -11);
    EXPECT_EQ(Events().back(), "4 -11");
}

// What the MIDlet natives answer the running MIDlet.
struct NativeAnswers {
    std::string jadAndManifest;
    std::string manifestOnly;
    // The starting values differ from the expected answers, so a MIDlet that never ran cannot pass
    // the checks.
    int absentIsNull = 0;
    int nullKeyThrew = 0;
    int alertNeedsNull = -1;
    int formNeedsNull = -1;
};

// Arguments travel as pointer-sized slots, with object references cast to integers. A null pointer
// with count 0 gives an empty slot list.
VmkitCallResult CallMidlet(const char* method, const uintptr_t* slots, int count)
{
    return vmkit::CallNativeSlots("javax/microedition/midlet/MIDlet", method,
                                  std::vector<uintptr_t>(slots, slots + count));
}

// Gives "<null>" both when the call did not return normally and when the result cannot be
// converted. A test that has to tell an exception from a missing value must look at CallMidlet's
// status itself.
std::string Property(const char* key)
{
    uintptr_t slot = reinterpret_cast<uintptr_t>(vmkitNewStringUtf8(key));
    VmkitCallResult result = CallMidlet("nativeGetAppProperty", &slot, 1);
    char text[64] = {};
    if (result.status != VMKIT_CALL_RETURNED || vmkitStringToUtf8(result.objectValue, text, sizeof text) < 0)
        return "<null>";
    return text;
}

int NeedsNull(const char* className)
{
    // Declares the class without fields; the spec is a placeholder that the count of 0 leaves out.
    // Alert and Form are declared alike apart from their names, so a different answer comes from
    // the name.
    VmkitFieldSpec none = {};
    vmkitDeclareClass(className, nullptr, &none, 0);
    uintptr_t slot = reinterpret_cast<uintptr_t>(vmkitNewObject(vmkitLoadClass(className)));
    return CallMidlet("nativeNeedNullDisplayable", &slot, 1).intValue;
}

TEST_F(AppLifecycle, MidletNativesAnswerFromTheRunningSuite)
{
    jar_ = vm_test::BuildJar({{"META-INF/MANIFEST.MF",
                               "Manifest-Version: 1.0\r\n"
                               "MIDlet-1: Game, /icon.png, com.example.Game\r\n"
                               "MIDlet-Name: Manifest Name\r\n"
                               "MIDlet-Vendor: Example\r\n"
                               "MIDlet-Version: 1.0\r\n"},
                              {"com/example/Game.class", "\xCA\xFE\xBA\xBE"}});
    // The name differs between descriptor and manifest, and Manifest-Version is in the manifest
    // alone. The first shows that the descriptor wins, the second that the manifest is still
    // consulted.
    const std::string jad =
        "MIDlet-1: Game, /icon.png, com.example.Game\r\n"
        "MIDlet-Name: Jad Name\r\n"
        "MIDlet-Vendor: Example\r\n"
        "MIDlet-Version: 1.0\r\n";
    NativeAnswers answers;
    VmkitScenario scenario = {};
    scenario.context = &answers;
    scenario.midletMain = [](void* context) -> int32_t {
        auto* a = static_cast<NativeAnswers*>(context);
        a->jadAndManifest = Property("MIDlet-Name");
        a->manifestOnly = Property("Manifest-Version");
        a->absentIsNull = Property("MIDlet-Nope") == "<null>";
        uintptr_t none = 0;
        a->nullKeyThrew = CallMidlet("nativeGetAppProperty", &none, 1).status == VMKIT_CALL_THREW;
        a->alertNeedsNull = NeedsNull("javax/microedition/lcdui/Alert");
        a->formNeedsNull = NeedsNull("javax/microedition/lcdui/Form");
        vmkitModelNotifyDestroyed();
    };
    EXPECT_EQ(Start(scenario, jad), 1);
    EXPECT_EQ(answers.jadAndManifest, "Jad Name");
    EXPECT_EQ(answers.manifestOnly, "1.0");
    EXPECT_EQ(answers.absentIsNull, 1);
    EXPECT_EQ(answers.nullKeyThrew, 1);
    EXPECT_EQ(answers.alertNeedsNull, 0);
    EXPECT_EQ(answers.formNeedsNull, 1);
}

// ---- Display initialisation, platform requests, device stops ---------------------------

struct DisplayAnswers {
    // -1 marks an answer that was never filled in; nonWhite also keeps it when the surface has no
    // area.
    int platformResult = -1;
    int emptyResult = -1;
    int nonWhite = -1;
};

TEST_F(AppLifecycle, DisplayStartsWhiteAndPlatformRequestsOutsideAWindowAreRefused)
{
    // The screen of a run (the porting layer's start makes it); painted dark
    // first, so the initialisation is what whitens it.
    kjava_gfx_init();
    RasterSurface* screen = kjava_gfx_getScreenSurface();
    RasterFillRect(screen, nullptr, 0x1234, 0, 0, screen->width, screen->height);
    DisplayAnswers answers;
    VmkitScenario scenario = {};
    scenario.context = &answers;
    scenario.midletMain = [](void* context) -> int32_t {
        auto* a = static_cast<DisplayAnswers*>(context);
        CallMidlet("nativeInitializeDisplay", nullptr, 0);
        // The VM's screen: the rows above the soft-key bar in this mode.
        RasterSurface* s = kjava_gfx_getScreenSurface();
        int32_t surface = static_cast<int32_t>(reinterpret_cast<intptr_t>(s));
        int used = ZvSurfaceGetWidth(surface) * ZvSurfaceGetHeight(surface);
        // Counts pixels other than 0xFFFF, which is white at 16 bits. An empty surface yields -1,
        // since a count of 0 over no pixels would look like success.
        a->nonWhite = used < 1 ? -1
                               : static_cast<int>(std::count_if(s->pixels, s->pixels + used,
                                                                [](uint16_t pixel) { return pixel != 0xFFFF; }));
        uintptr_t url = reinterpret_cast<uintptr_t>(vmkitNewStringUtf8("http://example.com/app.jad"));
        a->platformResult = CallMidlet("nativePlatformRequest", &url, 1).intValue;
        uintptr_t empty = reinterpret_cast<uintptr_t>(vmkitNewStringUtf8(""));
        a->emptyResult = CallMidlet("nativePlatformRequest", &empty, 1).intValue;
        vmkitModelNotifyDestroyed();
    };
    // Must be alive before Start, because it collects only what is logged while it exists.
    LogCapture log;
    EXPECT_EQ(Start(scenario), 1);
    EXPECT_EQ(answers.nonWhite, 0);
    EXPECT_EQ(answers.platformResult, 1);
    EXPECT_EQ(answers.emptyResult, 1);
    // No VM window runs here: the request cannot be asked about and is not
    // kept for later; the empty one asked nothing.
    EXPECT_FALSE(log.Contains("[ZvPlatformRequest]queued ("));
    size_t refused = 0;
    // Counts the message by searching again one character past each hit. Both requests return 1,
    // so the log is what separates them: one refusal for the real address and none for the empty
    // one.
    for (size_t at = log.Text().find("[kve]registerWindowMessage not provided"); at != std::string::npos;
         at = log.Text().find("[kve]registerWindowMessage not provided", at + 1))
        ++refused;
    EXPECT_EQ(refused, 1u);
    // The application's end stopped the backlight flash.
    EXPECT_TRUE(log.Contains("ZvDeviceStopBacklightFlash"));
    kjava_gfx_fini();
}

}  // namespace
