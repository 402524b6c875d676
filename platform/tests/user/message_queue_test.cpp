/*
 * Checks how a thread's message queue behaves: the order of sent and posted messages, posts to a
 * bare thread, filtered peeks, quitting, key translation and waits on input. Window tests create a
 * recorder window, drive the queue by hand and compare what user_test's shared log holds with an
 * expected sequence. Tests with a second thread pass ids and results through promises or events,
 * and join or wait for that thread before they read what it wrote. The log, the watch list and the
 * hook outlive a single test, so the fixture resets them.
 */
#include "user_test_util.h"

#include "device_root.h"
#include "wait_until.h"

#include <windows.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

using user_test::Log;
using user_test::Seen;

namespace {

class MessageQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        Log().clear();
        // KeyDownIsTranslatedToChar sets a watch list of its own, which must not carry over into
        // the next test.
        user_test::Watch({});
        user_test::SetHook(nullptr);
    }
    void TearDown() override { user_test::SetHook(nullptr); }
    // As a member it is built before SetUp and destroyed after TearDown, so it spans the whole
    // test.
    test_support::DeviceRoot root_;
};

// Blocks until a posted message arrives. Messages sent from other threads are handled inside
// GetMessageW, which does not return for them, so one call may run the window procedure more than
// once. WM_QUIT fails the assertion.
void PumpOne()
{
    MSG m;
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    DispatchMessageW(&m);
}

TEST_F(MessageQueue, SentMessagesAreHandledBeforePostedOnes)
{
    HWND w = user_test::CreateRecorder(u"a");
    ASSERT_TRUE(PostMessageW(w, WM_USER + 1, 1, 0));
    ASSERT_TRUE(PostMessageW(w, WM_USER + 2, 2, 0));
    std::promise<LRESULT> result;
    std::thread sender([&] { result.set_value(SendMessageW(w, WM_USER + 3, 3, 0)); });
    // Wait until the sent message is in our queue, then read the queue.
    ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, test_support::kWaitBoundMs, QS_SENDMESSAGE),
              WAIT_OBJECT_0);
    // Two calls yield three log entries: the first handles the sent WM_USER + 3 while fetching
    // WM_USER + 1, the second fetches WM_USER + 2. The sender stays blocked until then, so joining
    // it any earlier would deadlock.
    PumpOne();
    PumpOne();
    sender.join();
    EXPECT_EQ(result.get_future().get(), 303);
    std::vector<Seen> expected = {{w, WM_USER + 3, 3, 0}, {w, WM_USER + 1, 1, 0}, {w, WM_USER + 2, 2, 0}};
    EXPECT_EQ(Log(), expected);
}

// The worker sends to our window; while handling it we send back to the
// worker's window, which the worker handles inside its own SendMessageW.
TEST_F(MessageQueue, NestedCrossThreadSendIsHandledByTheWaitingSender)
{
    HWND a = user_test::CreateRecorder(u"a");
    // Static because the hook captures nothing. The worker sets it before it sends WM_USER + 5, so
    // the hook, which reads it only on that message, finds the window there.
    static HWND b;
    b = nullptr;
    user_test::SetHook([](HWND h, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (m != WM_USER + 5)
            return 0;
        *handled = true;
        EXPECT_TRUE(InSendMessage());
        return SendMessageW(b, WM_USER + 6, 1, 0) + 1;
    });
    std::promise<LRESULT> result;
    std::thread worker([&] {
        b = user_test::CreateRecorder(u"b");
        result.set_value(SendMessageW(a, WM_USER + 5, 0, 0));
        // A window can be destroyed only by the thread that created it.
        DestroyWindow(b);
    });
    auto future = result.get_future();
    MSG m;
    // This thread must keep serving its queue, or the worker's send never returns. A future
    // becoming ready does not wake the wait, hence the 100 ms limit before it is checked again.
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0)
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&m);
    }
    worker.join();
    // The window b answers 601 and the hook adds 1.
    EXPECT_EQ(future.get(), 602);
    // The outer message finishes last but is expected first, so it has to be logged on arrival,
    // before the nested send.
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[0].msg, UINT(WM_USER + 5));
    EXPECT_EQ(Log()[1].msg, UINT(WM_USER + 6));
    EXPECT_FALSE(InSendMessage());
}

