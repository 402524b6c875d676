/*
 * Calls the natives behind the permission dialog, MIDlet selector, display manager and process
 * event handler by class and method name, and checks their results and the VM state they change.
 * Most tests use a kit without a running VM: they set globals or push Java frames, call one native
 * and look at the outcome. The last test starts a real run, in which the MIDlet thread calls
 * natives while a control thread plays the host and pauses, resumes and destroys the VM. In both
 * fixtures the natives are registered after the base fixture is set up.
 */
#include "mx_lifecycle_natives.h"

#include "km_run_fixture.h"
#include "km_service.h"
#include "mx_app_lifecycle.h"
#include "mx_callbacks.h"
#include "mx_event_queue.h"
#include "mx_event_threads.h"
#include "mx_process_event.h"
#include "services_kit_fixture.h"
#include "vmkit/java_call.h"
#include "zv_confirm_ui.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kDialog[] = "com/moltra/security/UserConfirmDialog";
constexpr char kDialogImpl[] = "com/moltra/security/midp20/UserConfirmDialogImpl";
constexpr char kSelector[] = "javax/microedition/midlet/MidletSelector";
constexpr char kDisplayManager[] = "com/moltra/display/DisplayManager";
constexpr char kMidlet[] = "javax/microedition/midlet/MIDlet";
constexpr char kProcessHandler[] = "com/moltra/micro/event/ProcessEventHandler";

// Widens through uint32_t so that a negative int is not sign-extended into the upper half of a
// 64-bit slot: -1 becomes 0xFFFFFFFF.
uintptr_t I(int value)
{
    return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}

uintptr_t O(VmkitObject object)
{
    return reinterpret_cast<uintptr_t>(object);
}

VmkitCallResult Call(const char* klass, const char* method, const std::vector<uintptr_t>& slots = {})
{
    return vmkit::CallNativeSlots(klass, method, slots);
}

// A negative result from the conversion becomes "<null>", so a missing string shows up as a
// readable mismatch.
std::string Utf8(VmkitObject string)
{
    char text[128] = {};
    return vmkitStringToUtf8(string, text, sizeof text) < 0 ? "<null>" : text;
}

class LifecycleNatives : public ServicesKit {
protected:
    void SetUp() override
    {
        // The kit has to be up before natives can be registered in it. Restart relies on this same
        // order.
        ServicesKit::SetUp();
        mxLifecycleNatives_registerNatives();
    }

    // A native that ends the VM leaves the kit inside it: start afresh.
    void Restart()
    {
        // Only the kit's part is torn down, then SetUp builds it again and registers the natives
        // anew. State a test prepared before this call must be set again.
        ServicesKit::TearDown();
        SetUp();
    }

    // Runs the native that must end the VM; its exit code, or 12345 when it
    // returned.
    static int ExitCodeOf(const char* klass, const char* method)
    {
        // The kit reports the end of the VM by throwing KitExit, so the test process survives and
        // can read the code.
        try {
            Call(klass, method);
        } catch (const KitExit& exit) {
            return exit.code;
        }
        return 12345;
    }
};

TEST_F(LifecycleNatives, ConfirmationDialogNamesAndStateWord)
{
    EXPECT_EQ(Utf8(Call(kDialog, "getImplClassName").objectValue),
              "com.moltra.security.midp20.UserConfirmDialogImpl");

    // The answer is 1 when the state holds a change bit that the argument does not name. With 8 +
    // 16 + 64, asking about 16 leaves 64 and gives 1, while asking about 80 covers both and gives
    // 0. The low values 2, 4 and 8 are not counted as changes.
    struct Case {
        int32_t state;
        int bits;
        int changing;
    } cases[] = {
        {2 + 32, 32, 0},  // the change asked about
        {2 + 16, 32, 1},  // another change under way
        {32, 32, 0},      // no change under way
        {8 + 16 + 64, 16, 1}, {8 + 16 + 64, 80, 0}, {4 + 64, 64, 0}, {0, 0, 0},
    };
    for (const Case& c : cases) {
        g_mxVm.appState = c.state;
        EXPECT_EQ(Call(kDialog, "isStateChanging", {I(c.bits)}).intValue, c.changing) << c.state << " " << c.bits;
        EXPECT_EQ(Call(kDialog, "getAppState").intValue, c.state);
    }

    // Runs through both outcomes, so the flag is seen at 0 before state 3 turns it to 1.
    g_mxVm.appState = 2;
    Call(kDialog, "syncPausedState");
    EXPECT_EQ(g_mxApp.paused, 0);
    g_mxVm.appState = 3;
    Call(kDialog, "syncPausedState");
    EXPECT_EQ(g_mxApp.paused, 1);
}

