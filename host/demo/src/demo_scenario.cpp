/*
 * Routes the demo suite's running MIDlet to the functions that play it. Installing hands the VM
 * two callbacks, one for the steps of the MIDlet's thread and one for UI events. The first step
 * looks the MIDlet's class up in a fixed table, remembers the row in state kept with the VM data
 * and calls the row's start function; later steps go straight to that row. Events use the same
 * remembered row, so those that come before the first step are dropped.
 */
#include "demo/demo_scenario.h"

#include "demo/demo_bt.h"
#include "demo/demo_common.h"
#include "demo/demo_echo.h"
#include "demo/demo_hello.h"
#include "demo/demo_media.h"
#include "demo/demo_pim.h"
#include "demo/demo_sms.h"
#include "demo/demo_suite_table.h"
#include "demo/demo_svg.h"
#include "demo/demo_world.h"

#include "host/vm_window.h"
#include "km_service.h"
#include "ovms.h"
#include "vmkit/standin.h"
#include "zv_system.h"

#include <cstring>

namespace {

// One MIDlet class and what plays it: its start (may be null), its thread's
// step, its key handler and its pointer handler (may be null).
struct Registration {
    const char* className;
    void (*begin)();
    int (*step)();
    void (*keyPressed)();
    void (*pointer)(int32_t kind, int32_t x, int32_t y);
};

// Rows are found by class name, so their order has no meaning. Rows may share a step: both SMS
// classes run DemoSms_Step, and their start functions tell it which side to play.
constexpr Registration kRegistrations[] = {
    {demo::kHelloClass, DemoHello_Begin, DemoHello_Step, DemoHello_KeyPressed, DemoHello_Pointer},
    {demo::kEchoClass, DemoEcho_Begin, DemoEcho_Step, nullptr, nullptr},
    {demo::kWorldClass, DemoWorld_Begin, DemoWorld_Step, nullptr, nullptr},
    {demo::kPimClass, nullptr, DemoPim_Step, nullptr, nullptr},
    {demo::kSvgClass, DemoSvg_Begin, DemoSvg_Step, nullptr, nullptr},
    {demo::kBtServerClass, DemoBtServer_Begin, DemoBt_Step, nullptr, nullptr},
    {demo::kBtClientClass, DemoBtClient_Begin, DemoBt_Step, nullptr, nullptr},
    {demo::kSmsSendClass, DemoSmsSend_Begin, DemoSms_Step, nullptr, nullptr},
    {demo::kSmsPushClass, DemoSmsPush_Begin, DemoSms_Step, nullptr, nullptr},
    {demo::kMediaClass, DemoMedia_Begin, DemoMedia_Step, nullptr, nullptr},
};
constexpr int kRegistrationCount = static_cast<int>(sizeof kRegistrations / sizeof kRegistrations[0]);

// Usable in a constant expression, as the static_assert below needs. The loop stops at the first
// difference or at the end of a, so "ab" against "abc" ends on a terminator against 'c' and gives
// false.
constexpr bool SameText(const char* a, const char* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Checks one direction only: a suite MIDlet without a row stops the build, while a row without a
// suite MIDlet passes.
constexpr bool EverySuiteMidletIsRegistered()
{
    for (const demo::SuiteMidlet& midlet : demo::kSuiteMidlets) {
        bool found = false;
        for (const Registration& row : kRegistrations)
            found = found || SameText(row.className, midlet.className);
        if (!found)
            return false;
    }
    return true;
}
static_assert(EverySuiteMidletIsRegistered(), "a MIDlet of the demo suite has no registration row");

struct Scenario {
    // The running MIDlet's row plus one; 0 until its first step found it.
    int32_t row;
};
// Java-side state: reset with the VM data before every run.
ZV_VMBSS(Scenario, g_scenario);

// The row of the running MIDlet's class, or -1.
int RunningRow()
{
    int suiteId = 0;
    int midletId = 0;
    GetRunningIds(&suiteId, &midletId);
    OVMS_MidletInfo info{};
    if (ovms_getMidletInfo(suiteId, midletId, &info) != 0)
        return -1;
    for (int i = 0; i < kRegistrationCount; ++i) {
        // The compare is bounded by the field's size, so a name that fills the field without a
        // terminator is not read past its end.
        if (std::strncmp(info.className, kRegistrations[i].className, sizeof info.className) == 0)
            return i;
    }
    return -1;
}

int32_t MidletMain(void*)
{
    if (g_scenario.row == 0) {
        const int row = RunningRow();
        if (row < 0)
            return demo::Fail("DemoScenario", "demo", "the running MIDlet's class has no scenario");
        // Row 1 is stored as 2, which keeps 0, the value after a reset, for "not looked up yet".
        // The start function then runs once, in the same call as the first step.
        g_scenario.row = row + 1;
        if (kRegistrations[row].begin)
            kRegistrations[row].begin();
    }
    return kRegistrations[g_scenario.row - 1].step();
}

// Key and pointer events from the UI event thread.
void UiEvent(void*, const int32_t* words, int32_t count)
{
    if (count <= 0 || g_scenario.row == 0)
        return;
    const Registration& running = kRegistrations[g_scenario.row - 1];
    if (words[0] == KM_EVENT_KEY && running.keyPressed)
        running.keyPressed();
    // The highest word read is words[4], hence the minimum count of five.
    if (words[0] == KM_EVENT_POINTER && count >= 5 && running.pointer)
        running.pointer(words[1], words[3], words[4]);
}

}  // namespace

void DemoScenario_Install()
{
    VmkitScenario scenario{};
    scenario.midletMain = MidletMain;
    scenario.uiEvent = UiEvent;
    vmkitSetScenario(&scenario);
}
