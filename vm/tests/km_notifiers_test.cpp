/*
 * Exercises the calls through which the porting layer hands Bluetooth, messaging and connection
 * events to the VM's event queues, and the lending of the screen surface as a render target. The
 * KmNotifiers tests run a VM: midletMain makes the calls on the VM side and leaves the answers in
 * a struct on the test's stack, which the body checks once Start has returned. The ConnNotifiers
 * tests call the notifiers directly, without a run. Where an event must wake a blocked thread,
 * BlockThenTake sets a Signal and a worker thread posts after it, so the wait and the post come
 * from different threads.
 */
#include "km_run_fixture.h"

#include "connection_list.h"
#include "event_fixture.h"
#include "kjava_gfx.h"
#include "km_gem_render.h"
#include "km_notifiers.h"
#include "km_service.h"
#include "log_capture.h"
#include "mx_conn_event.h"
#include "mx_event_queue.h"
#include "mx_event_wait.h"
#include "mx_native_method.h"
#include "mx_sections.h"
#include "zv_graphics.h"
#include "zv_video.h"

#include <cstring>
#include <functional>
#include <thread>

namespace {

using km_test::KmRun;
using km_test::Signal;

// A Bluetooth record: 16-bit words, the fourth the length in 32-bit words.
struct BluetoothRecord {
    uint16_t type;
    uint16_t id;
    uint16_t status;
    uint16_t words;
    int32_t payload[2];
};
// The test copies four received 32-bit words back into this struct, so 4 * 2 + 2 * 4 = 16 bytes
// must hold without padding.
static_assert(sizeof(BluetoothRecord) == 16);

// Carries a scenario's progress between entries of midletMain, which is entered again after it
// returns VMKIT_STEP_AGAIN. step is 0 before the queue exists, 1 once the queue and its thread are
// registered and 2 once the wait has been entered. The connection test uses it as well.
struct BluetoothScenario {
    Signal blocked;
    int step = 0;
    int waitId = 0;
    int registered = 0;
    // Starts at 0 while the test expects -1, so a call that never ran cannot pass for a refusal.
    int refusedBeforeQueue = 0;
    std::vector<int32_t> received;
};

// The Bluetooth event thread's wait, as the natives block a Java thread.
void WaitNative()
{
    // The wait id arrives as the single slot that BlockThenTake passes. A wait that ends with 0 is
    // reported to Java as 1, every other result as 0.
    vmkitReturnInt(mxEvent_wait(vmkitParamInt(1)) == 0 ? 1 : 0);
}

// The rest of a scenario's MIDlet thread once its queue exists: blocks in
// waitNextEvent of className, then keeps the words of the event that woke
// it and ends the MIDlet.
int32_t BlockThenTake(BluetoothScenario* s, const char* className)
{
    uintptr_t slot = static_cast<uintptr_t>(s->waitId);
    VmkitCall call = {className, "waitNextEvent", nullptr, nullptr, &slot, 1};
    VmkitCallResult result = {};
    // step moves on before the call because a blocked call does not finish here: the function
    // returns, and the next entry must skip the wait and go straight to the take. Left at 1, it
    // would wait a second time.
    if (s->step == 1) {
        s->step = 2;
        // Set just before the call, so the worker may post before this thread has really blocked.
        // If the call then comes back without blocking, the take below follows in the same entry.
        s->blocked.Set();
        if (vmkitInvoke(&call, &result) == VMKIT_CALL_BLOCKED)
            return VMKIT_STEP_AGAIN;
    }
    int count = 0;
    // A null result leaves received empty, which the tests notice by its size or contents. The
    // words are copied because the checks run after the VM has ended.
    int32_t* words = mxEvent_take(s->waitId, &count);
    if (words)
        s->received.assign(words, words + count);
    vmkitModelNotifyDestroyed();
}

class KmNotifiers : public KmRun {};

TEST_F(KmNotifiers, BluetoothEventFromAnotherThreadWakesTheBlockedEventThread)
{
    // The class and method names must match those BlockThenTake invokes, or the call would not
    // reach WaitNative.
    vmkitRegisterNative("com/example/BtThread", "waitNextEvent", nullptr, WaitNative);
    BluetoothScenario bt;
    VmkitScenario scenario = {};
    scenario.context = &bt;
    scenario.midletMain = [](void* context) -> int32_t {
        auto* s = static_cast<BluetoothScenario*>(context);
        if (s->step == 0) {
            // A well-formed record of four words, so that the missing queue is the reason for its
            // refusal.
            BluetoothRecord early = {1, 2, 3, 4, {5, 6}};
            s->refusedBeforeQueue = KmmJabwtNotifyEvent(0, &early);
            mxEventQueue* queue = mxEvent_createQueue(20, 4, 0);
            s->registered = KmmJabwtRegisterEventQueue(queue);
            s->waitId = mxEvent_registerThread(queue, MX_EVENT_CLASS_2);
            // Set last, so that later entries skip this block and neither the queue nor its thread
            // is made twice.
            s->step = 1;
        }
        return BlockThenTake(s, "com/example/BtThread");
    };
    std::thread worker([&] {
        // The wait is bounded, so the worker ends and can be joined even if the VM thread never
        // reaches its wait.
        if (!bt.blocked.Wait())
            return;
        BluetoothRecord record = {7, 8, 9, 4, {10, 11}};
        EXPECT_EQ(KmmJabwtNotifyEvent(0, &record), 0);
    });
    int result = Start(scenario);
    // The worker refers to bt on this stack frame, so it must be joined before the test can leave.
    worker.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(bt.refusedBeforeQueue, -1);
    EXPECT_GT(bt.registered, 0);
    // The copy below reads 16 bytes, which four words of 4 bytes provide; a shorter vector must
    // stop the test here.
    ASSERT_EQ(bt.received.size(), 4u);
    BluetoothRecord got = {};
    std::memcpy(&got, bt.received.data(), sizeof got);
    EXPECT_EQ(got.type, 7);
    EXPECT_EQ(got.words, 4);
    EXPECT_EQ(got.payload[1], 11);
}

TEST_F(KmNotifiers, BluetoothRecordsThatCannotBeQueuedAreRefused)
{
    struct Case {
        const char* name;
        uint16_t words;
    };
    struct Answers {
        int nullRecord = 0;
        int results[3] = {};
    } answers;
    VmkitScenario scenario = {};
    scenario.context = &answers;
    scenario.midletMain = [](void* context) -> int32_t {
        auto* a = static_cast<Answers*>(context);
        a->nullRecord = KmmJabwtNotifyEvent(0, nullptr);
        // Events of this queue may have up to 4 words, so the length 5 below is one too many and 4
        // just fits.
        KmmJabwtRegisterEventQueue(mxEvent_createQueue(20, 4, 0));
        // Too short for its own header, longer than the queue's events, and
        // a good one.
        const uint16_t lengths[3] = {1, 5, 4};
        for (int i = 0; i < 3; ++i) {
            // The zeroed second element is room behind the record: a length of 5 words claims 20
            // bytes, more than the 16 of one BluetoothRecord.
            BluetoothRecord record[2] = {{1, 1, 1, lengths[i], {0, 0}}, {}};
            a->results[i] = KmmJabwtNotifyEvent(0, record);
        }
        vmkitModelNotifyDestroyed();
    };
    // Created before the run so that the lines logged on the VM side are caught.
    LogCapture log;
    EXPECT_EQ(Start(scenario), 1);
    EXPECT_EQ(answers.nullRecord, -1);
    EXPECT_EQ(answers.results[0], -1);
    EXPECT_EQ(answers.results[1], -1);
    EXPECT_EQ(answers.results[2], 0);
    EXPECT_TRUE(log.Contains("KmmJabwtNotifyEvent: param == NULL!"));
    EXPECT_TRUE(log.Contains("KmmJabwtNotifyEvent: failed to enqueue"));
}

TEST_F(KmNotifiers, MessagingEventWithoutItsQueueIsRefused)
{
    // Starts at a value other than the expected 0, which shows that the call was made and refused.
    int refused = -1;
    VmkitScenario scenario = {};
    scenario.context = &refused;
    scenario.midletMain = [](void* context) -> int32_t {
        *static_cast<int*>(context) = KMWmaEventPost(5, 1, 0);
        vmkitModelNotifyDestroyed();
    };
    EXPECT_EQ(Start(scenario), 1);
    EXPECT_EQ(refused, 0);
}

// ---- Connection notifiers -------------------------------------------------------------

class ConnNotifiers : public EventFixture {
protected:
    void SetUp() override
    {
        // Queue ids, the test agent's slot and the connection maxima start
        // over as at a VM start.
        ASSERT_EQ(mxSection_reinitializeVm(), 0);
        // The base set-up follows the reset, so the core is marked running and the event system is
        // fresh when Connection_initialize runs.
        EventFixture::SetUp();
        Connection_initialize();
    }
};

TEST_F(ConnNotifiers, EachNotifierPostsItsRecordOrNothing)
{
    using Words = std::vector<int32_t>;
    // One wait id serves the records of all the connection kinds in the table below.
    int waitId = mxConnEvent_createQueues();
    struct Case {
        const char* name;
        std::function<int()> notify;
        int result;
        Words posted;  // empty: nothing reaches the queues
    };
    // The first posted word tells the kind of connection, the second is the caller's first
    // argument. Event numbers are translated: socket events 1 to 5 become 0 to 4, and server
    // events 1001 and 1002 become 0 and 1, with 2 for an accept. UDP events 0 and 1 stay as they
    // are, but closed goes from 2 to 3 because 2 marks a received datagram in the record. Numbers
    // outside these ranges give 0 and post nothing.
    const Case cases[] = {
        {"http", [] { return KmNotifyHttpEvent(9, 3, 4); }, 1, {6, 9, 3, 4}},
        {"socket first event", [] { return KmNotifySocketEvent(21, 1, 0); }, 1, {1, 21, 0, 0}},
        {"socket last event", [] { return KmNotifySocketEvent(21, 5, 8); }, 1, {1, 21, 4, 8}},
        {"socket unknown event", [] { return KmNotifySocketEvent(21, 6, 0); }, 0, {}},
        {"socket event 0", [] { return KmNotifySocketEvent(21, 0, 0); }, 0, {}},
        {"listen result", [] { return KmNotifyServerSocketEvent(31, 1001, 5); }, 1, {2, 31, 0, 5, 0}},
        {"server closed", [] { return KmNotifyServerSocketEvent(31, 1002, 6); }, 1, {2, 31, 1, 6, 0}},
        {"server unknown event", [] { return KmNotifyServerSocketEvent(31, 1003, 6); }, 0, {}},
        {"accept", [] { return KmNotifyServerSocketAcceptEvent(31, 77, 2); }, 1, {2, 31, 2, 77, 2}},
        {"secure socket", [] { return KmNotifySecureSocketEvent(41, 9, 10); }, 1, {3, 41, 9, 10}},
        {"udp open", [] { return KmNotifyUdpEvent(51, 0, 1); }, 1, {4, 51, 0, 1}},
        {"udp sent", [] { return KmNotifyUdpEvent(51, 1, 2); }, 1, {4, 51, 1, 2}},
        {"udp closed", [] { return KmNotifyUdpEvent(51, 2, 3); }, 1, {4, 51, 3, 3}},
        {"udp unknown event", [] { return KmNotifyUdpEvent(51, 3, 3); }, 0, {}},
        {"udp receive",
         [] { return KmNotifyUdpReceiveEvent(51, 100, 0x7F000001, 9000); },
         1,
         {4, 51, 2, 100, 0x7F000001, 9000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.notify(), c.result) << c.name;
        // Taking after each case also empties the queue for the next one. For a refused event Take
        // gives an empty vector, which equals the empty posted list.
        EXPECT_EQ(Take(waitId), c.posted) << c.name;
    }
}

TEST_F(ConnNotifiers, TestAgentRequestsGoToItsSlotAndQueryAnswersToTheirQueue)
{
    int waitId = mxConnEvent_createQueues();
    // With 0 as the first argument the event counts as delivered, yet no queue receives it: 5 and
    // 7 are found in the test agent's slot instead.
    EXPECT_EQ(KmNotifyHttpEvent(0, 5, 7), 1);
    EXPECT_EQ(Take(waitId), std::vector<int32_t>());
    EXPECT_EQ(mxConnEvent_tckHttpEvent(), 5);
    EXPECT_EQ(mxConnEvent_tckHttpValue(), 7);

    LogCapture log;
    // The query answer has a queue of its own, so the queues made above do not help: it is refused
    // until createUdpQueryQueue has run.
    EXPECT_EQ(KmNotifyUdpQueryEvent(0x0A000001), 0);
    EXPECT_TRUE(log.Contains("UDP query event queue is not initialized."));
    int queryWait = mxConnEvent_createUdpQueryQueue(2, 1);
    EXPECT_EQ(KmNotifyUdpQueryEvent(0x0A000001), 1);
    EXPECT_EQ(Take(queryWait), std::vector<int32_t>{0x0A000001});
}

TEST_F(ConnNotifiers, RefusedPostsAreTracedByTheNotifier)
{
    // Before the connection event thread made the queues.
    LogCapture log;
    // The event numbers here and in the next two calls are valid ones, so the refusals come from
    // the missing queues.
    EXPECT_EQ(KmNotifySocketEvent(1, 1, 0), 0);
    EXPECT_EQ(KmNotifyServerSocketEvent(1, 1001, 0), 0);
    EXPECT_EQ(KmNotifyServerSocketAcceptEvent(1, 2, 0), 0);
    // Event 3 is unknown to the UDP notifier and is refused for its type, which is what the log
    // line names.
    EXPECT_EQ(KmNotifyUdpEvent(1, 3, 0), 0);
    EXPECT_TRUE(log.Contains("SOCKET: event notification failure"));
    EXPECT_TRUE(log.Contains("SERVER SOCKET: event notification failure"));
    EXPECT_TRUE(log.Contains("SERVER SOCKET: acception event notification failure"));
    EXPECT_TRUE(log.Contains("[KmNotifyUdpEvent] Invalid event type:3"));
}

// A socket thread's report wakes the connection event thread blocked in its
// wait inside a running VM.
TEST_F(KmNotifiers, SocketEventFromAnotherThreadWakesTheConnectionEventThread)
{
    vmkitRegisterNative("com/example/ConnThread", "waitNextEvent", nullptr, WaitNative);
    BluetoothScenario conn;
    VmkitScenario scenario = {};
    scenario.context = &conn;
    scenario.midletMain = [](void* context) -> int32_t {
        auto* s = static_cast<BluetoothScenario*>(context);
        if (s->step == 0) {
            // Done on the VM side here, since KmRun does not set up the connection layer as
            // ConnNotifiers does. The queues must exist before step 1 lets the thread wait on
            // them.
            Connection_initialize();
            s->waitId = mxConnEvent_createQueues();
            s->step = 1;
        }
        return BlockThenTake(s, "com/example/ConnThread");
    };
    std::thread worker([&] {
        if (conn.blocked.Wait()) {
            EXPECT_EQ(KmNotifySocketEvent(0x1234, 2, 512), 1);
        }
    });
    int result = Start(scenario);
    worker.join();
    EXPECT_EQ(result, 1);
    // Socket event 2 arrives as 1, one less than posted, between the unchanged 0x1234 and 512.
    EXPECT_EQ(conn.received, (std::vector<int32_t>{1, 0x1234, 1, 512}));
}

// ---- Render target -----------------------------------------------------------------------

struct RenderAnswers {
    // The answers start at -1 because the calls return 0 or 1; a step that was skipped then fails
    // its check.
    int beforeClassLoaded = -1;
    int nullTarget = -1;
    int first = -1;
    int second = -1;
    int afterEnd = -1;
    int badContext = -1;
    ZVT_RenderTarget target = {};
    // Kept so that the body can compare the lent target with the real surface after the run.
    RasterSurface* screen = nullptr;
    int32_t clip[4] = {};
};

// Makes a Graphics object whose _nId field holds the native context. It also loads the class, so
// the render call that expects the class to be missing has to come before the first use of this
// function.
VmkitObject NewGraphics(int32_t context)
{
    VmkitObject graphics = vmkitNewObject(vmkitLoadClass("javax/microedition/lcdui/Graphics"));
    mxNativeMethod_setFieldByName(graphics, "_nId", "I", context);
    return graphics;
}

TEST_F(KmNotifiers, RenderTargetIsLentOnceAndMisuseIsRefused)
{
    const VmkitFieldSpec fields[] = {
        {"_nId", "I", 0},    {"_nIdScreen", "I", 0}, {"_nClipX", "I", 0},         {"_nClipY", "I", 0},
        {"_nClipW", "I", 0}, {"_nClipH", "I", 0},    {"_nOriginOffsetX", "I", 0}, {"_nOriginOffsetY", "I", 0},
    };
    // Declarations last for the process; a second declaration is refused.
    vmkitDeclareClass("javax/microedition/lcdui/Graphics", nullptr, fields, 8);
    RenderAnswers answers;
    VmkitScenario scenario = {};
    scenario.context = &answers;
    scenario.midletMain = [](void* context) -> int32_t {
        auto* a = static_cast<RenderAnswers*>(context);
        // A scratch target for the later calls, so that they cannot overwrite a->target, which the
        // body checks in detail.
        ZVT_RenderTarget target = {};
        VmkitObject handle = nullptr;
        // Must stay ahead of NewGraphics: the refusal expected here depends on the Graphics class
        // not being loaded yet.
        a->beforeClassLoaded = KmGemRenderBegin(&handle, &target);

        ZvVideoProperty video = {};
        ZvGetVideoProperty(&video);
        int context2d = ZvGraphicsCreate(video.screenSurface);
        a->screen = reinterpret_cast<RasterSurface*>(static_cast<intptr_t>(video.screenSurface));
        const int32_t clip[4] = {3, 4, 50, 60};
        ZvGraphicsSetClip(context2d, clip);
        handle = NewGraphics(context2d);
        // The refusal must not count as a loan, or the valid call that follows would be turned
        // away.
        a->nullTarget = KmGemRenderBegin(&handle, nullptr);
        a->first = KmGemRenderBegin(&handle, &a->target);
        // The target is still lent from the call above, so this one must give 0.
        a->second = KmGemRenderBegin(&handle, &target);
        // The first call returns the loan. The second has nothing to return and is there for its
        // log line; the next begin shows that it did no lasting harm.
        KmGemRenderEnd(&handle);
        KmGemRenderEnd(&handle);
        a->afterEnd = KmGemRenderBegin(&handle, &target);
        KmGemRenderEnd(&handle);

        // -1 stands for a context that does not exist; the object itself is a proper Graphics.
        VmkitObject bad = NewGraphics(-1);
        a->badContext = KmGemRenderBegin(&bad, &target);
        KmGemRenderEnd(&bad);
        KmMemFreePointer(reinterpret_cast<void*>(static_cast<intptr_t>(context2d)));
        vmkitModelNotifyDestroyed();
    };
    LogCapture log;
    // Has to precede the run, since the scenario asks for the screen surface and reads its size
    // and pixels.
    kjava_gfx_init();  // the screen of a run
    EXPECT_EQ(Start(scenario), 1);
    EXPECT_EQ(answers.beforeClassLoaded, 0);
    EXPECT_EQ(answers.nullTarget, 0);
    EXPECT_EQ(answers.first, 1);
    EXPECT_EQ(answers.second, 0);
    EXPECT_EQ(answers.afterEnd, 1);
    EXPECT_EQ(answers.badContext, 0);
    ASSERT_NE(answers.screen, nullptr);
    const ZVT_RenderTarget& t = answers.target;
    EXPECT_EQ(t.width, answers.screen->width);
    EXPECT_EQ(t.height, answers.screen->height);
    EXPECT_EQ(t.bytesPerPixel, 2);
    EXPECT_EQ(t.format, 2);
    // The pitch is in bytes: at 2 bytes a pixel a row takes twice the width, with no padding.
    EXPECT_EQ(t.rowPitch, static_cast<uint32_t>(answers.screen->width * 2));
    EXPECT_EQ(t.pixels, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(answers.screen->pixels)));
    // The clip set was {3, 4, 50, 60} as x, y, width and height, so its first and last values are
    // looked for.
    EXPECT_EQ(t.clipX, 3);
    EXPECT_EQ(t.clipHeight, 60);
    // One run provokes each of these refusals, so each line must be found in the same capture.
    for (const char* line :
         {"KmGemRenderBegin() - FID cache not ready.\n", "KmGemRenderBegin() - target ptr is NULL.\n",
          "KmGemRenderBegin() - KmGemRenderEnd has not been called.\n",
          "KmGemRenderEnd() - KmGemRenderBegin has not been called.\n",
          "KmGemRenderBegin() - Invalid graphics context.\n"})
        EXPECT_TRUE(log.Contains(line)) << line;
    kjava_gfx_fini();
}

}  // namespace
