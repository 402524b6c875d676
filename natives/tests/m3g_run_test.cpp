// The 3D engine in a real VM run: the M3G module starts the engine that the
// program handed over, a MIDlet renders into an image through the natives,
// and the run's end stops the engine.
#include "m3g_engine_start.h"
#include "m3g_natives_fixture.h"
#include "mx_vm_start.h"
#include "natives_registration.h"
#include "trace_capture.h"
#include "vm_run_fixture.h"
#include "vmkit/java_call.h"

#include <m3g/m3g_port.h>
#include <vmkit/standin.h>

#include <string>
#include <vector>

namespace m3g_test {
namespace {

// What the MIDlet hands back to the test through the scenario's context: the pixels it read, and
// the step that failed, empty when none did.
struct Midlet {
    std::vector<uint16_t> colour;
    std::string failure;
};

VmkitCallResult Invoke(const char* klass, const char* method, VmkitObject self, std::vector<uintptr_t> slots)
{
    return vmkit::CallNativeSlots(klass, method, slots, self);
}

uintptr_t Slot(VmkitObject object)
{
    return reinterpret_cast<uintptr_t>(object);
}

// Makes a peer by writing the handle straight into the object's words, at the field id plus one,
// instead of going through the field setter the fixture's Peer uses.
VmkitObject NewPeer(const char* className, int32_t handle)
{
    VmkitClass klass = vmkitLoadClass(className);
    VmkitObject peer = vmkitNewObject(klass);
    int32_t* words = reinterpret_cast<int32_t*>(peer);
    words[vmkitGetFieldId(klass, "swerveHandle", "I") + 1] = handle;
    return peer;
}

// Runs inside the VM as the MIDlet's main. It reports through the Midlet in its context, which the
// test checks once Run has returned.
int32_t MidletStep(void* context)
{
    auto* m = static_cast<Midlet*>(context);
    // The class initialisers hand the handle fields over.
    const char* const kSlots[] = {kObject3D, kGraphics3D};
    // Slots 0 and 1 match the order the fixture uses. The other slots are left out, as this step
    // needs just these two classes.
    for (uintptr_t slot = 0; slot < 2; ++slot)
        Invoke(kEngine, "cacheFID", nullptr, {reinterpret_cast<uintptr_t>(vmkitLoadClass(kSlots[slot])), slot});
    const VmkitCallResult instance = Invoke(kGraphics3D, "getInstance", nullptr, {});
    // Three by two pixels, hence the six values copied out below.
    const VmkitCallResult image = Invoke(kImage2D, "createMutableImage", nullptr, {M3G_RGB, 3, 2});
    if (instance.status != VMKIT_CALL_RETURNED || image.status != VMKIT_CALL_RETURNED) {
        m->failure = "no engine objects";
        vmkitModelNotifyDestroyed();
    }
    VmkitObject graphics3d = NewPeer(kGraphics3D, instance.intValue);
    if (Invoke(kGraphics3D, "bindImage", graphics3d, {Slot(NewPeer(kImage2D, image.intValue))}).status !=
        VMKIT_CALL_RETURNED)
        m->failure = "bind";
    M3gHandle background = 0;
    m3gBackground_create(&background);
    // Opaque green as ARGB. In 16-bit 565 form the full green channel is 0x07E0, the value the
    // test expects.
    m3gBackground_setColor(background, static_cast<int32_t>(0xFF00FF00));
    if (Invoke(kGraphics3D, "clear", graphics3d, {Slot(NewPeer(kBackground, static_cast<int32_t>(background)))})
            .status != VMKIT_CALL_RETURNED)
        m->failure = "clear";
    M3gImagePlanes planes{};
    // The pixels are copied while the engine still runs, because the run's end stops it before the
    // test looks at them.
    if (m3gImage2D_getPlanes(static_cast<M3gHandle>(image.intValue), &planes))
        m->colour.assign(planes.colour, planes.colour + 6);
    vmkitModelNotifyDestroyed();
}

// Hands the natives and the engine's start and stop functions to the VM for each run. TearDown
// takes them back before the base class does, so that the next test does not inherit them.
class M3gRun : public vm_test::VmRun {
protected:
    void SetUp() override
    {
        VmRun::SetUp();
        DeclarePeerClasses();
        mxVm_addNativeRegistration(MoltraNatives_register);
        mxVm_setM3gEngine(M3gEngine_start, M3gEngine_stop);
    }
    void TearDown() override
    {
        mxVm_setM3gEngine(nullptr, nullptr);
        mxVm_clearNativeRegistrations();
        VmRun::TearDown();
    }
};

// Checks the whole path: one start trace, six green pixels, no message about a missing engine, and
// no engine context left after the run.
TEST_F(M3gRun, TheModuleStartsTheEngineAndAMidletClearsAnImageThroughIt)
{
    utils_test::TraceCapture trace;
    Midlet midlet;
    VmkitScenario scenario{};
    scenario.context = &midlet;
    scenario.midletMain = MidletStep;
    EXPECT_EQ(Run(scenario), MX_VM_START_EXITED);
    EXPECT_EQ(midlet.failure, "");
    EXPECT_EQ(midlet.colour, std::vector<uint16_t>(6, 0x07E0));
    EXPECT_EQ(trace.Count(u"Initialize M3G"), 1);
    EXPECT_EQ(trace.Count(u"(SS)"), 1);
    EXPECT_EQ(trace.Count(u"M3G engine is not available."), 0);
    // The run's end stopped the engine.
    EXPECT_EQ(SWV_GetEngineContext(), nullptr);
}

TEST_F(M3gRun, WithoutAnEngineTheRunSaysSoAndGoesOn)
{
    // Replaces the engine that SetUp handed over. The run must still end as exited, with the
    // message traced once.
    mxVm_setM3gEngine(nullptr, nullptr);
    utils_test::TraceCapture trace;
    VmkitScenario scenario{};
    scenario.midletMain = [](void*) -> int32_t { vmkitModelNotifyDestroyed(); };
    EXPECT_EQ(Run(scenario), MX_VM_START_EXITED);
    EXPECT_EQ(trace.Count(u"M3G engine is not available."), 1);
}

}  // namespace
}  // namespace m3g_test