TEST_F(MessageQueue, PostThreadMessageReachesAThreadThatHasNotReadItsQueueYet)
{
    std::promise<DWORD> tid;
    std::promise<void> posted;
    std::vector<std::pair<UINT, WPARAM>> got;
    int quitCode = -1;
    std::thread worker([&] {
        tid.set_value(GetCurrentThreadId());
        // Holds the worker back until all three posts are made, so they arrive before its first
        // queue call.
        posted.get_future().wait();
        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0))
            got.emplace_back(m.message, m.wParam);
        // GetMessageW returns 0 for WM_QUIT but still fills m, so wParam is the 7 that was posted.
        quitCode = int(m.wParam);
    });
    DWORD id = tid.get_future().get();
    EXPECT_TRUE(PostThreadMessageW(id, 1025, 1, 0));
    EXPECT_TRUE(PostThreadMessageW(id, 1026, 2, 0));
    EXPECT_TRUE(PostThreadMessageW(id, WM_QUIT, 7, 0));
    posted.set_value();
    worker.join();
    std::vector<std::pair<UINT, WPARAM>> expected = {{1025, 1}, {1026, 2}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(quitCode, 7);
    // The thread is gone: its id takes no more messages.
    EXPECT_FALSE(PostThreadMessageW(id, 1025, 0, 0));
}

// Thread ids are the host's and come back. A thread made with the id of one
// that ended (the host is asked for that id through ns_last_pid, which needs
// the right to write it) takes posts before it reads its queue.
DWORD WINAPI ReadOnePost(LPVOID parameter)
{
    // Points at the caller's own variable, which must stay alive until this thread has read it.
    auto* go = static_cast<HANDLE*>(parameter);
    WaitForSingleObject(*go, test_support::kWaitBoundMs);
    MSG m;
    return GetMessageW(&m, nullptr, 0, 0) ? m.message : 0;
}

TEST_F(MessageQueue, ANewThreadWithAnEndedThreadsIdTakesPostsAtOnce)
{
    // Manual reset and already set, so the first thread goes straight to its queue. Later threads
    // are held by the ResetEvent below.
    HANDLE go = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    DWORD endedId = 0;
    HANDLE ended = CreateThread(nullptr, 0, &ReadOnePost, &go, 0, &endedId);
    ASSERT_TRUE(PostThreadMessageW(endedId, WM_USER, 0, 0));
    ASSERT_EQ(WaitForSingleObject(ended, test_support::kWaitBoundMs), WAIT_OBJECT_0);
    CloseHandle(ended);
    ASSERT_FALSE(PostThreadMessageW(endedId, WM_USER, 0, 0));

    ResetEvent(go);
    HANDLE thread = nullptr;
    DWORD id = 0;
    // Other processes of the machine take ids too: a few tries.
    for (int attempt = 0; attempt < 50 && id != endedId; ++attempt) {
        // The last attempt got another id: let that thread end before go is reset, or it could
        // still be held at its wait.
        if (thread) {
            SetEvent(go);
            PostThreadMessageW(id, WM_QUIT, 0, 0);
            WaitForSingleObject(thread, test_support::kWaitBoundMs);
            CloseHandle(thread);
            ResetEvent(go);
        }
        std::ofstream last("/proc/sys/kernel/ns_last_pid");
        // The kernel tries the number after the last one given out, so for an ended id of 4321
        // this writes 4320. The flush makes a refused write show up in the test.
        if (!(last << endedId - 1 << std::flush))
            GTEST_SKIP() << "the host's next thread id cannot be chosen here";
        last.close();
        thread = CreateThread(nullptr, 0, &ReadOnePost, &go, 0, &id);
    }
    if (id != endedId) {
        SetEvent(go);
        PostThreadMessageW(id, WM_QUIT, 0, 0);
        WaitForSingleObject(thread, test_support::kWaitBoundMs);
        CloseHandle(thread);
        GTEST_SKIP() << "the host gave no thread the ended thread's id";
    }
    // go is still reset, so the thread has not reached GetMessageW when this post is made.
    EXPECT_TRUE(PostThreadMessageW(id, WM_USER + 5, 0, 0));
    SetEvent(go);
    ASSERT_EQ(WaitForSingleObject(thread, test_support::kWaitBoundMs), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, static_cast<DWORD>(WM_USER + 5));
    CloseHandle(thread);
    CloseHandle(go);
}

