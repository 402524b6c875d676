/*
 * Checks that registration functions added to the VM's list run at each start, ahead of the
 * MIDlet. The registrations, the probe native and the MIDlet functions append lines to g_calls,
 * and the tests compare that log with the expected order. Run starts the VM with the scenario's
 * midletMain, which here calls the probe and exits. The list outlives a run, so it is cleared
 * around each test.
 */
#include "vm_run_fixture.h"

#include "mx_native_table.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace vm_test {
namespace {

std::vector<std::string> g_calls;

void Touch()
{
    g_calls.push_back("touch");
    // This value comes back in the call result and is logged as "result 7", which ties the
    // invocation to this function.
    vmkitReturnInt(7);
}

int RegisterProbe()
{
    static const MxNativeEntry kProbe[] = {{"Probe", "touch", "()I", Touch}};
    g_calls.push_back("probe registered");
    // The table's own result is handed on, since a failure returned from a registration fails the
    // start.
    return mxNatives_register(kProbe);
}

int RegisterSecond()
{
    g_calls.push_back("second registered");
    return 0;
}

// A table the kit refuses (an entry without a function).
int RegisterRefused()
{
    static const MxNativeEntry kBroken[] = {{"Probe", "broken", "()V", nullptr}};
    g_calls.push_back("refused registered");
    return mxNatives_register(kBroken);
}

int32_t MustNotRun(void*)
{
    // If a failed start still reached the MIDlet, this line would spoil the log comparison.
    g_calls.push_back("midlet ran");
    vmkitExit(0);
}

int32_t CallProbe(void*)
{
    VmkitCall call{"Probe", "touch", "()I", nullptr, nullptr, 0};
    VmkitCallResult result{};
    vmkitInvoke(&call, &result);
    g_calls.push_back("result " + std::to_string(result.intValue));
    // The exit code 0 is what the test gets back from Run.
    vmkitExit(0);
}

class NativeRegistration : public VmRun {
protected:
    void TearDown() override
    {
        // Without this the functions would still be listed when the next test starts a VM.
        mxVm_clearNativeRegistrations();
        VmRun::TearDown();
    }
};

TEST_F(NativeRegistration, EveryStartRunsTheAddedRegistrationsInOrder)
{
    mxVm_clearNativeRegistrations();
    EXPECT_EQ(mxVm_addNativeRegistration(RegisterProbe), 1);
    EXPECT_EQ(mxVm_addNativeRegistration(RegisterSecond), 1);
    // A repeat is kept once.
    EXPECT_EQ(mxVm_addNativeRegistration(RegisterProbe), 1);
    // A null function is refused with 0, where an accepted or repeated one gives 1.
    EXPECT_EQ(mxVm_addNativeRegistration(nullptr), 0);

    VmkitScenario scenario{};
    scenario.midletMain = CallProbe;
    // Nothing is added between the runs, so the second one shows that a start doesn't use up the
    // list.
    for (int run = 0; run < 2; ++run) {
        g_calls.clear();
        ASSERT_EQ(Run(scenario), 0);
        const std::vector<std::string> expected = {"probe registered", "second registered", "touch", "result 7"};
        EXPECT_EQ(g_calls, expected) << "run " << run;
    }
}

TEST_F(NativeRegistration, TheListGrowsPastAnyFixedSize)
{
    mxVm_clearNativeRegistrations();
    // Forty distinct functions, each counting its call.
    static int calls[40];
    std::fill(std::begin(calls), std::end(calls), 0);
    // Repeated functions are kept once, so forty entries need forty different addresses. Each
    // macro use makes a separate lambda, and the comma expression bumps its counter and returns 0
    // for success.
    static int (*const kFunctions[40])() = {
#define MOLTRA_COUNTER(n) [] { return ++calls[n], 0; }
        MOLTRA_COUNTER(0),  MOLTRA_COUNTER(1),  MOLTRA_COUNTER(2),  MOLTRA_COUNTER(3),  MOLTRA_COUNTER(4),
        MOLTRA_COUNTER(5),  MOLTRA_COUNTER(6),  MOLTRA_COUNTER(7),  MOLTRA_COUNTER(8),  MOLTRA_COUNTER(9),
        MOLTRA_COUNTER(10), MOLTRA_COUNTER(11), MOLTRA_COUNTER(12), MOLTRA_COUNTER(13), MOLTRA_COUNTER(14),
        MOLTRA_COUNTER(15), MOLTRA_COUNTER(16), MOLTRA_COUNTER(17), MOLTRA_COUNTER(18), MOLTRA_COUNTER(19),
        MOLTRA_COUNTER(20), MOLTRA_COUNTER(21), MOLTRA_COUNTER(22), MOLTRA_COUNTER(23), MOLTRA_COUNTER(24),
        MOLTRA_COUNTER(25), MOLTRA_COUNTER(26), MOLTRA_COUNTER(27), MOLTRA_COUNTER(28), MOLTRA_COUNTER(29),
        MOLTRA_COUNTER(30), MOLTRA_COUNTER(31), MOLTRA_COUNTER(32), MOLTRA_COUNTER(33), MOLTRA_COUNTER(34),
        MOLTRA_COUNTER(35), MOLTRA_COUNTER(36), MOLTRA_COUNTER(37), MOLTRA_COUNTER(38), MOLTRA_COUNTER(39),
#undef MOLTRA_COUNTER
    };
    for (auto* function : kFunctions)
        EXPECT_EQ(mxVm_addNativeRegistration(function), 1);
    // The forty-first entry; its log line shows that the end of the list is reached too.
    EXPECT_EQ(mxVm_addNativeRegistration(RegisterProbe), 1);

    VmkitScenario scenario{};
    scenario.midletMain = CallProbe;
    g_calls.clear();
    ASSERT_EQ(Run(scenario), 0);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(calls[i], 1) << "registration " << i;
    const std::vector<std::string> expected = {"probe registered", "touch", "result 7"};
    EXPECT_EQ(g_calls, expected);
}

TEST_F(NativeRegistration, ARefusedRegistrationFailsTheStart)
{
    mxVm_clearNativeRegistrations();
    // Adding succeeds because the function isn't run yet; its table is refused during the start.
    ASSERT_EQ(mxVm_addNativeRegistration(RegisterRefused), 1);
    ASSERT_EQ(mxVm_addNativeRegistration(RegisterSecond), 1);

    VmkitScenario scenario{};
    scenario.midletMain = MustNotRun;
    g_calls.clear();
    EXPECT_EQ(Run(scenario), MX_VM_START_FAILED);
    // The registrations after the refused one are not tried, and no MIDlet runs.
    const std::vector<std::string> expected = {"refused registered"};
    EXPECT_EQ(g_calls, expected);
}

}  // namespace
}  // namespace vm_test