TEST_F(LifecycleNatives, CallingLifecycleMethodIsTheFirstMidletFrameOutward)
{
    // The wrappers for start, pause and destroy answer 2, 3 and 4, and 0 means none was found. The
    // third case shows that another MIDlet method in between, checkPermission, does not stop the
    // search; the last shows that startApp without the Wrap ending is not taken for the wrapper.
    struct Case {
        std::vector<std::pair<const char*, const char*>> frames;  // outermost first
        int expected;
    } cases[] = {
        {{{kMidlet, "startAppWrap"}, {"com/example/Game", "startApp"}}, 2},
        {{{kMidlet, "pauseAppWrap"}, {"com/example/Game", "pauseApp"}}, 3},
        {{{kMidlet, "destroyAppWrap"}, {kMidlet, "checkPermission"}, {"com/example/Game", "destroyApp"}}, 4},
        // The caller's own frame does not count.
        {{{"com/example/Game", "run"}, {kMidlet, "startAppWrap"}}, 0},
        // A thread the MIDlet started, and a frame of another class between.
        {{{"java/lang/Thread", "run"}, {"com/example/Worker", "run"}}, 0},
        {{{kMidlet, "startApp"}, {"com/example/Game", "ask"}}, 0},
    };
    for (const Case& c : cases) {
        // Frames pushed for one case are not popped, so a fresh kit keeps them from being found by
        // the next.
        Restart();
        // Pushed outermost first, which leaves the last entry of the list as the native's direct
        // caller.
        for (const auto& frame : c.frames)
            vmkitPushFrame(frame.first, frame.second);
        EXPECT_EQ(Call(kDialog, "getCallingLifecycleMethod").intValue, c.expected)
            << c.frames.front().second << " .. " << c.frames.back().second;
    }
}

TEST_F(LifecycleNatives, ExitsAndTheInterruptedDialogEndTheVm)
{
    struct Case {
        const char* klass;
        const char* method;
        int code;
        const char* logged;
    } cases[] = {
        {kDialogImpl, "exitDenied", -127, ""},
        {"com/moltra/tck/socket2http/Protocol", "exitVm", 0, ""},
        {kDialog, "onInterrupted", VMKIT_FATAL_EXIT_CODE,
         "[permission] InterruptedException occurred in Permission Confirmation Dialog."},
    };
    for (const Case& c : cases) {
        // The native before this one left the kit by exception in mid-call, so each case needs a
        // new one.
        Restart();
        EXPECT_EQ(ExitCodeOf(c.klass, c.method), c.code) << c.method;
        EXPECT_NE(Log().find(c.logged), std::string::npos) << c.method;
    }
}

TEST_F(LifecycleNatives, SoftKeysComeFromTheTableThePortingLayerFills)
{
    // Before any change, table value 22 answers as soft key 2 and 21 as soft key 1.
    EXPECT_EQ(Call(kDialogImpl, "getSoftKeyOf104").intValue, 2);
    EXPECT_EQ(Call(kDialogImpl, "getSoftKeyOf101").intValue, 1);
    const int32_t* table = mxSoftKeyCommandTable_get();
    EXPECT_EQ(std::vector<int32_t>(table, table + 7), (std::vector<int32_t>{21, 21, 21, 21, 22, 22, 22}));

    // Other entries: the menu key is 3, anything else each native's default.
    struct Case {
        int32_t entry;
        int of104;
        int of101;
    } cases[] = {{23, 3, 3}, {0, 1, 2}, {24, 1, 2}};
    for (const Case& c : cases) {
        // The getter hands out a const pointer to the table the natives read, so writing through
        // the cast changes their next answer. Both entries get the same value, which lets one row
        // show how the two natives differ: 0 gives 1 from the first and 2 from the second.
        auto* entries = const_cast<int32_t*>(table);
        entries[4] = c.entry;
        entries[1] = c.entry;
        EXPECT_EQ(Call(kDialogImpl, "getSoftKeyOf104").intValue, c.of104) << c.entry;
        EXPECT_EQ(Call(kDialogImpl, "getSoftKeyOf101").intValue, c.of101) << c.entry;
    }
}

// Global because the response handler is a plain function pointer with no context argument. It is
// cleared before each check, so an empty vector afterwards means the handler was not called.
std::vector<int32_t> g_response;

void RecordResponse(const int32_t* record)
{
    // Copies the seven words during the call, so the check does not depend on how long the record
    // lives.
    g_response.assign(record, record + 7);
}

