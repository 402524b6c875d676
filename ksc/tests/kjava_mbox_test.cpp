/*
 * Tests the numbered mailboxes that carry messages between threads, and the small wrappers for
 * events, mutexes and waits. A message is allocated by kind, filled in and posted; the post takes
 * ownership even when it fails, and the receiver frees what it takes. kjava_postVmCommand builds
 * the message from the caller's block and turns a post code into a mailbox number. Closing the
 * mailboxes drops what is queued and ends waits, and the fixture creates and closes them around
 * each of its tests.
 */
#include "kjava_mbox.h"
#include "kjava_os.h"

#include "core/fault.h"
#include "device_root.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class KJavaMbox : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(kjava_mbox_createAll(), 0); }
    void TearDown() override
    {
        // Some tests have already closed the mailboxes, so a second close must work.
        kjava_mbox_closeAll();
        // An armed HeapAlloc failure that no call used up could otherwise hit later code.
        platform::core::ClearFaults();
    }
    test_support::DeviceRoot device_;
};

// The caller owns the result until it posts it. The body comes zeroed, so only the command word
// needs setting.
VmMailboxMessage* CommandMessage(uint32_t command)
{
    VmMailboxMessage* message = nullptr;
    kjava_mbox_allocMessage(VM_MSG_COMMAND, &message);
    VmMessageCommand(message)->command = command;
    return message;
}

// Takes one message and returns its command word (-1 for none, -2 for a
// message of another kind).
int TakeCommand(int mailbox)
{
    VmMailboxMessage* message = nullptr;
    kjava_mbox_tryReceive(mailbox, &message);
    if (!message)
        return -1;
    int command = message->kind == VM_MSG_COMMAND ? static_cast<int>(VmMessageCommand(message)->command) : -2;
    kjava_mbox_freeMessage(message);
    return command;
}

TEST_F(KJavaMbox, PostCodesReachTheirMailboxes)
{
    struct Case {
        int postCode;
        int mailbox;  // -1: none
    };
    // Post codes are not mailbox numbers: code 2 goes to mailbox 3, code 3 to 4 and code 4 to 2.
    // Codes 6 and -1 have no mailbox and are refused.
    for (Case c :
         {Case{0, 0}, Case{1, 1}, Case{2, 3}, Case{3, 4}, Case{4, 2}, Case{5, 5}, Case{6, -1}, Case{-1, -1}}) {
        SCOPED_TRACE(c.postCode);
        VmControlCommand block{};
        block.command = 100 + c.postCode;
        EXPECT_EQ(kjava_postVmCommand(c.postCode, &block), c.mailbox < 0 ? -1 : 0);
        // Looking at every mailbox catches a message that landed in a second one or was left over
        // from the case before.
        for (int box = 0; box < KJAVA_MBOX_COUNT; ++box)
            EXPECT_EQ(kjava_mbox_hasMessage(box), box == c.mailbox ? 1 : 0) << "mailbox " << box;
        if (c.mailbox >= 0) {
            EXPECT_EQ(TakeCommand(c.mailbox), 100 + c.postCode);
        }
    }
}

TEST_F(KJavaMbox, MessagesComeOutInOrderAndTheLastTakeClearsTheEvent)
{
    EXPECT_EQ(kjava_mbox_post(KJAVA_MBOX_EXEC, CommandMessage(1)), 0);
    EXPECT_EQ(kjava_mbox_post(KJAVA_MBOX_EXEC, CommandMessage(2)), 0);
    EXPECT_EQ(TakeCommand(KJAVA_MBOX_EXEC), 1);
    // The event must stay set while a message remains; clearing it on each take would let a reader
    // sleep with message 2 still queued.
    EXPECT_EQ(kjava_mbox_hasMessage(KJAVA_MBOX_EXEC), 1);
    EXPECT_EQ(TakeCommand(KJAVA_MBOX_EXEC), 2);
    EXPECT_EQ(kjava_mbox_hasMessage(KJAVA_MBOX_EXEC), 0);
    EXPECT_EQ(TakeCommand(KJAVA_MBOX_EXEC), -1);
}

