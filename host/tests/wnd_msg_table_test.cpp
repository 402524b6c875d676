/*
 * Checks a table that maps window message ids to a name and a handler, a list of posts held back
 * until a trigger message arrives, and the window procedure that joins the two. The table and list
 * are first driven directly by calls. The last test then sends messages to a real window, where
 * the procedure runs the handler found in the table and afterwards posts what was deferred against
 * that message. Handlers write to one shared log, so a step clears it, sends, drains the queue and
 * only then compares.
 */
#include "utils/wnd_msg_table.h"

#include "device_root.h"

#include <windows.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// The table is process-wide and never cleared, so every test uses its own
// ids and name constants. Only DynamicRangeIsHandedOutOnceAndRunsOut takes
// dynamic ids.

LRESULT Answer7(UINT, WPARAM, LPARAM)
{
    return 7;
}

TEST(WndMsgTable, ReRegisteringReplacesTheEntryAndKeepsBothNames)
{
    static const char kFirst[] = "FIRST_16";
    static const char kSecond[] = "SECOND_16";
    WndMsgTable_Register(16, kFirst, Answer7);
    // Tracing is switched off first so that the 1 read back below can only come from the second
    // registration, which turns it on again.
    ASSERT_TRUE(WndMsgTable_SetTraced(16, 0));
    WndMsgTable_Register(16, kSecond, nullptr);

    WndMsgTableEntry e{};
    ASSERT_TRUE(WndMsgTable_Lookup(16, &e));
    EXPECT_EQ(e.name, kSecond);
    EXPECT_EQ(e.handler, nullptr);
    EXPECT_EQ(e.traced, 1);
    EXPECT_EQ(WndMsgTable_FindByName(kFirst), 16u);
    EXPECT_EQ(WndMsgTable_FindByName(kSecond), 16u);
    EXPECT_TRUE(WndMsgTable_Lookup(16, nullptr));
}

TEST(WndMsgTable, UnknownIdsAndNamesAreReportedAndNothingIsAdded)
{
    static const char kNever[] = "NEVER";
    constexpr UINT kNeverRegistered = 30000;
    // SetTraced comes before Lookup on purpose: the failing Lookup then also shows that SetTraced
    // did not create an entry for the unknown id.
    EXPECT_FALSE(WndMsgTable_SetTraced(kNeverRegistered, 0));
    EXPECT_FALSE(WndMsgTable_Lookup(kNeverRegistered, nullptr));
    EXPECT_EQ(WndMsgTable_FindByName(kNever), kWndMsgNoId);
    // Names are found by their constant, not by their text.
    static const char kOwn[] = "OWN_17";
    WndMsgTable_Register(17, kOwn, nullptr);
    // Same characters at another address, so a lookup that compared text would wrongly find 17
    // here.
    std::string copy = kOwn;
    EXPECT_EQ(WndMsgTable_FindByName(copy.c_str()), kWndMsgNoId);
}

TEST(WndMsgTable, DynamicRangeIsHandedOutOnceAndRunsOut)
{
    static const char kA[] = "DYN";
    // Two named arrays have different addresses even with equal text, so the table must give this
    // one an id of its own.
    static const char kSameText[] = "DYN";
    WndMsgTable_Register(1234, "FIXED_1234", nullptr);
    EXPECT_EQ(WndMsgTable_RegisterDynamic(kA, Answer7), 1235u);
    EXPECT_EQ(WndMsgTable_RegisterDynamic(kA, nullptr), 1235u);  // handler ignored
    WndMsgTableEntry e{};
    ASSERT_TRUE(WndMsgTable_Lookup(1235, &e));
    EXPECT_EQ(e.handler, &Answer7);
    EXPECT_EQ(WndMsgTable_RegisterDynamic(kSameText, nullptr), 1236u);

    // A fixed registration inside the range occupies its id.
    WndMsgTable_Register(1237, "FIXED_1237", nullptr);
    // Each row's address serves as a distinct name. Static storage keeps these addresses valid for
    // the table, which outlives the test.
    static char names[100][8];
    std::vector<UINT> ids;
    // 1235 and 1236 went to the two names above and 1237 is fixed, so 97 names fill exactly 1238
    // to 1334.
    for (int i = 0; i < 97; ++i)
        ids.push_back(WndMsgTable_RegisterDynamic(names[i], nullptr));
    EXPECT_EQ(ids.front(), 1238u);
    EXPECT_EQ(ids.back(), 1334u);
    EXPECT_EQ(WndMsgTable_RegisterDynamic(names[97], nullptr), kWndMsgNoId);
    EXPECT_EQ(WndMsgTable_FindByName(names[97]), kWndMsgNoId);
    // A name that already has an id still gets it back when the range is full, because no new id
    // is needed.
    EXPECT_EQ(WndMsgTable_RegisterDynamic(kA, nullptr), 1235u);
}

