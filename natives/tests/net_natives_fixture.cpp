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
#include "zv_system.h"

#include <cstring>

namespace net_test {

void NetNatives::SetUp()
{
    ServicesKit::SetUp();
    if (HasFatalFailure())
        return;
    kjava_core_init();
    g_mxVm.coreRunning = 1;
    mxEvent_initialize();
    Connection_initialize();
    waitId_ = mxConnEvent_createQueues();
    ASSERT_GT(waitId_, 0);
    MoltraNatives_register();
}

void NetNatives::TearDown()
{
    RestoreMemory();
    // The end of the run: what is still open is closed, the list goes.
    mxPlatformResource_terminateAll();
    g_mxVm.coreRunning = 0;
    kjava_core_fini();
    ServicesKit::TearDown();
}

VmkitCallResult NetNatives::Call(const char* className, const char* method, std::initializer_list<Arg> args)
{
    std::vector<uintptr_t> slots;
    for (const Arg& arg : args)
        slots.push_back(arg.slot);
    VmkitCall call{className, method, nullptr, nullptr, slots.data(), static_cast<int32_t>(slots.size())};
    VmkitCallResult result{};
    vmkitInvoke(&call, &result);
    return result;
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

std::string NetNatives::Text(VmkitObject bytes, int32_t length)
{
    return std::string(static_cast<const char*>(mxNativeMethod_getArrayData(bytes)), static_cast<size_t>(length));
}

int NetNatives::FreeSmallBlocks()
{
    std::vector<void*> blocks;
    while (void* block = mxMemory_allocFromChunks(12))
        blocks.push_back(block);
    for (void* block : blocks)
        mxMemory_freePointer(block);
    return static_cast<int>(blocks.size());
}

void NetNatives::LimitMemory(int count)
{
    RestoreMemory();
    while (void* block = mxMemory_allocFromChunks(12))
        held_.push_back(block);
    // No chunk borrowed from the Java heap either.
    vmkitSetHeapLimit(vmkitHeapUsed());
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
    while (int32_t* words = mxEvent_take(waitId_, &count))
        events.emplace_back(words, words + count);
    return events;
}

}  // namespace net_test