TEST_F(LifecycleNatives, ResponseHandlerGetsTheEventTypeFirstAndNoPeer)
{
    // Registration returns a positive id, and that id, not the function's address, is what the
    // native takes as its last argument.
    const int32_t handler = KmRegisterGuiResponseHandler(RecordResponse);
    ASSERT_GT(handler, 0);
    g_response.clear();
    // component, peer, eventID, p1..p4, event type, handler
    Call(kDialogImpl, "invokeResponseHandler", {I(11), I(22), I(33), I(1), I(2), I(3), I(4), I(9), I(handler)});
    // The event type 9, passed eighth, moves to the front, and the peer 22 is left out; the rest
    // keep their order.
    EXPECT_EQ(g_response, (std::vector<int32_t>{9, 11, 33, 1, 2, 3, 4}));

    // An id nobody registered, or a code address in its place, calls nothing.
    g_response.clear();
    ClearLog();
    // Cut to 32 bits because that is all the handler argument holds. It must be refused like any
    // unknown id and never be jumped to.
    const int32_t address = static_cast<int32_t>(reinterpret_cast<intptr_t>(&RecordResponse));
    for (int32_t id : {static_cast<int32_t>(KM_GUI_RESPONSE_HANDLERS), address}) {
        VmkitCallResult result = Call(kDialogImpl, "invokeResponseHandler",
                                      {I(11), I(22), I(33), I(1), I(2), I(3), I(4), I(9), I(id)});
        // An unknown handler does not raise a Java exception: the call returns normally and leaves
        // only a log line.
        EXPECT_EQ(result.status, VMKIT_CALL_RETURNED);
    }
    EXPECT_TRUE(g_response.empty());
    EXPECT_NE(Log().find("no GUI response handler"), std::string::npos);
}

TEST_F(LifecycleNatives, ClearRectWhitensTheRectangleAndLeavesItAsTheClip)
{
    // A pattern that is not white, so untouched pixels can be told from cleared ones.
    std::vector<uint16_t> pixels(5 * 3, 0x1234);
    RasterSurface surface = {pixels.data(), 5, 3, RASTER_ALPHA_OPAQUE, 1, nullptr};
    ZvGraphics record = {};
    record.surface = &surface;
    record.clipWidth = 5;
    record.clipHeight = 3;
    // The native takes the graphics record as a Java int holding its address, so the address must
    // fit in 32 bits.
    const int graphics = static_cast<int>(reinterpret_cast<intptr_t>(&record));
    // x 1, y 1, width 3, height 5 on a surface only 3 rows high: rows 1 and 2 are painted and the
    // rest is cut off.
    Call(kDialogImpl, "clearRect", {I(graphics), I(1), I(1), I(3), I(5)});
    std::string grid;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x)
            grid += pixels[y * 5 + x] == 0xFFFF ? '#' : '.';
        grid += '\n';
    }
    EXPECT_EQ(grid,
              ".....\n"
              ".###.\n"
              ".###.\n");
    // The clip keeps the requested height of 5 even though the surface ends after two of those
    // rows.
    EXPECT_EQ(std::vector<int32_t>({record.clipX, record.clipY, record.clipWidth, record.clipHeight}),
              (std::vector<int32_t>{1, 1, 3, 5}));
    // White also stays behind as the current colour.
    EXPECT_EQ(record.rgb, 0xFFFFFFu);
}

TEST_F(LifecycleNatives, TrustAndFullScreen)
{
    // Only the value 1 counts as trusted; 2 is there to show that not just any nonzero value does.
    for (int trusted : {0, 1, 2}) {
        g_mxVm.trusted = trusted;
        EXPECT_EQ(Call(kDialogImpl, "isTrusted").intValue, trusted == 1 ? 1 : 0) << trusted;
    }
    EXPECT_EQ(Call(kDialogImpl, "isFullScreen").intValue, 0);
    // The result is 1 for switching on and for switching off, so it does not tell the new mode;
    // isFullScreen does.
    EXPECT_EQ(Call(kDialogImpl, "setFullScreen", {I(1)}).intValue, 1);
    EXPECT_EQ(Call(kDialogImpl, "isFullScreen").intValue, 1);
    EXPECT_EQ(mxDisplay_getFullScreenMode(), 1);
    EXPECT_EQ(Call(kDialogImpl, "setFullScreen", {I(0)}).intValue, 1);
    EXPECT_EQ(Call(kDialogImpl, "isFullScreen").intValue, 0);
}

