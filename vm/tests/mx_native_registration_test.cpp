#include "vm_run_fixture.h"

#include "mx_native_table.h"

#include <string>
#include <vector>

namespace vm_test {
namespace {

std::vector<std::string> g_calls;

void Touch()
{
    g_calls.push_back("touch");
    vmkitReturnInt(7);
}

void RegisterProbe()
{
    static const MxNativeEntry kProbe[] = {{"Probe", "touch", "()I", Touch}};
    g_calls.push_back("probe registered");
    mxNatives_register(kProbe);
}

void RegisterSecond()
{
    g_calls.push_back("second registered");
}

int32_t CallProbe(void*)
{
    VmkitCall call{"Probe", "touch", "()I", nullptr, nullptr, 0};
    VmkitCallResult result{};
    vmkitInvoke(&call, &result);
    g_calls.push_back("result " + std::to_string(result.intValue));
    vmkitExit(0);
}

class NativeRegistration : public VmRun {
protected:
    void TearDown() override
    {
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
    EXPECT_EQ(mxVm_addNativeRegistration(nullptr), 0);

    VmkitScenario scenario{};
    scenario.midletMain = CallProbe;
    for (int run = 0; run < 2; ++run) {
        g_calls.clear();
        ASSERT_EQ(Run(scenario), 0);
        const std::vector<std::string> expected = {"probe registered", "second registered", "touch", "result 7"};
        EXPECT_EQ(g_calls, expected) << "run " << run;
    }
}

TEST_F(NativeRegistration, FullListRefusesAnother)
{
    mxVm_clearNativeRegistrations();
    // Sixteen distinct functions.
    static void (*const kFunctions[])() = {
        [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {},
        [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {},
    };
    static_assert(sizeof kFunctions / sizeof kFunctions[0] == MX_NATIVE_REGISTRATIONS);
    for (auto* function : kFunctions)
        EXPECT_EQ(mxVm_addNativeRegistration(function), 1);
    EXPECT_EQ(mxVm_addNativeRegistration(RegisterProbe), 0);
}

}  // namespace
}  // namespace vm_test