TEST(WndMsgTable, RegistrationsFromAnotherThreadWhileLookingUp)
{
    static char names[64];
    std::thread other([] {
        for (int i = 0; i < 64; ++i)
            WndMsgTable_Register(20000 + i, &names[i], Answer7);
    });
    int seen = 0;
    while (seen < 64) {
        // Counting restarts on each pass, so the loop ends only when a single pass finds all 64
        // ids while the other thread may still be registering.
        seen = 0;
        for (int i = 0; i < 64; ++i)
            seen += WndMsgTable_Lookup(20000 + i, nullptr) ? 1 : 0;
    }
    other.join();
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(WndMsgTable_FindByName(&names[i]), UINT(20000 + i));
}

TEST(DeferredPostList, TakeReturnsTheFirstPostOfATriggerAndKeepsTheRestInOrder)
{
    DeferredPostList list;
    // No window stands behind this value; the test only stores and takes posts and never sends
    // them.
    HWND w = reinterpret_cast<HWND>(0x40);
    EXPECT_EQ(DeferredPostList::Add(list, 5, {w, 100, 1, 0}), 1u);
    // Add answers the number of posts held for all triggers together: the first post for trigger 6
    // gives 2, not 1.
    EXPECT_EQ(DeferredPostList::Add(list, 6, {w, 200, 2, 0}), 2u);
    EXPECT_EQ(DeferredPostList::Add(list, 5, {w, 300, 3, 0}), 3u);
    PostedMessage p{};
    ASSERT_TRUE(DeferredPostList::Take(list, 5, p));
    EXPECT_EQ(p.msg, 100u);
    ASSERT_TRUE(DeferredPostList::Take(list, 5, p));
    EXPECT_EQ(p.msg, 300u);
    EXPECT_FALSE(DeferredPostList::Take(list, 5, p));
    EXPECT_EQ(p.msg, 300u);  // unchanged on failure
    ASSERT_TRUE(DeferredPostList::Take(list, 6, p));
    EXPECT_EQ(p.wParam, 2u);
    EXPECT_EQ(DeferredPostList::Add(list, 9, {w, 1, 0, 0}), 1u);
}

// Dispatch through a real window whose procedure is MainWndProc.
std::vector<std::pair<UINT, WPARAM>>& Handled()
{
    // Handlers are plain functions without a context argument, so they reach the log through this
    // one static object.
    static std::vector<std::pair<UINT, WPARAM>> log;
    return log;
}

constexpr UINT kTrigger = WM_USER + 10;    // handled, releases two posts
constexpr UINT kUnhandled = WM_USER + 11;  // no entry, still releases posts
constexpr UINT kRecord = WM_USER + 12;     // target of the deferred posts
constexpr UINT kSelfDefer = WM_USER + 13;  // defers a post against itself
constexpr UINT kOtherTrigger = WM_USER + 14;

LRESULT Record(UINT msg, WPARAM wParam, LPARAM)
{
    Handled().push_back({msg, wParam});
    // With wParam 0 this gives 40, which tells a handler's answer from the 0 expected of
    // DefWindowProcW. It is also not -1, the answer to WM_CREATE that would make window creation
    // fail.
    return 40 + static_cast<LRESULT>(wParam);
}

