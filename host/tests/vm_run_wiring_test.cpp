// The program's wiring of the VM runs, installed and taken back.
#include "host/vm_run_wiring.h"
#include "mx_vm_start.h"
#include "trace_capture.h"
#include "vm_run_fixture.h"

namespace {

using VmRunWiring = vm_test::VmRun;

// What the program hands the VM for its runs is taken back whole: a run after
// the uninstall (another test's, in the same process) finds no 3D engine of
// the program's left to start.
TEST_F(VmRunWiring, UninstallTakesTheThreeDEngineBack)
{
    VmProgram_InstallRunServices();
    VmProgram_UninstallRunServices();
    utils_test::TraceCapture trace;
    VmkitScenario scenario{};
    scenario.midletMain = [](void*) -> int32_t { vmkitModelNotifyDestroyed(); };
    EXPECT_EQ(Run(scenario), MX_VM_START_EXITED);
    EXPECT_EQ(trace.Count(u"M3G engine is not available."), 1);
    EXPECT_EQ(trace.Count(u"(SS)"), 0);
}

}  // namespace