// Two threads post a message back and forth, each waiting in GetMessageW in
// between: a post that lands while the other thread is about to wait must
// still wake it.
TEST_F(MessageQueue, PingPongPostsNeverStall)
{
    constexpr WPARAM kRounds = 5000;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::promise<DWORD> ids[2];
    std::atomic<DWORD> peer[2] = {0, 0};
    auto player = [&](int self) {
        ids[self].set_value(GetCurrentThreadId());
        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0)) {
            // The count starts at 0 with thread a, which gets the even values, so 5000 ends there.
            // The loop goes on after that, and both threads leave by WM_QUIT.
            if (m.wParam >= kRounds) {
                SetEvent(done);
                continue;
            }
            PostThreadMessageW(peer[self].load(), WM_USER, m.wParam + 1, 0);
        }
    };
    std::thread a(player, 0), b(player, 1);
    const DWORD idA = ids[0].get_future().get(), idB = ids[1].get_future().get();
    // Filled in before the first post; a player reads its peer only once a message has come, so it
    // never sees the 0.
    peer[0] = idB;
    peer[1] = idA;
    ASSERT_TRUE(PostThreadMessageW(idA, WM_USER, 0, 0));
    // Not an ASSERT: leaving here would destroy threads that are still joinable, which terminates
    // the process.
    EXPECT_EQ(WaitForSingleObject(done, test_support::kWaitBoundMs), WAIT_OBJECT_0)
        << "a post did not wake its thread";
    PostThreadMessageW(idA, WM_QUIT, 0, 0);
    PostThreadMessageW(idB, WM_QUIT, 0, 0);
    a.join();
    b.join();
    CloseHandle(done);
}

TEST_F(MessageQueue, PeekFiltersAndNoRemove)
{
    HWND w = user_test::CreateRecorder(u"a");
    PostMessageW(w, WM_USER + 1, 0, 0);
    PostMessageW(w, WM_USER + 9, 0, 0);
    MSG m;
    // The range passes over the older WM_USER + 1. The peek leaves WM_USER + 9 queued for the next
    // one, which removes it.
    ASSERT_TRUE(PeekMessageW(&m, w, WM_USER + 5, WM_USER + 10, PM_NOREMOVE));
    EXPECT_EQ(m.message, UINT(WM_USER + 9));
    ASSERT_TRUE(PeekMessageW(&m, w, WM_USER + 5, WM_USER + 10, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&m, w, WM_USER + 5, WM_USER + 10, PM_REMOVE));
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_USER + 1));
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueue, QuitEndsGetMessageWithTheExitCode)
{
    PostQuitMessage(3);
    MSG m;
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.message, UINT(WM_QUIT));
    EXPECT_EQ(m.wParam, 3u);
}

TEST_F(MessageQueue, DeadOrInvalidWindowsTakeNothing)
{
    HWND w = user_test::CreateRecorder(u"a");
    ASSERT_TRUE(DestroyWindow(w));
    SetLastError(0);
    EXPECT_FALSE(PostMessageW(w, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(SendMessageW(w, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x7ffffff0), WM_USER, 0, 0));
    MSG m;
    // Neither refused post may have left anything in this thread's queue.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueue, KeyDownIsTranslatedToChar)
{
    HWND w = user_test::CreateRecorder(u"a");
    user_test::Watch({WM_KEYDOWN, WM_CHAR});
    PostMessageW(w, WM_KEYDOWN, '7', 1);
    PostMessageW(w, WM_KEYDOWN, 'Q', 1);
    MSG m;
    // Both key downs are queued before the loop starts, yet each WM_CHAR is expected right after
    // its own key, so the '7' character has to come out ahead of the waiting 'Q'. With no shift
    // held, 'Q' gives 'q'.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    std::vector<Seen> expected = {
        {w, WM_KEYDOWN, '7', 1}, {w, WM_CHAR, '7', 1}, {w, WM_KEYDOWN, 'Q', 1}, {w, WM_CHAR, 'q', 1}};
    EXPECT_EQ(Log(), expected);
}

TEST_F(MessageQueue, MsgWaitEndsOnAHandleOrOnInput)
{
    // Auto reset: the wait that the setter ends also clears the event, so the later wait can end
    // only on input, reported as WAIT_OBJECT_0 plus the handle count of 1.
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 0, QS_ALLINPUT), DWORD(WAIT_TIMEOUT));
    std::thread setter([&] { SetEvent(ev); });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, test_support::kWaitBoundMs, QS_ALLINPUT), WAIT_OBJECT_0);
    setter.join();
    // Taken here because inside the lambda it would be the poster's id.
    DWORD self = GetCurrentThreadId();
    std::thread poster([&] { PostThreadMessageW(self, WM_USER, 0, 0); });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, test_support::kWaitBoundMs, QS_POSTMESSAGE),
              WAIT_OBJECT_0 + 1);
    poster.join();
    MSG m;
    EXPECT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_USER));
    CloseHandle(ev);
}

}  // namespace
