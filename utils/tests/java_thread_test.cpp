/*
 * Runs CJavaThread and CEvent through real threads and a child process, each test on its own
 * device root. TestThread executes the body it is given in run() and sets its event in finalize(),
 * so a test waits on Finished() before it reads counters or trace lines. The thread tests go
 * through a suspended start, exceptions and processor faults raised in run(), self-deletion and a
 * failing CreateThread. The CEvent tests pair a child entry point with a parent that must create
 * the named events first.
 */
#include "utils/java_thread.h"
#include "utils/exceptions.h"

#include "core/fault.h"
#include "device_root.h"
#include "run_child.h"
#include "trace_capture.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace {

class TestThread : public CJavaThread {
public:
    TestThread(std::function<void()> body, bool autoDelete = false)
        : CJavaThread("worker", 4096, autoDelete), body_(std::move(body)), finished_(TRUE, u"")
    {
    }
    ~TestThread() override { ++destroyed; }

    // The counters are written on the worker thread and read on the test's thread, hence atomic.
    std::atomic<int> runs{0};
    std::atomic<int> finalizes{0};
    // Static, because an auto-deleted thread can only be counted from outside the object that is
    // gone.
    static std::atomic<int> destroyed;
    CEvent& Finished() { return finished_; }

protected:
    void run() override
    {
        // Counted before the body, so a body that throws or faults still shows as one run.
        ++runs;
        body_();
    }
    void finalize() override
    {
        // Counted before the event is set: a test released by Finished() may read finalizes at
        // once and must find 1.
        ++finalizes;
        finished_.Set();
    }

private:
    std::function<void()> body_;
    // Created with TRUE, manual reset, so a wait that succeeds leaves it signalled.
    CEvent finished_;
};

std::atomic<int> TestThread::destroyed{0};

class JavaThreadTest : public ::testing::Test {
protected:
    test_support::DeviceRoot root;
    utils_test::TraceCapture trace;
};

