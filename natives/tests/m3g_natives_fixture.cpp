#include "m3g_natives_fixture.h"

#include "mx_native_method.h"

#include <vmkit/standin.h>

#include <vector>

namespace m3g_test {

void DeclarePeerClasses()
{
    static const VmkitFieldSpec kHandle[] = {{"swerveHandle", "I", 0}};
    static const VmkitFieldSpec kGraphicsFields[] = {
        {"swerveHandle", "I", 0},
        {"boundTarget", "Ljava/lang/Object;", 0},
        {"isGraphics", "Z", 0},
        {"isImage2D", "Z", 0},
    };
    static const VmkitFieldSpec kEngineStatics[] = {
        {"XOT", "[Ljavax/microedition/m3g/Object3D;", 1},
        {"XOTlength", "I", 1},
        {"tmpXOT", "[Ljavax/microedition/m3g/Object3D;", 1},
        {"cleanPeerTable", "Z", 1},
    };
    // Declarations last for the process; a second declaration is refused.
    vmkitDeclareClass(kObject3D, nullptr, kHandle, 1);
    vmkitDeclareClass(kImage2D, kObject3D, nullptr, 0);
    // The scene graph's and the geometry's classes, as the library derives them.
    static const char* const kDerived[][2] = {
        {"javax/microedition/m3g/Transformable", kObject3D},
        {"javax/microedition/m3g/Node", "javax/microedition/m3g/Transformable"},
        {"javax/microedition/m3g/Group", "javax/microedition/m3g/Node"},
        {"javax/microedition/m3g/World", "javax/microedition/m3g/Group"},
        {"javax/microedition/m3g/Camera", "javax/microedition/m3g/Node"},
        {"javax/microedition/m3g/Mesh", "javax/microedition/m3g/Node"},
        {"javax/microedition/m3g/MorphingMesh", "javax/microedition/m3g/Mesh"},
        {"javax/microedition/m3g/SkinnedMesh", "javax/microedition/m3g/Mesh"},
        {"javax/microedition/m3g/Light", "javax/microedition/m3g/Node"},
        {"javax/microedition/m3g/Sprite3D", "javax/microedition/m3g/Node"},
        {"javax/microedition/m3g/VertexArray", kObject3D},
        {"javax/microedition/m3g/VertexBuffer", kObject3D},
        {"javax/microedition/m3g/IndexBuffer", kObject3D},
        {"javax/microedition/m3g/TriangleStripArray", "javax/microedition/m3g/IndexBuffer"},
        {"javax/microedition/m3g/Appearance", kObject3D},
        {"javax/microedition/m3g/PolygonMode", kObject3D},
        {"javax/microedition/m3g/CompositingMode", kObject3D},
        {"javax/microedition/m3g/Fog", kObject3D},
        {"javax/microedition/m3g/Material", kObject3D},
        {"javax/microedition/m3g/Texture2D", kObject3D},
        {"javax/microedition/m3g/KeyframeSequence", kObject3D},
        {"javax/microedition/m3g/AnimationController", kObject3D},
        {"javax/microedition/m3g/AnimationTrack", kObject3D},
    };
    for (const auto& pair : kDerived)
        vmkitDeclareClass(pair[0], pair[1], nullptr, 0);
    vmkitDeclareClass(kBackground, kObject3D, nullptr, 0);
    vmkitDeclareClass(kGraphics3D, nullptr, kGraphicsFields, 4);
    vmkitDeclareClass(kLoader, nullptr, kHandle, 1);
    vmkitDeclareClass("javax/microedition/m3g/RayIntersection", nullptr, kHandle, 1);
    vmkitDeclareClass("javax/microedition/m3g/Transform", nullptr, kHandle, 1);
    vmkitDeclareClass(kEngine, nullptr, kEngineStatics, 4);
    static const VmkitFieldSpec kGraphicsContext[] = {{"_nId", "I", 0}};
    vmkitDeclareClass(kGraphics, nullptr, kGraphicsContext, 1);
}

void M3gNatives::SetUp()
{
    ServicesKit::SetUp();
    if (HasFatalFailure())
        return;
    DeclarePeerClasses();
    size_t count = 0;
    const MxNativeEntry* engine = M3gEngineNatives_table(&count);
    ASSERT_EQ(mxNatives_register(engine, count), 0);
    std::fill(M3gHandleFieldTable(), M3gHandleFieldTable() + M3G_HANDLE_FIELD_SLOTS, -1);
    static const char* const kSlotClasses[] = {kObject3D, kGraphics3D, kLoader,
                                               "javax/microedition/m3g/RayIntersection",
                                               "javax/microedition/m3g/Transform"};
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
    VmkitCall call{className, method, nullptr, self, slots.data(), static_cast<int32_t>(slots.size())};
    VmkitCallResult result{};
    vmkitInvoke(&call, &result);
    return result;
}

int32_t M3gNatives::Int(const char* className, const char* method, VmkitObject self,
                        std::initializer_list<Arg> args)
{
    VmkitCallResult result = Call(className, method, self, args);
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
        VmkitCall call{row.klass, row.method, nullptr, row.self, slots.data(), static_cast<int32_t>(slots.size())};
        VmkitCallResult result{};
        vmkitInvoke(&call, &result);
        EXPECT_EQ(Threw(result), row.exception) << row.klass << "." << row.method;
    }
}

VmkitObject M3gNatives::New(const char* klass, std::initializer_list<Arg> args)
{
    return Peer(klass, static_cast<M3gHandle>(Int(klass, "create", nullptr, args)));
}

}  // namespace m3g_test
