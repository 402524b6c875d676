// The run services' tables: what a program (or a test) leaves out answers
// through the "not provided" stand-ins, what it fills is kept.
#include "kve_run_services.h"
#include "trace_capture.h"
#include "vm_window_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

class RunServices : public ::testing::Test {
protected:
    void TearDown() override { kve_setRunServices(KveRunServices{}); }
    utils_test::TraceCapture trace;
};

// Every slot left out answers the failure value its callers took for
// "missing" before the stand-ins, and names itself once in the trace.
TEST_F(RunServices, MissingSlotsAnswerTheirFailureValueAndSayWhichIsMissing)
{
    kve_setRunServices(KveRunServices{});
    const KveRunServices& s = kve_runServices();
    struct Case {
        const char16_t* slot;
        intptr_t (*call)(const KveRunServices&);
        intptr_t failure;
    };
    const Case cases[] = {
        {u"prepareLaunch",
         [](const KveRunServices& t) -> intptr_t { return t.host.prepareLaunch(nullptr, nullptr); }, 0},
        {u"runningSuiteTrust", [](const KveRunServices& t) -> intptr_t { return t.host.runningSuiteTrust(); }, 0},
        {u"postToVmWindow", [](const KveRunServices& t) -> intptr_t { return t.host.postToVmWindow(1, 0, 0); },
         FALSE},
        {u"findTransientSuiteId",
         [](const KveRunServices& t) -> intptr_t { return t.host.findTransientSuiteId("s", "v"); }, -1},
        {u"testLoopMode", [](const KveRunServices& t) -> intptr_t { return t.host.testLoopMode(); }, 0},
        {u"runningSuiteInfo",
         [](const KveRunServices& t) { return reinterpret_cast<intptr_t>(t.host.runningSuiteInfo()); }, 0},
        {u"vmWindow", [](const KveRunServices&) { return reinterpret_cast<intptr_t>(kve_vmWindow()); }, 0},
        {u"registerWindowMessage",
         [](const KveRunServices& t) -> intptr_t {
             return t.windowMessages.registerWindowMessage("WM_TEST", nullptr) == 0xFFFFFFFFu;
         },
         1},
        {u"vmWindowState", [](const KveRunServices& t) -> intptr_t { return t.windowMessages.vmWindowState(); },
         VM_VMSTATE_NONE},
        {u"softKeyBarCommandByKey",
         [](const KveRunServices& t) -> intptr_t { return t.softKeys.softKeyBarCommandByKey(VK_F1); }, -1},
        {u"btTestPartner",
         [](const KveRunServices& t) -> intptr_t { return std::string(t.bluetooth.btTestPartner()).size(); }, 0},
        {u"dispatchInstall", [](const KveRunServices& t) -> intptr_t { return t.storage.dispatchInstall(nullptr); },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utils_test::Narrow(c.slot));
        trace.Clear();
        EXPECT_EQ(c.call(s), c.failure);
        EXPECT_EQ(trace.Count(std::u16string(u"[kve]") + c.slot + u" not provided"), 1);
    }
}

int g_testLoop = 0;

// A test fills the slot it needs; the slots beside it, in its own table and
// in the others, still answer through the stand-ins.
TEST_F(RunServices, APartialTableKeepsWhatItFillsAndTheStandInsForTheRest)
{
    KveRunServices partial{};
    partial.host.testLoopMode = [] { return g_testLoop; };
    kve_setRunServices(partial);
    g_testLoop = 1;
    EXPECT_EQ(kve_runServices().host.testLoopMode(), 1);
    EXPECT_EQ(kve_runServices().host.runningSuiteTrust(), 0u);
    EXPECT_EQ(kve_runServices().softKeys.softKeyBarHeight(), 0);
    EXPECT_EQ(trace.Count(u"testLoopMode not provided"), 0);
    EXPECT_EQ(trace.Count(u"[kve]runningSuiteTrust not provided"), 1);
    EXPECT_EQ(trace.Count(u"[kve]softKeyBarHeight not provided"), 1);

    // A table read back and installed again keeps the test's slot.
    KveRunServices again = kve_runServices();
    kve_setRunServices(again);
    EXPECT_EQ(kve_runServices().host.testLoopMode(), 1);
    EXPECT_EQ(trace.Count(u"testLoopMode not provided"), 0);
    g_testLoop = 0;
}

}  // namespace
