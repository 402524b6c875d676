/*
 * Brings up the VM core, event queues and recording hooks for calling native methods as Java code
 * would, and supplies the helpers for those calls. A create native returns an integer handle, Wrap
 * stores it in a Java object's handle field, and that object is then passed as self to later
 * calls. Teardown stops the toolkit first, while the hooks and the VM core are still in place.
 */
#include "tev_natives_fixture.h"

#include "tev_component_natives.h"
#include "tev_fixture.h"
#include "tev_native.h"
#include "tev_string.h"

#include "mx_callbacks.h"
#include "mx_event_queue.h"
#include "mx_event_threads.h"
#include "mx_native_method.h"
#include "mx_vm_state.h"
#include "vmkit/java_call.h"
#include "zv_system.h"

namespace tev_test {

void TevNativesKit::SetUp()
{
    ServicesKit::SetUp();
    kjava_core_init();
    g_mxVm.coreRunning = 1;
    mxEvent_initialize();
    // A fatal failure here leaves SetUp and skips the test body, but TearDown still runs.
    ASSERT_GT(mxUiEvent_createQueues(), 0);
    mxVmCallback_reset();
    ResetRecording();
    TevComponentNatives_useHooks(RecordingHooks());
    TevComponentNatives_register();
}

void TevNativesKit::TearDown()
{
    TevToolkit_finalize();
    // Faults are read after the toolkit has stopped, so those raised by its shutdown count too,
    // and before ResetRecording.
    EXPECT_EQ(MemoryFaults(), std::vector<std::string>{});
    CheckStopped();
    TevComponentNatives_useHooks(nullptr);
    ResetRecording();
    kjava_core_fini();
    ServicesKit::TearDown();
}

void TevNativesKit::DeclareComponent()
{
    const VmkitFieldSpec component[] = {{"tevHandle", "I", 0}};
    vmkitDeclareClass(kTevComponent, nullptr, component, 1);
}

int32_t TevNativesKit::StartToolkit()
{
    VmkitCallResult result = Call(kTevComponent, "nativeInitToolkit", "()Z", nullptr);
    EXPECT_EQ(result.status, VMKIT_CALL_RETURNED);
    return result.intValue;
}

VmkitCallResult TevNativesKit::Call(const char* className, const char* method, const char* signature,
                                    VmkitObject self, std::vector<uintptr_t> slots)
{
    return vmkit::CallNativeSlots(className, method, slots, self, signature);
}

VmkitObject TevNativesKit::Wrap(const char* className, TevHandle handle)
{
    // The class must already be declared with its handle field. The cast to int32_t keeps the
    // handle's bits, and HandleOf reads them back.
    VmkitObject object = vmkitNewObject(vmkitLoadClass(className));
    mxNativeMethod_setIntField(TevNative_handleFieldId(), object, static_cast<int32_t>(handle));
    return object;
}

VmkitObject TevNativesKit::Create(const char* className, int32_t style)
{
    VmkitCallResult created = Call(className, "nativeCreate", "(I)I", nullptr, {Slot(style)});
    EXPECT_EQ(created.status, VMKIT_CALL_RETURNED);
    EXPECT_EQ(created.exception, nullptr);
    return Wrap(className, static_cast<TevHandle>(created.intValue));
}

TevHandle TevNativesKit::HandleOf(VmkitObject object)
{
    return TevNative_handleOf(object);
}

VmkitObject TevNativesKit::OffsetString(const std::string& text)
{
    // "ab" becomes the array "##ab" with offset 2 and count 2, so a native that ignores the offset
    // picks up the '#' units instead of the text.
    std::u16string units = u"##" + std::u16string(text.begin(), text.end());
    VmkitObject string = vmkitNewString(reinterpret_cast<const uint16_t*>(units.data()),
                                        static_cast<int32_t>(units.size()));
    auto* fields = reinterpret_cast<VmkitStringObject*>(string);
    fields->offset = 2;
    fields->count = static_cast<int32_t>(text.size());
    return string;
}

std::string TevNativesKit::Text(TevHandle string)
{
    std::string text;
    const uint16_t* chars = TevString_lockChars(string);
    // The character pointer is used only between lock and unlock. Each unit keeps just its low
    // byte, so 0x0141 would come back as 'A'.
    for (int32_t i = 0; i < TevString_getLength(string); ++i)
        text.push_back(static_cast<char>(chars[i]));
    TevString_unlockChars(string);
    return text;
}

}  // namespace tev_test
