/*
 * Checks that a table of natives is registered row by row and that the first refused row ends the
 * work. The tests invoke the natives by name afterwards, and g_calls shows which ran, since one
 * function adds 1 and the other 10.
 */
#include "mx_native_table.h"

#include "services_kit_fixture.h"

#include <string>

namespace {

int g_calls;

void CountOne()
{
    g_calls += 1;
}

void CountTen()
{
    g_calls += 10;
}

int32_t Invoke(const char* method, const char* signature = nullptr)
{
    VmkitCall call{"test/NativeTable", method, signature, nullptr, nullptr, 0};
    VmkitCallResult result{};
    int32_t status = vmkitInvoke(&call, &result);
    // Cleared after the status is taken, so a failed call can't leave an exception for the next
    // one.
    vmkitClearPendingException();
    return status;
}

class MxNativeTable : public ServicesKit {
protected:
    void SetUp() override
    {
        ServicesKit::SetUp();
        g_calls = 0;
    }
};

TEST_F(MxNativeTable, EveryEntryIsRegistered)
{
    const MxNativeEntry table[] = {
        {"test/NativeTable", "one", nullptr, CountOne},
        {"test/NativeTable", "ten", "(I)V", CountTen},
    };
    ASSERT_EQ(mxNatives_register(table), 0);
    EXPECT_EQ(Invoke("one"), VMKIT_CALL_RETURNED);
    EXPECT_EQ(Invoke("ten", "(I)V"), VMKIT_CALL_RETURNED);
    // 1 + 10: both functions ran exactly once.
    EXPECT_EQ(g_calls, 11);
}

TEST_F(MxNativeTable, RefusedEntryIsTracedAndEndsTheTable)
{
    const MxNativeEntry table[] = {
        {"test/NativeTable", "before", nullptr, CountOne},
        {"test/NativeTable", nullptr, nullptr, CountTen},
        {"test/NativeTable", "after", nullptr, CountTen},
    };
    ClearLog();
    EXPECT_EQ(mxNatives_register(table), -1);
    // Rows are counted from 0, so "native 1 of 3" is the second. The row before it stays
    // registered; nothing is rolled back.
    EXPECT_NE(Log().find("native 1 of 3 not registered: test/NativeTable.(null)"), std::string::npos) << Log();
    EXPECT_EQ(Invoke("before"), VMKIT_CALL_RETURNED);
    EXPECT_EQ(Invoke("after"), VMKIT_CALL_NO_NATIVE);
    EXPECT_EQ(g_calls, 1);
}

TEST_F(MxNativeTable, NullTableIsRefused)
{
    ClearLog();
    // A null pointer has no array size to deduce, so the count is given.
    EXPECT_EQ(mxNatives_register(nullptr, 2), -1);
    EXPECT_NE(Log().find("natives table is NULL"), std::string::npos) << Log();
}

}  // namespace