LRESULT SelfDefer(UINT msg, WPARAM wParam, LPARAM)
{
    // The post is added while its own trigger is being handled. It goes out for this same message
    // only if the procedure looks for deferred posts after the handler returns.
    DeferredPostList::Add(MainWnd_DeferredPosts(), kSelfDefer, {MainWnd_GetHandle(), kRecord, 99, 0});
    Handled().push_back({msg, wParam});
    return 5;
}

void FillFixed()
{
    static const char kTriggerName[] = "TRIGGER";
    static const char kRecordName[] = "RECORD";
    static const char kSelfName[] = "SELF_DEFER";
    static const char kCreateName[] = "CREATE";
    WndMsgTable_Register(WM_CREATE, kCreateName, Record);
    WndMsgTable_Register(kTrigger, kTriggerName, Record);
    WndMsgTable_Register(kRecord, kRecordName, Record);
    WndMsgTable_Register(kSelfDefer, kSelfName, SelfDefer);
}

void Pump()
{
    MSG m;
    // PeekMessageW returns at once when the queue is empty, where GetMessageW would block the
    // test.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
}

TEST(MainWndProc, DispatchesThroughTheTableAndReleasesDeferredPostsAfterTheHandler)
{
    test_support::DeviceRoot root;
    Handled().clear();
    // Must precede CreateWindowExW, which sends WM_CREATE before it returns; the entry for that
    // message comes from the filler.
    MainWnd_SetTableFiller(FillFixed);
    WNDCLASSW wc{};
    wc.lpfnWndProc = MainWndProc;
    wc.lpszClassName = u"MainWndProcTest";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND w = CreateWindowExW(0, u"MainWndProcTest", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(MainWnd_GetHandle(), w);
    // WM_CREATE was dispatched through the table it filled.
    ASSERT_FALSE(Handled().empty());
    EXPECT_EQ(Handled().front().first, UINT(WM_CREATE));
    Handled().clear();

    DeferredPostList& posts = MainWnd_DeferredPosts();
    // Posts 1 and 2 share a trigger with 3 between them, so the first step shows that release
    // skips other triggers and keeps the order.
    DeferredPostList::Add(posts, kTrigger, {w, kRecord, 1, 0});
    DeferredPostList::Add(posts, kOtherTrigger, {w, kRecord, 3, 0});
    DeferredPostList::Add(posts, kTrigger, {w, kRecord, 2, 0});
    DeferredPostList::Add(posts, kUnhandled, {w, kRecord, 4, 0});

    struct Step {
        UINT msg;
        LRESULT result;
        std::vector<std::pair<UINT, WPARAM>> handled;  // after pumping the queue
    };
    const Step steps[] = {
        {kTrigger, 40, {{kTrigger, 0}, {kRecord, 1}, {kRecord, 2}}},
        {kTrigger, 40, {{kTrigger, 0}}},  // released once only
        {kUnhandled, 0, {{kRecord, 4}}},  // DefWindowProcW answers, posts still go
        {kSelfDefer, 5, {{kSelfDefer, 0}, {kRecord, 99}}},
    };
    // The deferred list carries over from step to step; the second kTrigger therefore finds
    // nothing left to release.
    for (const Step& s : steps) {
        Handled().clear();
        EXPECT_EQ(SendMessageW(w, s.msg, 0, 0), s.result) << s.msg;
        Pump();
        EXPECT_EQ(Handled(), s.handled) << s.msg;
    }
    // The post against the other trigger stayed.
    PostedMessage p{};
    // Taking the post also removes it, so none of this test's posts remain in the list.
    ASSERT_TRUE(DeferredPostList::Take(posts, kOtherTrigger, p));
    EXPECT_EQ(p.wParam, 3u);
    // The class and the filler are the process's: leave neither behind.
    DestroyWindow(w);
    // A class cannot be unregistered while one of its windows exists, hence DestroyWindow first.
    EXPECT_TRUE(UnregisterClassW(u"MainWndProcTest", nullptr));
    MainWnd_SetTableFiller(nullptr);
}

}  // namespace