TEST_F(LifecycleNatives, SelectorFlags)
{
    Call(kSelector, "selectorShown");
    EXPECT_EQ(g_mxApp.selectorShownOnce, 1);
    EXPECT_EQ(g_mxApp.selectorShowing, 1);

    // A second showing in the run does not mark the first again; it drops a
    // pending pause notification.
    g_mxApp.selectorShownOnce = 0;
    g_mxApp.pauseNotifyPending = 1;
    Call(kSelector, "selectorHidden");
    EXPECT_EQ(g_mxApp.selectorShowing, 0);
    Call(kSelector, "selectorShown");
    EXPECT_EQ(g_mxApp.selectorShownOnce, 0);
    EXPECT_EQ(g_mxApp.pauseNotifyPending, 0);
    EXPECT_EQ(g_mxApp.selectorShowing, 1);

    EXPECT_EQ(g_mxApp.selectorActive, 0);
    Call(kSelector, "selectorActivated");
    EXPECT_EQ(g_mxApp.selectorActive, 1);
}

TEST_F(LifecycleNatives, DisplayManagerHasNoDisplaysAndReadsTheMidletState)
{
    EXPECT_EQ(Call(kDisplayManager, "getDisplayCount").intValue, 0);
    // With a display count of 0 even index 0 is out of range and throws.
    for (int index : {0, -1, 1}) {
        VmkitCallResult result = Call(kDisplayManager, "getDisplayName", {I(index)});
        EXPECT_EQ(result.status, VMKIT_CALL_THREW);
        EXPECT_EQ(ExceptionClass(result), "java/lang/IllegalArgumentException");
    }
    EXPECT_EQ(Call(kDisplayManager, "switchDisplay", {I(1), I(1)}).status, VMKIT_CALL_RETURNED);

    VmkitClass midletClass = vmkitLoadClass(kMidlet);
    ASSERT_NE(midletClass, nullptr);
    Call(kDisplayManager, "initFieldIds");
    VmkitObject midlet = vmkitNewObject(midletClass);
    ASSERT_NE(midlet, nullptr);
    int fieldId = vmkitGetFieldId(midletClass, "_state", "I");
    // Sets _state directly in the object's memory. The field id counts 32-bit words, and the + 1
    // steps over the word in front of the fields.
    reinterpret_cast<int32_t*>(midlet)[fieldId + 1] = 3;
    EXPECT_EQ(Call(kDisplayManager, "getMidletState", {O(midlet)}).intValue, 3);
    // A zero slot is a null MIDlet, which must give a Java exception instead of a read through it.
    VmkitCallResult none = Call(kDisplayManager, "getMidletState", {0});
    EXPECT_EQ(ExceptionClass(none), "java/lang/NullPointerException");
}

// ---- In a running VM -------------------------------------------------------------------

using km_test::KmRun;
using km_test::Signal;

class LifecycleNativesRun : public KmRun {
protected:
    // Same order as in the kit fixture: first the base, then the natives, so that they are in
    // place before a test calls Start.
    void SetUp() override
    {
        KmRun::SetUp();
        mxLifecycleNatives_registerNatives();
    }
};