TEST_F(KJavaMbox, MessagesAreZeroedAndOnlyThreeKindsExist)
{
    for (uint32_t kind : {0u, 1u, 2u}) {
        VmMailboxMessage* message = nullptr;
        kjava_mbox_allocMessage(kind, &message);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->kind, kind);
        if (kind == VM_MSG_COMMAND) {
            // Comparing raw bytes covers the whole 208-byte body, including fields that no test
            // reads by name.
            const auto* body = reinterpret_cast<const uint8_t*>(VmMessageCommand(message));
            EXPECT_EQ(std::vector<uint8_t>(body, body + 208), std::vector<uint8_t>(208, 0));
        }
        kjava_mbox_freeMessage(message);
    }
    // The non-null start value shows that a refused kind sets the pointer to null.
    VmMailboxMessage* message = reinterpret_cast<VmMailboxMessage*>(1);
    kjava_mbox_allocMessage(3, &message);
    EXPECT_EQ(message, nullptr);
}

TEST_F(KJavaMbox, UnpostableMessagesAreFreedAndNothingIsQueued)
{
    EXPECT_EQ(kjava_mbox_post(6, CommandMessage(1)), -1);
    EXPECT_EQ(kjava_mbox_post(-1, CommandMessage(1)), -1);
    EXPECT_EQ(kjava_mbox_post(KJAVA_MBOX_CONTROL, nullptr), -1);
    // No memory for the list node, then none for the message itself.
    VmMailboxMessage* message = CommandMessage(1);
    // Makes the next HeapAlloc fail. The message was allocated before this, so the failure hits
    // the post itself.
    platform::core::FailNthCall("HeapAlloc", 1);
    EXPECT_EQ(kjava_mbox_post(KJAVA_MBOX_CONTROL, message), -1);
    VmControlCommand block{};
    platform::core::FailNthCall("HeapAlloc", 1);
    EXPECT_EQ(kjava_postVmCommand(KJAVA_POST_CONTROL, &block), -1);
    EXPECT_EQ(kjava_mbox_hasMessage(KJAVA_MBOX_CONTROL), 0);
    // Closed mailboxes take nothing.
    kjava_mbox_closeAll();
    EXPECT_EQ(kjava_mbox_post(KJAVA_MBOX_CONTROL, CommandMessage(1)), -1);
    EXPECT_EQ(kjava_postVmCommandCode(KJAVA_POST_CONTROL, VM_CMD_STOP), -1);
    EXPECT_EQ(kjava_mbox_hasMessage(KJAVA_MBOX_CONTROL), 0);
}

TEST_F(KJavaMbox, ReceiveWaitsForAPostFromAnotherThread)
{
    VmMailboxMessage* received = nullptr;
    int result = 1;
    // The post may come before or after the reader starts to wait. The message is queued, so both
    // orders end the same way; the results are read only after the join.
    std::thread reader([&] { result = kjava_mbox_receive(KJAVA_MBOX_CONTROL, &received); });
    kjava_postVmCommandCode(KJAVA_POST_CONTROL, VM_CMD_RESUME);
    reader.join();
    EXPECT_EQ(result, 0);
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(VmMessageCommand(received)->command, static_cast<uint32_t>(VM_CMD_RESUME));
    EXPECT_EQ(VmMessageCommand(received)->source, static_cast<uint32_t>(VM_SOURCE_PLAIN));
    kjava_mbox_freeMessage(received);
}

TEST_F(KJavaMbox, ClosingWakesAWaitingReaderWithoutAMessage)
{
    kjava_postVmCommandCode(KJAVA_POST_EXEC, VM_CMD_STOP);  // dropped by the close
    // Empties the exec mailbox again, so the reader below finds nothing to take and only the close
    // can end its wait.
    ASSERT_EQ(TakeCommand(KJAVA_MBOX_EXEC), VM_CMD_STOP);
    // Both start values differ from the expected ones, so the receive has to write a null pointer
    // and return -1.
    VmMailboxMessage* received = reinterpret_cast<VmMailboxMessage*>(1);
    int result = 0;
    std::thread reader([&] { result = kjava_mbox_receive(KJAVA_MBOX_EXEC, &received); });
    kjava_postVmCommandCode(KJAVA_POST_CONTROL, VM_CMD_STOP);  // queued, then dropped
    // The reader may not have reached its wait yet. That gives the same result, since waiting on a
    // closed mailbox also returns -1.
    kjava_mbox_closeAll();
    reader.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(received, nullptr);
    EXPECT_EQ(kjava_mbox_wait(KJAVA_MBOX_EXEC), -1);
    EXPECT_EQ(kjava_mbox_hasMessage(KJAVA_MBOX_EXEC), 0);
}

