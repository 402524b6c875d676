/*
 * Registers the Java side of the 3D API with the VM kit: class names, superclasses and the fields
 * the natives rely on. One function declares everything from top to bottom, base classes ahead of
 * those derived from them. Object3D carries the engine handle for its whole family, while classes
 * outside that family get a handle field of their own.
 */
#include "m3g_classes.h"

#include <vmkit/standin.h>

namespace {

// Classes named several times or given fields of their own have a constant; the rest appear once
// as literals below.
constexpr char kObject3D[] = "javax/microedition/m3g/Object3D";
constexpr char kImage2D[] = "javax/microedition/m3g/Image2D";
constexpr char kBackground[] = "javax/microedition/m3g/Background";
constexpr char kGraphics3D[] = "javax/microedition/m3g/Graphics3D";
constexpr char kLoader[] = "javax/microedition/m3g/Loader";
constexpr char kEngine[] = "javax/microedition/m3g/Engine";

}  // namespace

void M3gClasses_declare()
{
    // One int field. It is static, like the tables below, so the data remains valid after the
    // function returns.
    static const VmkitFieldSpec kHandle[] = {{"swerveHandle", "I", 0}};
    static const VmkitFieldSpec kGraphicsFields[] = {
        {"swerveHandle", "I", 0},
        {"boundTarget", "Ljava/lang/Object;", 0},
        {"isGraphics", "Z", 0},
        {"isImage2D", "Z", 0},
    };
    // The trailing 1 marks these fields as static, where the instance fields above have 0.
    static const VmkitFieldSpec kEngineStatics[] = {
        {"XOT", "[Ljavax/microedition/m3g/Object3D;", 1},
        {"XOTlength", "I", 1},
        {"tmpXOT", "[Ljavax/microedition/m3g/Object3D;", 1},
        {"cleanPeerTable", "Z", 1},
    };
    // Declarations last for the process; a second declaration is refused.
    vmkitDeclareClass(kObject3D, nullptr, kHandle, 1);
    // No fields of its own: an Image2D inherits swerveHandle, so the same lookup works for it as
    // for Object3D.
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
    // Runs in table order, and each superclass stands before its first subclass: Node before Mesh,
    // Mesh before SkinnedMesh. Keep that when adding a pair.
    for (const auto& pair : kDerived)
        vmkitDeclareClass(pair[0], pair[1], nullptr, 0);
    vmkitDeclareClass(kBackground, kObject3D, nullptr, 0);
    // The last argument is the number of field specs and must match the array's length, here 4.
    vmkitDeclareClass(kGraphics3D, nullptr, kGraphicsFields, 4);
    vmkitDeclareClass(kLoader, nullptr, kHandle, 1);
    vmkitDeclareClass("javax/microedition/m3g/RayIntersection", nullptr, kHandle, 1);
    vmkitDeclareClass("javax/microedition/m3g/Transform", nullptr, kHandle, 1);
    vmkitDeclareClass(kEngine, nullptr, kEngineStatics, 4);
}
