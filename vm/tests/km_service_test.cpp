/*
 * Checks the service calls that post input, display, visibility and GUI events, along with memory,
 * key fences, response handlers and key tables. No VM runs: a test posts through the Km calls and
 * then looks into the UI or dialog queues by their ids. First and Count leave a queue as it is,
 * while Drain empties it. Dialog mode, a pending size change and the response list outlast a
 * single test, so SetUp resets them before each one.
 */
#include "event_fixture.h"

#include "km_service.h"
#include "log_capture.h"
#include "mx_event_threads.h"

#include <string>

namespace {

using Words = std::vector<int32_t>;

class KmService : public EventFixture {
protected:
    void SetUp() override
    {
        EventFixture::SetUp();
        // The queues must exist before their ids are fetched below.
        ASSERT_GT(mxUiEvent_createQueues(), 0);
        ASSERT_GT(mxDialogEvent_createQueues(), 0);
        ui_ = mxUiEvent_queues();
        dialog_ = mxDialogEvent_queues();
        // Leaves dialog mode and acknowledges a size change an earlier test may have left behind;
        // otherwise input would go to the dialog queues or a new size would be refused as pending.
        KmEndSystemDialog();
        Displayable_ackDisplaySizeChange();
        g_responses.clear();
    }

    // Writes the recorded answers as text, handler number first: one call of HandlerB gives "2: 15
    // 7 65536 11 12 13 14;". The order of the calls is kept, so a comparison checks that as well.
    static std::string Responses()
    {
        std::string text;
        for (const auto& [id, record] : g_responses) {
            text += std::to_string(id) + ":";
            for (int32_t word : record)
                text += " " + std::to_string(word);
            text += ";";
        }
        return text;
    }

    // A handler gets nothing but the record, so it notes its own number and a copy of the seven
    // words in the static list.
    static void HandlerA(const int32_t* record) { g_responses.push_back({1, Words(record, record + 7)}); }
    static void HandlerB(const int32_t* record) { g_responses.push_back({2, Words(record, record + 7)}); }

