/*
 * Drives the network natives inside a test process, with real Winsock peers on the loopback
 * address. SetUp brings up the VM core, the event queues and the connection list before it
 * registers the natives, and TearDown ends them after closing what a test left open. Between the
 * two, a test calls natives by name, then collects their results as word vectors from the queue
 * that waitId_ identifies. The memory helpers share held_, the blocks kept back to make native
 * memory scarce.
 */
#include "net_natives_fixture.h"

#include "connection_list.h"
#include "mx_conn_event.h"
#include "mx_event_queue.h"
#include "mx_ext_modules.h"
#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "mx_vm_state.h"
#include "natives_registration.h"
#include "wait_until.h"
#include "zsc_conn_manager.h"
#include "zsc_socket_env.h"
#include "zv_network.h"
#include "zv_system.h"

#include <winsock2.h>

#include <cstring>

namespace net_test {

LoopbackListener::LoopbackListener() : listener_(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_, 4), 0);
    int length = sizeof address;
    // The address was bound with port zero, so the system picked a free port. It has to be read
    // back here, and it comes in network byte order.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener()
{
    for (uintptr_t connection : accepted_)
        closesocket(connection);
    closesocket(listener_);
}

uintptr_t LoopbackListener::Accept()
{
    accepted_.push_back(accept(listener_, nullptr, nullptr));
    return accepted_.back();
}

std::string LoopbackListener::Read(uintptr_t connection, size_t count)
{
    std::string data(count, '\0');
    size_t have = 0;
    // TCP may deliver the bytes in pieces: of 8 wanted, 5 may come first, and the next recv then
    // asks for 3 at offset 5. Zero (the peer closed) or an error ends the loop, and the resize
    // drops the unfilled tail.
    while (have < count) {
        const int n = recv(connection, data.data() + have, static_cast<int>(count - have), 0);
        if (n <= 0)
            break;
        have += static_cast<size_t>(n);
    }
    data.resize(have);
    return data;
}

void LoopbackListener::Write(uintptr_t connection, const std::string& data)
{
    EXPECT_EQ(send(connection, data.data(), static_cast<int>(data.size()), 0), static_cast<int>(data.size()));
}

void NetNatives::SetUp()
{
    ServicesKit::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the failure has to be
    // checked here before going on.
    if (HasFatalFailure())
        return;
    kjava_core_init();
    g_mxVm.coreRunning = 1;
    mxEvent_initialize();
    Connection_initialize();
    waitId_ = mxConnEvent_createQueues();
    ASSERT_GT(waitId_, 0);
    MoltraNatives_register();
    WSADATA data{};
    ASSERT_EQ(WSAStartup(0x0202, &data), 0);
}

void NetNatives::TearDown()
{
    // Must come before kjava_core_fini, while the memory that the held blocks belong to is still
    // there.
    RestoreMemory();
    // The end of the run: what is still open is closed, the list goes, and
    // every connection thread has made its last report before the event
    // queues end. Every reference the opens took came back.
    mxPlatformResource_terminateAll();
    EXPECT_EQ(ZvNetworkEndRun(), 0);
    mxEvent_finalize();
    // These checks come before the forced calls below, which run even when a check fails because
    // EXPECT does not return.
    EXPECT_FALSE(cJConnManager::exists());
    EXPECT_FALSE(cJWinSocketEnv::exists());
    cJConnManager::closeConnection(true);
    cJWinSocketEnv::fini(true);
    WSACleanup();
    g_mxVm.coreRunning = 0;
    kjava_core_fini();
    ServicesKit::TearDown();
}

VmkitCallResult NetNatives::Call(const char* className, const char* method, std::initializer_list<Arg> args)
{
    return vmkit::CallNative(className, method, args);
}

int32_t NetNatives::Int(const char* className, const char* method, std::initializer_list<Arg> args)
{
    VmkitCallResult result = Call(className, method, args);
    EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << className << "." << method << " " << Threw(result);
    return result.intValue;
}

std::string NetNatives::Threw(const VmkitCallResult& result)
{
    return result.status == VMKIT_CALL_THREW ? ExceptionClass(result) : "";
}

VmkitObject NetNatives::Bytes(const std::string& text)
{
    return mxNativeMethod_newByteArray(text.data(), static_cast<int>(text.size()));
}

std::string NetNatives::StringText(VmkitObject string)
{
    if (!string)
        return "<null>";
    char buffer[256];
    vmkitStringToUtf8(string, buffer, sizeof buffer);
    return buffer;
}

std::string NetNatives::Text(VmkitObject bytes, int32_t length)
{
    // The length is not compared with the array's own, so a caller must not ask for more than the
    // array holds.
    return std::string(static_cast<const char*>(mxNativeMethod_getArrayData(bytes)), static_cast<size_t>(length));
}

int NetNatives::FreeSmallBlocks()
{
    // Blocks are kept until allocation fails, since freeing each at once would let the loop run
    // for ever.
    std::vector<void*> blocks;
    while (void* block = mxMemory_allocFromChunks(12))
        blocks.push_back(block);
    for (void* block : blocks)
        mxMemory_freePointer(block);
    return static_cast<int>(blocks.size());
}

void NetNatives::LimitMemory(int count)
{
    // Starts from an empty held_, so a second call sets a new limit instead of adding to the
    // earlier one.
    RestoreMemory();
    while (void* block = mxMemory_allocFromChunks(12))
        held_.push_back(block);
    // No chunk borrowed from the Java heap either.
    vmkitSetHeapLimit(vmkitHeapUsed());
    // With a count of 2, the last two blocks taken go back and the rest stay in held_. If fewer
    // were held than asked for, all go back.
    for (int i = 0; i < count && !held_.empty(); ++i) {
        mxMemory_freePointer(held_.back());
        held_.pop_back();
    }
}

void NetNatives::RestoreMemory()
{
    for (void* block : held_)
        mxMemory_freePointer(block);
    held_.clear();
    vmkitSetHeapLimit(0);
}

std::vector<int32_t> NetNatives::NextEvent()
{
    if (!test_support::WaitUntil([this] { return mxEvent_hasEvents(waitId_) != 0; }))
        return {};
    int count = 0;
    int32_t* words = mxEvent_take(waitId_, &count);
    return words ? std::vector<int32_t>(words, words + count) : std::vector<int32_t>{};
}

std::vector<std::vector<int32_t>> NetNatives::QueuedEvents()
{
    std::vector<std::vector<int32_t>> events;
    int count = 0;
    // Each event is copied out before the next take, and the first null ends the loop.
    while (int32_t* words = mxEvent_take(waitId_, &count))
        events.emplace_back(words, words + count);
    return events;
}

}  // namespace net_test
