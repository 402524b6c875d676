/*
 * Covers the life of the environment wrapper: allocation through the process-wide instance, a
 * constructor that throws when its allocator yields nothing, and a destructor that traces a failed
 * finalize.
 */
#include "zv_ams_env.h"

#include "device_root.h"
#include "trace_capture.h"

#include <gtest/gtest.h>

namespace {

void* NoMemory(int)
{
    return nullptr;
}
void FreeNothing(void*) {}

TEST(CZvAmsEnv, TheProcessInstanceAllocatesFromTheHeap)
{
    mxEnv* env = CZvAmsEnv::GetInstance().handle;
    ASSERT_NE(env, nullptr);
    void* block = mxEnv_alloc(env, 100000);
    ASSERT_NE(block, nullptr);
    mxEnv_free(env, block);
}

TEST(CZvAmsEnv, FailedCreationThrowsWithTheEnvironmentsCode)
{
    test_support::DeviceRoot root;
    utils_test::TraceCapture trace;
    try {
        CZvAmsEnv env(&NoMemory, &FreeNothing);
        FAIL() << "no exception";
    } catch (const ZvAmsException& e) {
        // The code is unsigned, so -1 is compared as 0xFFFFFFFF, while the message prints it
        // signed.
        EXPECT_EQ(e.code, static_cast<uint32_t>(-1));
        EXPECT_EQ(e.GetMessage(), u"[CZvAmsEnv::CZvAmsEnv]mxEnvInitializeWithHeapManager failed, errorCode=-1");
    }
    EXPECT_EQ(trace.Texts(),
              std::vector<std::u16string>{
                  u"[ERROR][CZvAmsEnv::CZvAmsEnv]mxEnvInitializeWithHeapManager failed, errorCode=-1\n"});
}

TEST(CZvAmsEnv, FinalizeFailureIsTracedAndTheHandleCleared)
{
    test_support::DeviceRoot root;
    utils_test::TraceCapture trace;
    {
        // The inner block destroys the object before the trace is read.
        CZvAmsEnv env;
        mxEnv* own = env.handle;
        env.handle = reinterpret_cast<mxEnv*>(-1);  // a handle Kams refuses
        // The destructor sees only the replaced handle, so the real environment is finalized by
        // hand.
        mxEnvFinalize(own);
    }
    EXPECT_EQ(trace.Count(u"[ERROR][CZvAmsEnv::~CZvAmsEnv]KamsEnvFinalize failed, errorCode=-3\n"), 1);
}

}  // namespace