TEST_F(KJavaMbox, ConcurrentPostersKeepTheirOwnOrder)
{
    constexpr int kPosters = 4;
    constexpr int kEach = 300;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([p] {
            // The command carries the poster and its place in line: poster 2's sixth message is 2
            // * 1000 + 5 = 2005. kEach must not exceed 1000, or the numbers of two posters would
            // overlap.
            for (int i = 0; i < kEach; ++i)
                kjava_postVmCommandCode(KJAVA_POST_EXEC, p * 1000 + i);
        });
    }
    std::vector<int> next(kPosters, 0);
    for (int received = 0; received < kPosters * kEach;) {
        VmMailboxMessage* message = nullptr;
        ASSERT_EQ(kjava_mbox_receive(KJAVA_MBOX_EXEC, &message), 0);
        // A receive that returns 0 without a message is not counted, so the loop ends after
        // exactly 4 x 300 real messages.
        if (!message)
            continue;
        int command = static_cast<int>(VmMessageCommand(message)->command);
        kjava_mbox_freeMessage(message);
        // Posters may interleave freely; only the order within one is fixed. 2005 is accepted only
        // while next[2] is 5.
        ASSERT_EQ(command % 1000, next[command / 1000]) << "poster " << command / 1000;
        ++next[command / 1000];
        ++received;
    }
    for (std::thread& poster : posters)
        poster.join();
    EXPECT_EQ(kjava_mbox_hasMessage(KJAVA_MBOX_EXEC), 0);
}

TEST_F(KJavaMbox, ExecCommandReceiveSkipsOtherKinds)
{
    // The timer message is queued ahead of the command, so the first receive has to deal with it.
    VmMailboxMessage* timer = nullptr;
    kjava_mbox_allocMessage(VM_MSG_TIMER, &timer);
    kjava_mbox_post(KJAVA_MBOX_EXEC, timer);
    VmControlCommand block{};
    block.source = VM_SOURCE_CONTROL;
    block.command = VM_CMD_EVENT_ACK;
    kjava_postVmCommand(KJAVA_POST_EXEC, &block);

    VmControlCommand* out = nullptr;
    // The timer message is used up with the result 0, though out already points to a buffer. The
    // second call returns 1 with the command in that same buffer, so its contents last only until
    // a later receive.
    EXPECT_EQ(kjava_receiveExecCommand(&out), 0);
    ASSERT_NE(out, nullptr);
    VmControlCommand* buffer = out;
    block.command = 0;  // the caller's block is no longer read
    EXPECT_EQ(kjava_receiveExecCommand(&out), 1);
    EXPECT_EQ(out, buffer);
    EXPECT_EQ(out->source, static_cast<uint32_t>(VM_SOURCE_CONTROL));
    EXPECT_EQ(out->command, static_cast<uint32_t>(VM_CMD_EVENT_ACK));
    EXPECT_EQ(kjava_mbox_hasMessage(KJAVA_MBOX_EXEC), 0);
}

TEST(KJavaOs, WaitOutcomes)
{
    test_support::DeviceRoot device;
    HANDLE event = kjava_createEvent();
    ASSERT_NE(event, nullptr);
    // The wait returns 0 when the object is signalled, 1 on a time-out and -1 when it fails, as
    // with the null handle below.
    EXPECT_EQ(kjava_waitForObject(event, 0), 1);
    kjava_eventSet(event);
    EXPECT_EQ(kjava_waitForObject(event, 0), 0);
    EXPECT_EQ(kjava_waitForObject(event, 0), 0);  // manual reset
    kjava_eventReset(event);
    EXPECT_EQ(kjava_waitForObject(event, 0), 1);
    kjava_closeHandle(event);
    EXPECT_EQ(kjava_waitForObject(nullptr, 0), -1);

    HANDLE mutex = kjava_createMutex();
    EXPECT_EQ(kjava_lockMutex(mutex), 0);
    int other = 0;
    // A Windows mutex lets its owner take it again, so only another thread can show that it is
    // held.
    std::thread([&] { other = kjava_waitForObject(mutex, 0); }).join();
    EXPECT_EQ(other, 1);
    EXPECT_EQ(kjava_unlockMutex(mutex), 0);
    kjava_closeHandle(mutex);
}

}  // namespace
