/*
 * Makes natives callable from a test by class and method name. SetUp must run in order: the peer
 * classes are declared first, then the engine's native table is registered, and then Engine's
 * cacheFID can be called to fill the handle-field slots. Call and RunTable flatten their arguments
 * into pointer-sized slots for vmkit; the result is then read as an int or reduced to the
 * exception's class or message. Engine objects pass between natives and tests as peers, whose int
 * field swerveHandle holds the handle.
 */
#include "m3g_natives_fixture.h"

#include "m3g_classes.h"

#include "mx_native_method.h"
#include "vmkit/java_call.h"

#include <vmkit/standin.h>

#include <vector>

namespace m3g_test {

void DeclarePeerClasses()
{
    M3gClasses_declare();
    static const VmkitFieldSpec kGraphicsContext[] = {{"_nId", "I", 0}};
    vmkitDeclareClass(kGraphics, nullptr, kGraphicsContext, 1);
}

void M3gNatives::SetUp()
{
    ServicesKit::SetUp();
    // A fatal failure inside the base SetUp returns from that function only, so it has to be
    // tested here before anything is built on it.
    if (HasFatalFailure())
        return;
    DeclarePeerClasses();
    size_t count = 0;
    const MxNativeEntry* engine = M3gEngineNatives_table(&count);
    ASSERT_EQ(mxNatives_register(engine, count), 0);
    // Cleared before the loop, so a slot cannot keep a field from an earlier test.
    M3gHandleFields_reset();
    static const char* const kSlotClasses[] = {kObject3D, kGraphics3D, kLoader,
                                               "javax/microedition/m3g/RayIntersection",
                                               "javax/microedition/m3g/Transform"};
    // The slot number passed to cacheFID is the class's position in kSlotClasses (Object3D is 0,
    // Graphics3D is 1), so the array must not be reordered.
    for (int32_t slot = 0; slot < 5; ++slot) {
        VmkitClass klass = vmkitLoadClass(kSlotClasses[slot]);
        ASSERT_NE(klass, nullptr);
        Call(kEngine, "cacheFID", nullptr, {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(klass)), slot});
    }
    ASSERT_NE(vmkitLoadClass(kEngine), nullptr);
}

VmkitCallResult M3gNatives::Call(const char* className, const char* method, VmkitObject self,
                                 std::initializer_list<Arg> args)
{
    std::vector<uintptr_t> slots;
    for (const Arg& arg : args)
        slots.push_back(arg.slot);
    return vmkit::CallNativeSlots(className, method, slots, self);
}

int32_t M3gNatives::Int(const char* className, const char* method, VmkitObject self,
                        std::initializer_list<Arg> args)
{
    VmkitCallResult result = Call(className, method, self, args);
    // A failed check does not stop the test: intValue is still handed back. Natives that answer a
    // float return its bits here.
    EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << className << "." << method << " " << Threw(result);
    return result.intValue;
}

std::string M3gNatives::Threw(const VmkitCallResult& result)
{
    return result.status == VMKIT_CALL_THREW ? ExceptionClass(result) : "";
}

std::string M3gNatives::Message(const VmkitCallResult& result)
{
    if (result.status != VMKIT_CALL_THREW)
        return "(none)";
    VmkitObject message = vmkitThrowableMessage(result.exception);
    if (!message)
        return "(null)";
    char text[256] = {};
    vmkitStringToUtf8(message, text, sizeof text);
    return text;
}

VmkitObject M3gNatives::Peer(const char* className, M3gHandle handle)
{
    VmkitClass klass = vmkitLoadClass(className);
    VmkitObject peer = klass ? vmkitNewObject(klass) : nullptr;
    // Handle 0 is stored like any other and gives a peer without an engine object.
    if (peer)
        mxNativeMethod_setIntField(vmkitGetFieldId(klass, "swerveHandle", "I"), peer, static_cast<int32_t>(handle));
    return peer;
}

M3gHandle M3gNatives::HandleOf(VmkitObject peer)
{
    return static_cast<M3gHandle>(
        mxNativeMethod_getIntField(vmkitGetFieldId(vmkitObjectClass(peer), "swerveHandle", "I"), peer));
}

VmkitObject M3gNatives::ByteArray(const void* bytes, int32_t length)
{
    return mxNativeMethod_newByteArray(bytes, length);
}

VmkitObject M3gNatives::IntArray(const int32_t* words, int32_t length)
{
    return mxNativeMethod_newIntArray(words, length);
}

void M3gNatives::RunTable(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        std::vector<uintptr_t> slots;
        for (const Arg& arg : row.args)
            slots.push_back(arg.slot);
        const VmkitCallResult result = vmkit::CallNativeSlots(row.klass, row.method, slots, row.self);
        // A mismatch is recorded and the next row still runs. Rows share their objects, so a later
        // row sees what an earlier one changed.
        EXPECT_EQ(Threw(result), row.exception) << row.klass << "." << row.method;
    }
}

VmkitObject M3gNatives::New(const char* klass, std::initializer_list<Arg> args)
{
    return Peer(klass, static_cast<M3gHandle>(Int(klass, "create", nullptr, args)));
}

}  // namespace m3g_test
