/*
 * Checks that a runner hands streamed arguments to a function on another thread, and counts the
 * send attempts the SMS function logs for different numbers. Both tests stream arguments into the
 * runner, wait with a bound for the work to end, and only then read the results.
 */
#include "zsc_sms_send.h"

#include "core/device_root.h"
#include "device_root.h"
#include "radio/radio.h"
#include "wait_until.h"

#include <gtest/gtest.h>

namespace {

HANDLE g_done = nullptr;
std::u16string g_text;
int32_t g_number = 0;

void Probe(IDataInputStream& args)
{
    args >> g_text >> g_number;
    // Signalled last, so the test reads both globals only after they are written.
    SetEvent(g_done);
}

TEST(AsyncFuncRunnerTest, RunsTheFunctionOverACopyOfItsArguments)
{
    g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        // The inner scope destroys the runner before the wait, so Probe's arguments must outlive
        // it.
        AsyncFuncRunner runner(&Probe, "Probe");
        runner.Args() << std::u16string(u"+123") << int32_t{42};
    }
    ASSERT_EQ(WaitForSingleObject(g_done, test_support::kWaitBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(g_text, u"+123");
    EXPECT_EQ(g_number, 42);
    CloseHandle(g_done);
}

HANDLE Send(const std::u16string& to, int port, const std::u16string* text, const std::vector<uint8_t>* data)
{
    AsyncFuncRunner runner(&MixedSmsMsgSendFunc, "MixedSmsMsgSendFunc");
    // Data wins if both are given; without data, text must be non-null. For "hi" this streams flag
    // 0, length 2 and a null data address. Buffers go as addresses, so callers keep them alive
    // until the thread ends.
    runner.Args() << to << int32_t{port} << static_cast<uint8_t>(data ? 1 : 0)
                  << static_cast<int32_t>(data ? data->size() : text->size())
                  << static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data ? data->data() : nullptr))
                  << static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text ? text->data() : nullptr))
                  << int32_t{7};
    return runner.Flush();
}

TEST(MixedSmsMsgSendFuncTest, RetriesOnceForNationalNumbersOnly)
{
    test_support::DeviceRoot device;
    platform::device::ProfileSet("radio.fail_prefix", "0");
    std::u16string text = u"hi";
    struct Case {
        const char16_t* to;
        size_t attempts;
    };
    for (const Case& c : {Case{u"0123", 2}, Case{u"+0123", 1}, Case{u"+4917", 1}}) {
        // The log accumulates across cases, so only its growth counts: two entries for "0123", one
        // for "+0123".
        size_t before = sim::radio::SentLog().size();
        HANDLE thread = Send(c.to, -1, &text, nullptr);
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(WaitForSingleObject(thread, test_support::kWaitBoundMs), WAIT_OBJECT_0);
        CloseHandle(thread);
        EXPECT_EQ(sim::radio::SentLog().size() - before, c.attempts);
    }
}

}  // namespace