TEST_F(JavaThreadTest, SuspendedStartRunsOnlyAfterResume)
{
    TestThread thread([] {});
    thread.start(JAVA_THREAD_START_SUSPENDED);
    // The state reads 1 while started but suspended, 2 after resume() and 0 again after clear().
    EXPECT_EQ(thread.state, 1);
    // The wait is meant to run out: the worker has not begun, so after 50 ms neither the event nor
    // the run counter has changed.
    EXPECT_EQ(thread.startedEvent.Wait(50), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(thread.runs, 0);
    thread.resume();
    thread.resume();  // a second resume does nothing
    EXPECT_EQ(thread.state, 2);
    EXPECT_EQ(thread.startedEvent.Wait(test_support::kWaitBoundMs), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(thread.Finished().Wait(test_support::kWaitBoundMs), static_cast<DWORD>(WAIT_OBJECT_0));
    // Finished() is signalled from inside finalize(), while the thread is still running. The
    // handle is signalled only at its real end, which must come before clear().
    EXPECT_EQ(WaitForSingleObject(thread.m_hThread, test_support::kWaitBoundMs), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(thread.runs, 1);
    EXPECT_EQ(thread.finalizes, 1);
    EXPECT_TRUE(trace.Texts().empty());
    thread.clear();
    EXPECT_EQ(thread.m_hThread, nullptr);
    EXPECT_EQ(thread.state, 0);
}

TEST_F(JavaThreadTest, ThrownExceptionsEndRunWithOneLineAndFinalizeStillRuns)
{
    struct Case {
        std::function<void()> body;
        std::u16string line;
    } cases[] = {
        {[] { throw IOException(u"m", 5); },
         u"[ERROR][CJavaThread::CppThreadProc][worker] caught IOException(m)\n"},
        {[] { throw std::runtime_error("r"); },
         u"[ERROR][CJavaThread::CppThreadProc][worker] caught std::runtime_error(r)\n"},
    };
    for (const auto& c : cases) {
        trace.Clear();
        TestThread thread(c.body);
        thread.start(JAVA_THREAD_START_RUNNING);
        ASSERT_EQ(thread.Finished().Wait(test_support::kWaitBoundMs), static_cast<DWORD>(WAIT_OBJECT_0));
        // The body and event live in an object on this stack frame, so the thread has to be over
        // before the loop destroys it.
        WaitForSingleObject(thread.m_hThread, test_support::kWaitBoundMs);
        EXPECT_EQ(thread.finalizes, 1);
        // Comparing the whole list proves that the exception left exactly one line.
        EXPECT_EQ(trace.Texts(), std::vector<std::u16string>{c.line});
    }
}

TEST_F(JavaThreadTest, AutoDeletingThreadFreesItself)
{
    // The counter is shared by all TestThread objects of the process, so only the difference
    // counts.
    int before = TestThread::destroyed;
    auto* thread = new TestThread([] {}, true);
    thread->start(JAVA_THREAD_START_SUSPENDED);
    // The object is gone once the thread ends; its own handle goes with it.
    HANDLE threadHandle = nullptr;
    // Duplicated while the thread is still suspended and the object certainly exists. After
    // resume() the pointer may dangle at any moment, and only the duplicate can be waited on.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread->m_hThread, GetCurrentProcess(), &threadHandle, 0,
                                FALSE, DUPLICATE_SAME_ACCESS));
    thread->resume();
    ASSERT_EQ(WaitForSingleObject(threadHandle, test_support::kWaitBoundMs), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(TestThread::destroyed, before + 1);
    CloseHandle(threadHandle);
}

TEST_F(JavaThreadTest, FailedCreateThrowsInsteadOfLeavingADeadObject)
{
    TestThread thread([] {});
    // Makes the first CreateThread call from here on fail, which is the one inside start().
    platform::core::FailNthCall("CreateThread", 1);
    try {
        thread.start(JAVA_THREAD_START_RUNNING);
        FAIL() << "no exception";
    } catch (const Win32Exception& e) {
        // rfind() with position 0 tests for a prefix, so the error number that follows is left
        // open.
        EXPECT_EQ(e.GetMessage().rfind(u"[CJavaThread::start][worker] CreateThread() failed, err=", 0), 0u);
    }
    EXPECT_EQ(thread.state, 0);
    EXPECT_EQ(thread.m_hThread, nullptr);
    platform::core::ClearFaults();
}

// Faults made in assembly, so that neither the compiler nor a sanitizer
// reports them before the processor does.
void WriteTo(uintptr_t address)
{
#if defined(__i386__)
    // With address 0 this stores to the null page and raises an access violation.
    asm volatile("movl $1, (%0)" : : "r"(address) : "memory");
#endif
}

void DivideByZero()
{
    int quotient = 7;
#if defined(__i386__)
    // The xorl clears ecx, cltd extends the 7 in eax into edx, and idivl then divides by zero.
    asm volatile("xorl %%ecx, %%ecx\n\tcltd\n\tidivl %%ecx" : "+a"(quotient) : : "ecx", "edx");
#endif
}

TEST_F(JavaThreadTest, HardwareFaultsInRunAreTracedAndFinalizeStillRuns)
{
    struct Case {
        std::function<void()> body;
        std::u16string code;
        // The lines expected after the first one: none for the division, one naming the address
        // for the write.
        std::vector<std::u16string> second;
    } cases[] = {
        {[] { DivideByZero(); }, u"(code=C0000094,EXCEPTION_INT_DIVIDE_BY_ZERO)\n", {}},
        {[] { WriteTo(0); },
         u"(code=C0000005,EXCEPTION_ACCESS_VIOLATION)\n",
         {u"[ERROR][PrintExceptionInfo]Access violation writing location 0x00000000\n"}},
    };
    for (const auto& c : cases) {
        trace.Clear();
        TestThread thread(c.body);
        thread.start(JAVA_THREAD_START_RUNNING);
        ASSERT_EQ(thread.Finished().Wait(test_support::kWaitBoundMs), static_cast<DWORD>(WAIT_OBJECT_0));
        WaitForSingleObject(thread.m_hThread, test_support::kWaitBoundMs);
        EXPECT_EQ(thread.runs, 1);
        EXPECT_EQ(thread.finalizes, 1);
        std::vector<std::u16string> lines = trace.Texts();
        ASSERT_EQ(lines.size(), 1 + c.second.size());
        // The first line is checked in pieces: its start, a phrase within it and its end, which
        // carries the code. What stands between them is not compared.
        EXPECT_EQ(lines[0].rfind(u"[ERROR][PrintExceptionInfo]RA=", 0), 0u) << utils_test::Narrow(lines[0]);
        EXPECT_NE(lines[0].find(u"\nException occurs at "), std::u16string::npos);
        EXPECT_EQ(lines[0].substr(lines[0].size() - c.code.size()), c.code);
        EXPECT_EQ(std::vector<std::u16string>(lines.begin() + 1, lines.end()), c.second);
    }
}

// The exit code tells the parent where it stopped: 20 if an event did not exist yet, 21 if ready
// never came, 22 for an exception, 0 for success.
MOLTRA_CHILD_MAIN(SignalNamedEvent)
{
    try {
        CEvent ready(TRUE, u"Moltra/utils_ready");
        CEvent reply(TRUE, u"Moltra/utils_reply");
        if (ready.createdNew || reply.createdNew)
            return 20;
        if (ready.Wait(test_support::kWaitBoundMs) != WAIT_OBJECT_0)
            return 21;
        reply.Set();
        return 0;
    } catch (...) {
        return 22;
    }
}

TEST(CEventCrossProcess, NamedEventsReachTheOtherProcess)
{
    test_support::DeviceRoot root;
    // Both events must exist before the child starts, because the child gives up with 20 if it had
    // to create either of them.
    CEvent ready(TRUE, u"Moltra/utils_ready");
    CEvent reply(TRUE, u"Moltra/utils_reply");
    EXPECT_TRUE(ready.createdNew);
    test_support::Child child = test_support::RunChild("SignalNamedEvent");
    // Being manual-reset, ready stays signalled, so it does not matter whether the child is
    // already waiting.
    ready.Set();
    EXPECT_EQ(reply.Wait(test_support::kWaitBoundMs), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(child.Wait(), 0);
    // The successful wait did not consume the signal, so it takes an explicit Reset() before a
    // poll with 0 times out.
    reply.Reset();
    EXPECT_EQ(reply.Wait(0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(CEvent, UnnamedEventsAreDistinctAndFailuresAreReported)
{
    test_support::DeviceRoot root;
    utils_test::TraceCapture trace;
    CEvent a(FALSE, u""), b(FALSE, u"");
    EXPECT_TRUE(a.createdNew);
    EXPECT_NE(a.handle, b.handle);
    a.Set();
    EXPECT_EQ(a.Wait(0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(a.Wait(0), static_cast<DWORD>(WAIT_TIMEOUT));  // auto-reset
    EXPECT_EQ(b.Wait(0), static_cast<DWORD>(WAIT_TIMEOUT));

    CloseHandle(b.handle);  // the object now holds a dead handle
    b.Set();
    // Error 6 is ERROR_INVALID_HANDLE. Set() only traces the failure, while Wait() on the same
    // handle throws.
    EXPECT_EQ(trace.Count(u"[ERROR][CEvent::Set]SetEvent() failed, err=6\n"), 1);
    EXPECT_THROW(b.Wait(0), Win32Exception);
    // The handle was closed by hand above, so b must not carry the dead value into its destructor.
    b.handle = nullptr;
}

}  // namespace