// Collects failures as text for the main thread to report after the join. The vector has no lock,
// so only one thread may use it until then. The macro does not return, so the control thread goes
// on after a failed step and still reaches the call that ends the run.
#define CHECK_THAT(condition, failures)                          \
    do {                                                         \
        if (!(condition))                                        \
            (failures).push_back("control thread: " #condition); \
    } while (0)

// What the MIDlet's thread saw of the natives, and what reached the UI
// event thread.
struct RunAnswers {
    Signal done;
    Signal notificationsArrived;  // the hide notification and the refresh
    // The -1 values mark answers the MIDlet thread never gave, which differ from both 0 and 1
    // expected below.
    int resumeWhileActive = -1;
    int keyPostedInDialog = -1;
    int keyPostedAfterDialog = -1;
    int keysAfterClear = -1;
    // Guards uiEvents, which the UI event thread appends to.
    std::mutex mutex;
    std::vector<std::vector<int32_t>> uiEvents;
};

TEST_F(LifecycleNativesRun, ProcessEventNativesSuspendResumeAndExitTheRun)
{
    RunAnswers answers;
    VmkitScenario scenario = {};
    scenario.context = &answers;
    // The scenario's lambdas capture nothing and reach the shared answers through context.
    scenario.midletMain = [](void* context) -> int32_t {
        // The step is repeated until both the process event queue and the key queue exist, since
        // the calls below post to them or read them.
        if (mxProcessEvent_queueId() < 1 || mxUiEvent_queues()->key < 1)
            return VMKIT_STEP_AGAIN;
        auto* a = static_cast<RunAnswers*>(context);
        // An active VM is not resumed: no RESUMED callbacks run.
        Call(kProcessHandler, "resumeVm");
        a->resumeWhileActive = g_mxVm.vmActive;
        // While the dialog is shown, keys go to its queues (none here).
        Call(kDialog, "beginSystemDialog");
        // A result of 0 means the key was not taken, 1 that it was posted. The same call is
        // repeated after the dialog ends to show the difference.
        a->keyPostedInDialog = KmPostKeyEvent(0, 5, '5');
        Call(kDialog, "endSystemDialog");
        a->keyPostedAfterDialog = KmPostKeyEvent(0, 6, '6');
        Call(kProcessHandler, "clearKeyEvents");
        int32_t words[16] = {};
        // Goes in as the room in words and comes back as the number of words found, so 0 means the
        // key queue is empty.
        int count = 16;
        mxEvent_peek(mxUiEvent_queues()->key, words, &count);
        a->keysAfterClear = count;
        Call(kDialogImpl, "postHideNotify");
        Call(kDialogImpl, "postRefresh");
        // Set last, so that once the control thread wakes the answers above are complete.
        a->done.Set();
        return VMKIT_STEP_DONE;
    };
    scenario.uiEvent = [](void* context, const int32_t* words, int32_t count) {
        auto* a = static_cast<RunAnswers*>(context);
        std::lock_guard<std::mutex> lock(a->mutex);
        a->uiEvents.emplace_back(words, words + count);
        // Looks through the events collected so far, so the hide event, a single word 8, and the
        // ten-word refresh event may arrive in either order, with others in between.
        const bool hide = std::any_of(a->uiEvents.begin(), a->uiEvents.end(),
                                      [](const std::vector<int32_t>& e) { return e == std::vector<int32_t>{8}; });
        const bool refresh = std::any_of(a->uiEvents.begin(), a->uiEvents.end(), [](const std::vector<int32_t>& e) {
            return e.size() == 10 && e[0] == 2 && e[3] == KM_GUI_EVENT_REFRESH;
        });
        if (hide && refresh)
            a->notificationsArrived.Set();
    };
    std::vector<std::string> failures;
    // Start does not return until the run is over, so the host's calls have to come from a second
    // thread.
    std::thread control([&] {
        CHECK_THAT(answers.done.Wait(), failures);
        // Waiting for both UI events before pausing keeps the dialog part of the test apart from
        // the suspend part.
        CHECK_THAT(answers.notificationsArrived.Wait(), failures);
        CHECK_THAT(KmVmPauseMIDP(1) == 0, failures);
        // Each host call waits for the event that confirms the one before it, so the resume is not
        // sent before the VM is really suspended.
        CHECK_THAT(WaitForHostEvent(MX_VMEVENT_VM_SUSPENDED), failures);
        CHECK_THAT(KmVmResumeMIDP(1) == 0, failures);
        CHECK_THAT(WaitForHostEvent(ZV_VMEVENT_APPRESUMED), failures);
        CHECK_THAT(KmVmDestroyMIDP(1) == 0, failures);
    });
    const int result = Start(scenario);
    // The join must come before failures is read, as the control thread may still be adding to it.
    control.join();
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;

    // exitApplication ends the run normally.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(answers.resumeWhileActive, 1);
    EXPECT_EQ(answers.keyPostedInDialog, 0);
    EXPECT_EQ(answers.keyPostedAfterDialog, 1);
    EXPECT_EQ(answers.keysAfterClear, 0);
    // suspendVm and resumeVm ran the SUSPENDED and RESUMED callbacks once
    // each, for the host's pause.
    std::vector<int> codes = Codes();
    // Exactly one of each: the resumeVm call made while the VM was active would show up here as a
    // second RESUMED.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), MX_VMEVENT_VM_SUSPENDED), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), MX_VMEVENT_VM_RESUMED), 1);
    EXPECT_LT(std::find(codes.begin(), codes.end(), MX_VMEVENT_VM_SUSPENDED),
              std::find(codes.begin(), codes.end(), MX_VMEVENT_VM_RESUMED));

    // Also covers the has helper, which reads uiEvents without locking by itself.
    std::lock_guard<std::mutex> lock(answers.mutex);
    auto has = [&](const std::vector<int32_t>& event) {
        return std::find(answers.uiEvents.begin(), answers.uiEvents.end(), event) != answers.uiEvents.end();
    };
    EXPECT_TRUE(has({8}));
    // The full ten words the refresh native posts; the callback above looked only at the size, the
    // first word and the event code.
    EXPECT_TRUE(has({2, -1, 0, KM_GUI_EVENT_REFRESH, 0, 0, 0, 0, 0, 0}));
    for (const auto& event : answers.uiEvents)
        EXPECT_NE(event.front(), 0) << "a cleared key event arrived";
}

}  // namespace
