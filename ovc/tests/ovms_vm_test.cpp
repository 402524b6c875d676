/*
 * Checks the commands that the ovms_vm calls post to the VM control mailbox, byte for byte, and
 * the cleanup after a suite has run. A test makes a call, takes the resulting message out of the
 * mailbox and compares it with a block built by hand or decodes it again. The mailboxes and the
 * listener are shared state, so a command has to be taken before the next one is checked.
 */
#include "ovms_vm.h"

#include "kjava_mbox.h"
#include "ovc_test_util.h"
#include "ovms.h"
#include "zv_vm_control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using ovc_test::Bytes;

void NoListener(int) {}

class OvmsVmCommands : public ovc_test::StartedStorageTest {
protected:
    // Mailboxes are created after storage has started and closed before it is torn down, the
    // reverse order.
    void SetUp() override
    {
        StartedStorageTest::SetUp();
        ASSERT_EQ(kjava_mbox_createAll(), 0);
    }
    void TearDown() override
    {
        kjava_mbox_closeAll();
        StartedStorageTest::TearDown();
    }
    // The next command waiting for the VM control thread, as raw bytes.
    Bytes TakeControlCommand()
    {
        VmMailboxMessage* message = nullptr;
        kjava_mbox_tryReceive(KJAVA_MBOX_CONTROL, &message);
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. An empty
        // result then makes the caller's comparison fail.
        EXPECT_NE(message, nullptr);
        if (!message)
            return {};
        EXPECT_EQ(message->kind, VM_MSG_COMMAND);
        auto* block = reinterpret_cast<const uint8_t*>(VmMessageCommand(message));
        // Copied out before the message is freed, since block points into it.
        Bytes bytes(block, block + sizeof(VmControlCommand));
        kjava_mbox_freeMessage(message);
        return bytes;
    }
};

// source, command, then the payload bytes given; every other byte zero.
Bytes Block(uint32_t source, uint32_t command, const Bytes& payload)
{
    // A command is 208 bytes with its payload at 8, so at most 200 payload bytes fit; copying more
    // would overrun the buffer.
    Bytes b(208, 0);
    std::memcpy(&b[0], &source, 4);
    std::memcpy(&b[4], &command, 4);
    std::copy(payload.begin(), payload.end(), b.begin() + 8);
    return b;
}

TEST_F(OvmsVmCommands, BuildersPostByteExactBlocksToTheControlThread)
{
    ASSERT_EQ(ovms_vm_startMidlet(3, 1, NoListener), 0);
    // The payload is a zero byte, then suite, midlet and domain as little-endian 32-bit values at
    // offsets 1, 5 and 9. startMidlet takes no domain and sends -1, which is FF FF FF FF.
    EXPECT_EQ(TakeControlCommand(), Block(1, 1, {0x00, 0x03, 0, 0, 0, 0x01, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(ZvVmControlGetListener(), &NoListener);
    EXPECT_EQ(ovms_vm_getRunningSuiteId(), 3);

    ASSERT_EQ(ovms_vm_postStartCommand(0x01020304, 9, 0x11223344, nullptr), 0);
    EXPECT_EQ(TakeControlCommand(),
              Block(1, 1, {0x00, 0x04, 0x03, 0x02, 0x01, 0x09, 0, 0, 0, 0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(ZvVmControlGetListener(), nullptr);

    ASSERT_EQ(ovms_vm_suspendMidlet(10000), 0);
    // 10000 is 0x2710, so the low byte 0x10 comes first.
    EXPECT_EQ(TakeControlCommand(), Block(1, 2, {0x10, 0x27, 0, 0}));
    ASSERT_EQ(ovms_vm_suspendMidlet(0), 0);
    EXPECT_EQ(TakeControlCommand(), Block(1, 2, {}));
    ASSERT_EQ(ovms_vm_resumeMidlet(), 0);
    EXPECT_EQ(TakeControlCommand(), Block(0, 3, {}));
    ASSERT_EQ(ovms_vm_stopMidlet(), 0);
    EXPECT_EQ(TakeControlCommand(), Block(0, 4, {}));
    // Nothing may be left over: each call above posted exactly one command.
    EXPECT_EQ(kjava_mbox_hasMessage(KJAVA_MBOX_CONTROL), 0);
}

TEST_F(OvmsVmCommands, StartCommandDecodesToWhatWasBuilt)
{
    struct Case {
        int suite, midlet, domain;
    };
    // The negative values and 0x7FFFFFFF show that all four bytes and the sign survive.
    for (Case c : {Case{3, 1, -1}, Case{65535, 0, 2}, Case{-7, 0x7FFFFFFF, 0}}) {
        ovms_vm_postStartCommand(c.suite, c.midlet, c.domain, nullptr);
        Bytes bytes = TakeControlCommand();
        ASSERT_EQ(bytes.size(), sizeof(VmControlCommand));
        VmControlCommand block;
        std::memcpy(&block, bytes.data(), sizeof(block));
        int suite = 0, midlet = 0, domain = 0;
        ASSERT_EQ(ovms_vm_parseStartCommand(&block, &suite, &midlet, &domain), 0);
        EXPECT_EQ(suite, c.suite);
        EXPECT_EQ(midlet, c.midlet);
        EXPECT_EQ(domain, c.domain);
    }
    int x = 0;
    EXPECT_EQ(ovms_vm_parseStartCommand(nullptr, &x, &x, &x), -1);
}

// Fills in the command and suite id only; the rest of the block stays zero.
VmControlCommand StartBlockOf(int suiteId)
{
    VmControlCommand block{};
    block.command = VM_CMD_START;
    std::memcpy(block.payload + VM_START_SUITE_AT, &suiteId, 4);
    return block;
}

TEST_F(OvmsVmCommands, OnlyTheTransientSuiteIsRemovedAfterItsRun)
{
    const std::vector<std::string> leftovers = {".rs1", ".rs2", ".rs3", ".raw", ".jdx"};
    // Both suites get the same files, so a removal under the wrong id would show. 65535 is the
    // transient suite, and its .mss must outlive the cleanup.
    for (int suite : {7, 65535}) {
        for (const std::string& ext : leftovers)
            WriteStorageFile(std::to_string(suite) + ext, ovc_test::ToBytes("data"));
    }
    WriteStorageFile("65535.mss", ovc_test::ToBytes("kept"));

    VmControlCommand other = StartBlockOf(7);
    EXPECT_EQ(ovms_vm_removeTransientSuite(&other), 0);
    for (const std::string& ext : leftovers)
        EXPECT_TRUE(StorageFileExists("7" + ext)) << ext;

    VmControlCommand transient = StartBlockOf(65535);
    EXPECT_EQ(ovms_vm_removeTransientSuite(&transient), 0);
    for (const std::string& ext : leftovers)
        EXPECT_FALSE(StorageFileExists("65535" + ext)) << ext;
    EXPECT_TRUE(StorageFileExists("65535.mss"));
    for (const std::string& ext : leftovers)
        EXPECT_TRUE(StorageFileExists("7" + ext)) << ext;
}

}  // namespace