    static std::vector<std::pair<int, Words>> g_responses;
    const mxUiEventQueueIds* ui_ = nullptr;
    const mxDialogEventQueueIds* dialog_ = nullptr;
};

std::vector<std::pair<int, Words>> KmService::g_responses;

// Copies the oldest event without removing it. The buffer has room for the longest event and is
// then cut to the real length, so it compares directly with a list of words.
Words First(int queueId)
{
    Words pending(MX_EVENT_MAX_WORDS);
    int count = 0;
    mxEvent_peek(queueId, pending.data(), &count);
    pending.resize(static_cast<size_t>(count));
    return pending;
}

int Count(int queueId)
{
    return mxEvent_queueOf(queueId)->eventCount;
}

TEST_F(KmService, MemoryForThePortingLayer)
{
    LogCapture log;
    EXPECT_EQ(KmMemAllocPointer(0), nullptr);
    EXPECT_TRUE(log.Contains("Warning: KmMemAllocPointer(0) is illegal."));
    auto* block = static_cast<unsigned char*>(KmMemAllocPointer(64));
    ASSERT_NE(block, nullptr);
    // The OR is 0 only if both the first and the last byte are, a sample of the block being
    // zeroed.
    EXPECT_EQ(block[0] | block[63], 0);
    KmMemFreePointer(block);
    KmMemFreePointer(nullptr);
    // A stack variable lies outside the buffer that serves as native memory.
    int outside = 0;
    KmMemFreePointer(&outside);
    EXPECT_TRUE(log.Contains("Warning: KmMemFreePointer(")) << log.Text();
}

TEST_F(KmService, KeyAndPointerRecordsAndKinds)
{
    struct Case {
        int kind;
        int queued;
    };
    // 0 and 3 are the ends of the accepted range, -1 and 4 the nearest values outside it.
    for (Case c : {Case{0, 1}, Case{3, 1}, Case{4, 0}, Case{-1, 0}}) {
        SCOPED_TRACE(c.kind);
        // First reads the oldest event, so what the previous kind left must be gone.
        mxEvent_clearQueue(ui_->key);
        mxEvent_clearQueue(ui_->pointer);
        EXPECT_EQ(KmPostKeyEvent(c.kind, 5, '5'), c.queued);
        EXPECT_EQ(KmPostPointerEvent(c.kind, 9, 10, 20), c.queued);
        if (c.queued) {
            EXPECT_EQ(First(ui_->key), (Words{0, c.kind, 5, '5'}));
            EXPECT_EQ(First(ui_->pointer), (Words{1, c.kind, 9, 10, 20}));
        } else {
            EXPECT_EQ(Count(ui_->key) + Count(ui_->pointer), 0);
        }
    }
}

TEST_F(KmService, SystemDialogTakesTheInput)
{
    KmBeginSystemDialog();
    EXPECT_EQ(KmPostKeyEvent(0, 1, 0), 1);
    EXPECT_EQ(KmPostPointerEvent(0, 0, 1, 1), 1);
    EXPECT_EQ(KmPostGuiEvent(3, 4, 7, 0, 0, 0, 0, 0, 0), 1);
    KmEndSystemDialog();
    EXPECT_EQ(Count(dialog_->key), 1);
    EXPECT_EQ(Count(dialog_->pointer), 1);
    EXPECT_EQ(Count(dialog_->gui), 1);
    // The three posts made during the dialog must not show up in the UI queues as well; the key
    // posted after its end goes to the UI again.
    EXPECT_EQ(Count(ui_->key) + Count(ui_->pointer) + Count(ui_->gui), 0);
    EXPECT_EQ(KmPostKeyEvent(0, 1, 0), 1);
    EXPECT_EQ(Count(ui_->key), 1);
}

// The callback in Drain captures nothing, so it hands the events over through this variable.
std::vector<Words> g_drained;

// Every event of the queue, oldest first; the queue is left empty.
std::vector<Words> Drain(int queueId)
{
    g_drained.clear();
    mxEvent_removeEvents(queueId, [](const int32_t* words, int count) {
        g_drained.emplace_back(words, words + count);
        return true;
    });
    return g_drained;
}

// A fence, as the confirmation box sets when it opens: key input from before
// it cannot answer the question. Queued presses, repeats and typed events go
// (releases stay); a key held at the fence gives no repeat or typed event
// until it is released; a key pressed afterwards counts.
TEST_F(KmService, AFenceDropsQueuedKeysAndTheRestOfHeldPresses)
{
    enum { kPress = 0, kRelease = 1, kRepeat = 2, kTyped = 3 };
    struct Post {
        int kind, key;
    };
    // After these posts key 6 is up again, while 5 and 7 are still held.
    const Post before[] = {{kPress, 5}, {kPress, 6}, {kTyped, 6}, {kRelease, 6}, {kPress, 7}, {kRepeat, 7}};
    for (const Post& p : before)
        EXPECT_EQ(KmPostKeyEvent(p.kind, p.key, 0), 1);
    // Key 10 is pressed while the dialog takes the input, which shows that held keys are tracked
    // whichever queue they go to.
    KmBeginSystemDialog();
    EXPECT_EQ(KmPostKeyEvent(kPress, 10, 0), 1);
    EXPECT_EQ(KmPostKeyEvent(kTyped, 10, 0), 1);
    KmEndSystemDialog();

    KmFenceKeyInput();
    EXPECT_EQ(Count(dialog_->key), 0);

    // Keys 5, 7 and 10 are held at the fence. The first repeat and typed event of 7 are dropped,
    // its release passes and frees it, and the new press and typed event count. The repeat of 5
    // and the typed event of 10 are dropped, since neither was released. Key 9 is new and passes.
    const Post after[] = {{kRepeat, 7}, {kTyped, 7},  {kRelease, 7}, {kPress, 7}, {kTyped, 7},
                          {kRepeat, 5}, {kTyped, 10}, {kPress, 9},   {kTyped, 9}};
    // Dropped events are answered with 1 too, so the caller cannot tell them from queued ones.
    for (const Post& p : after)
        EXPECT_EQ(KmPostKeyEvent(p.kind, p.key, 0), 1);
    // The first entry is the release of 6 from before the fence; the other five come from the
    // posts after it.
    const std::vector<Words> expected = {{0, kRelease, 6, 0}, {0, kRelease, 7, 0}, {0, kPress, 7, 0},
                                         {0, kTyped, 7, 0},   {0, kPress, 9, 0},   {0, kTyped, 9, 0}};
    EXPECT_EQ(Drain(ui_->key), expected);

    // A key released since the fence is free of it; the next fence holds
    // the keys held then.
    KmFenceKeyInput();
    // Key 9 was never released, so this repeat is dropped. After the release the same repeat is
    // let through.
    EXPECT_EQ(KmPostKeyEvent(kRepeat, 9, 0), 1);
    EXPECT_EQ(KmPostKeyEvent(kRelease, 9, 0), 1);
    EXPECT_EQ(KmPostKeyEvent(kRepeat, 9, 0), 1);
    EXPECT_EQ(Drain(ui_->key), (std::vector<Words>{{0, kRelease, 9, 0}, {0, kRepeat, 9, 0}}));
}

TEST_F(KmService, SuspendedVmRefusesInputButTakesVisibility)
{
    LogCapture log;
    g_mxVm.suspending = 1;
    EXPECT_EQ(KmPostKeyEvent(0, 1, 2), 0);
    EXPECT_EQ(KmPostMidpEvent(1, 2, 3, 4, 5), 0);
    // Visibility is still queued during a suspend, unlike the key and MIDP events above.
    EXPECT_EQ(KmPostVisibilityEvent(1), 1);
    g_mxVm.suspending = 0;
    EXPECT_EQ(Count(ui_->key), 0);
    EXPECT_EQ(Count(ui_->showNotify), 1);
    EXPECT_TRUE(log.Contains("Can't notify this event while the JVM is suspended"));
}

TEST_F(KmService, DisplaySizeKeepsOnlyTheNewestAndWaitsForTheAck)
{
    EXPECT_EQ(KmNotifyDisplaySizeChanged(0, 320), -1);
    EXPECT_EQ(KmNotifyDisplaySizeChanged(240, 320), 0);
    EXPECT_EQ(Displayable_isDisplaySizeChangePending(), 1);
    // The first change has not been acknowledged, so a second one is refused with -3 although its
    // size is valid.
    EXPECT_EQ(KmNotifyDisplaySizeChanged(320, 240), -3);
    // This call does not heed the pending change. Its event replaces the queued one, so the count
    // stays at 1 and the size is 100 by 200.
    EXPECT_EQ(KmPostDisplaySizeEvent(100, 200), 1);
    EXPECT_EQ(Count(ui_->display), 1);
    EXPECT_EQ(First(ui_->display), (Words{6, 100, 200}));
    Displayable_ackDisplaySizeChange();
    EXPECT_EQ(Displayable_isDisplaySizeChangePending(), 0);
    EXPECT_EQ(KmNotifyDisplaySizeChanged(320, 240), 0);
}

TEST_F(KmService, DisplaySizeChangeThatCannotBeQueuedLeavesNothingPending)
{
    // Refused while suspended: no acknowledgement will ever come, so the
    // next change must not be refused as pending.
    g_mxVm.suspending = 1;
    EXPECT_EQ(KmNotifyDisplaySizeChanged(240, 320), -2);
    g_mxVm.suspending = 0;
    EXPECT_EQ(Displayable_isDisplaySizeChangePending(), 0);
    EXPECT_EQ(KmNotifyDisplaySizeChanged(240, 320), 0);
}

TEST_F(KmService, VisibilityKeepsAChangeAndItsReversal)
{
    EXPECT_EQ(KmPostVisibilityEvent(1), 1);
    EXPECT_EQ(KmPostVisibilityEvent(0), 1);
    EXPECT_EQ(Count(ui_->showNotify), 2);
    // The queue holds shown, then hidden. A second hidden leaves a single event, the 8 for hidden,
    // and a further one changes nothing.
    EXPECT_EQ(KmPostVisibilityEvent(0), 1);
    EXPECT_EQ(Count(ui_->showNotify), 1);
    EXPECT_EQ(First(ui_->showNotify), (Words{8}));
    EXPECT_EQ(KmPostVisibilityEvent(0), 1);
    EXPECT_EQ(Count(ui_->showNotify), 1);
}

TEST_F(KmService, SignalQueuesHoldOneEvent)
{
    EXPECT_EQ(KmPostSignalEvent4(), 1);
    // Refused because the first signal is still queued; clearing it makes room again.
    EXPECT_EQ(KmPostSignalEvent4(), 0);
    KmClearSignalEvent4();
    EXPECT_EQ(KmPostSignalEvent4(), 1);
    EXPECT_EQ(KmPostSignalEvent5(), 1);
    EXPECT_EQ(KmPostSignalEvent5(), 0);
    EXPECT_EQ(KmPostMidpEvent(9, 1, 2, 3, 4), 1);
    EXPECT_EQ(First(ui_->midp), (Words{3, 9, 1, 2, 3, 4}));
}

TEST_F(KmService, ComponentEventsMergeThroughRegisteredHandlers)
{
    int32_t a = KmRegisterGuiResponseHandler(HandlerA);
    int32_t b = KmRegisterGuiResponseHandler(HandlerB);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // Registering a handler again gives the id it already has, and null gets 0, which is no valid
    // id.
    EXPECT_EQ(KmRegisterGuiResponseHandler(HandlerA), a);
    EXPECT_EQ(KmRegisterGuiResponseHandler(nullptr), 0);

    // Same component: the newcomer is answered at once, the first stays.
    EXPECT_EQ(KmPostGuiEvent(7, 70, KM_GUI_EVENT_COMPONENT, 1, 2, 3, 4, 5, a), 1);
    EXPECT_EQ(KmPostGuiEvent(7, 70, KM_GUI_EVENT_COMPONENT, 11, 12, 13, 14, 15, b), 1);
    // The answer holds the newcomer's last value, 15, its component, 7, a result word and then its
    // values 11 to 14.
    EXPECT_EQ(Responses(), "2: 15 7 65536 11 12 13 14;");
    EXPECT_EQ(First(ui_->guiMerge), (Words{2, 7, 70, KM_GUI_EVENT_COMPONENT, 1, 2, 3, 4, 5, a}));

    // Another component: both are answered and one refresh of everything
    // takes their place.
    g_responses.clear();
    EXPECT_EQ(KmPostGuiEvent(8, 80, KM_GUI_EVENT_COMPONENT, 21, 22, 23, 24, 25, b), 1);
    // Both answers carry the newcomer's values, 25 and 21 to 24, each with its own component. The
    // pending event's handler is called first.
    EXPECT_EQ(Responses(), "1: 25 7 65536 21 22 23 24;2: 25 8 65536 21 22 23 24;");
    EXPECT_EQ(First(ui_->guiMerge), (Words{2, -1, 0, KM_GUI_EVENT_REFRESH, 0, 0, 0, 0, 0, 0}));

    // A refresh replaces a pending component event, answering its handler.
    mxEvent_clearQueue(ui_->guiMerge);
    g_responses.clear();
    EXPECT_EQ(KmPostGuiEvent(9, 90, KM_GUI_EVENT_COMPONENT, 0, 0, 0, 0, 1, a), 1);
    EXPECT_EQ(KmPostGuiRefreshEvent(), 1);
    // The refresh brings no values of its own, so the answer holds zeros, and its third word
    // differs from that of a component merge.
    EXPECT_EQ(Responses(), "1: 0 9 65538 0 0 0 0;");
    EXPECT_EQ(Count(ui_->guiMerge), 1);
    EXPECT_EQ(First(ui_->guiMerge)[1], -1);
}

TEST_F(KmService, ResponseHandlerIdsNeverReachUnregisteredCode)
{
    LogCapture log;
    const int32_t record[7] = {};
    // The id for no handler is a success with nothing to call, unlike the unknown ids below.
    EXPECT_EQ(KmInvokeGuiResponseHandler(KM_GUI_RESPONSE_NONE, record), 1);
    // What comes back from Java is an int: only registered ids call code.
    for (int32_t id : {-1, KM_GUI_RESPONSE_HANDLERS + 1, 0x08048000}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(KmInvokeGuiResponseHandler(id, record), 0);
    }
    EXPECT_TRUE(log.Contains("no GUI response handler"));
    // A merge whose pending event names a bogus id answers nobody and goes on.
    EXPECT_EQ(KmPostGuiEvent(7, 0, KM_GUI_EVENT_COMPONENT, 0, 0, 0, 0, 0, 0x08048000), 1);
    EXPECT_EQ(KmPostGuiRefreshEvent(), 1);
    EXPECT_EQ(First(ui_->guiMerge)[1], -1);
}

TEST_F(KmService, FullGuiQueueIsReportedToTheToolkit)
{
    int posted = 0;
    // Nothing takes events out, so the loop ends at the first refusal, when 20 * 11 = 220 words
    // are in use.
    while (KmPostGuiEvent(1, 0, 5, 0, 0, 0, 0, 0, 0) == 1)
        ++posted;
    EXPECT_EQ(posted, 20);  // 220 words of 11-word entries
    EXPECT_EQ(Count(ui_->gui), 20);
}

TEST_F(KmService, KeyTableRegistration)
{
    EXPECT_EQ(KmRegisterKeyTable(nullptr, nullptr), 0);
    mxKeyEntry table[MX_KEY_POSITIONS] = {};
    table[1].keyCode = 0x31;
    EXPECT_EQ(KmRegisterKeyTable(table, nullptr), 1);
    // Position 1 gives the code stored at index 1, so the lookup uses the registered table.
    EXPECT_EQ(mxKeyTable_getKeyCode(1), 0x31);
}

}  // namespace
