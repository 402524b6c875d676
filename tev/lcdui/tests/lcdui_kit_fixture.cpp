/*
 * Sets up and takes down the environment in which the lcdui tests call natives, and holds the
 * helpers that pack arguments into slots and reach into Java objects. Setup builds from the base
 * kit through the class declarations and the screen services to the graphics layer, and teardown
 * goes the other way.
 */
#include "lcdui_kit_fixture.h"

#include "lcdui_classes.h"

#include "kjava_gfx.h"
#include "kve_run_services.h"
#include "vmkit/java_call.h"

namespace {

// The program host's full-screen policy, following the MIDlet's request.
int g_fullScreenRequested = 0;

}  // namespace

void LcduiKit::SetUp()
{
    ServicesKit::SetUp();
    TevLcduiClasses_declare();
    // The run's virtual screen, laid out as the VM window would have it.
    KveRunServices services = kve_runServices();
    g_fullScreenRequested = 0;
    services.screen.fullScreenSetRequested = [](int fullScreen) { g_fullScreenRequested = fullScreen; };
    services.screen.fullScreenGetRequested = [] { return g_fullScreenRequested; };
    services.screen.fullScreenIsFullScreen = [] { return g_fullScreenRequested; };
    services.screen.fullScreenIsSoftKeyBarShown = [] { return g_fullScreenRequested ? 0 : 1; };
    kve_setRunServices(services);
    kjava_gfx_init();
}

void LcduiKit::TearDown()
{
    kjava_gfx_fini();
    kve_setRunServices(KveRunServices{});
    ServicesKit::TearDown();
}

// Objects take the first slots whatever the order in the two lists, so a native with an int before
// an object needs its slots built by the caller.
VmkitCallResult LcduiKit::Call(const char* klass, const char* method, VmkitObject self,
                               const std::vector<int>& ints, const std::vector<VmkitObject>& objects,
                               const char* signature)
{
    std::vector<uintptr_t> slots;
    for (VmkitObject object : objects)
        slots.push_back(reinterpret_cast<uintptr_t>(object));
    // -1 becomes 0xFFFFFFFF and is not sign-extended into a wider slot.
    for (int v : ints)
        slots.push_back(static_cast<uintptr_t>(static_cast<uint32_t>(v)));
    return vmkit::CallNativeSlots(klass, method, slots, self, signature);
}

int LcduiKit::CallInt(const char* klass, const char* method, const std::vector<int>& ints)
{
    VmkitCallResult result = Call(klass, method, nullptr, ints);
    EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << klass << "." << method;
    return result.intValue;
}

VmkitObject LcduiKit::New(const char* klass)
{
    return vmkitNewObject(vmkitLoadClass(klass));
}

// Returns a reference into the object itself, so assigning to it sets the Java field. Field ids
// count 32-bit words after the first word of the object, hence the 1 added.
int32_t& LcduiKit::IntField(VmkitObject object, const char* klass, const char* name)
{
    int id = vmkitGetFieldId(vmkitLoadClass(klass), name, "I");
    EXPECT_GE(id, 0) << name;
    return reinterpret_cast<int32_t*>(object)[id + 1];
}

// An empty result means either no exception or an exception without a message.
std::string LcduiKit::Message(const VmkitCallResult& result)
{
    if (!result.exception)
        return "";
    char text[256] = {};
    VmkitObject message = vmkitThrowableMessage(result.exception);
    if (!message)
        return "";
    vmkitStringToUtf8(message, text, sizeof text);
    return text;
}
