// The M3G natives through the kit stand-in: the peer classes declared as
// the Java library declares them (the library itself is not here), the
// handle-field table reset and filled through Engine's native as the Java
// side fills it at class initialisation, and calls of natives by class and
// method with their arguments.
#pragma once

#include "m3g_glue.h"
#include "services_kit_fixture.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace m3g_test {

constexpr char kEngine[] = "javax/microedition/m3g/Engine";
constexpr char kObject3D[] = "javax/microedition/m3g/Object3D";
constexpr char kImage2D[] = "javax/microedition/m3g/Image2D";
constexpr char kBackground[] = "javax/microedition/m3g/Background";
constexpr char kGraphics3D[] = "javax/microedition/m3g/Graphics3D";
constexpr char kLoader[] = "javax/microedition/m3g/Loader";
constexpr char kGraphics[] = "javax/microedition/lcdui/Graphics";

// One parameter slot of a call.
struct Arg {
    Arg(int32_t value) : slot(static_cast<uintptr_t>(static_cast<uint32_t>(value))) {}
    Arg(uint32_t value) : slot(value) {}
    Arg(float value) : slot(static_cast<uint32_t>(SWV_FloatBits(value))) {}
    Arg(VmkitObject object) : slot(reinterpret_cast<uintptr_t>(object)) {}
    uintptr_t slot;
};

// One call of a table: class, method, this (null for a static native),
// arguments, and the exception expected ("" for none).
struct Row {
    const char* klass;
    const char* method;
    VmkitObject self;
    std::vector<Arg> args;
    const char* exception;
};

// Declares the peer classes (once per process; later calls do nothing).
void DeclarePeerClasses();

class M3gNatives : public ServicesKit {
protected:
    void SetUp() override;

    // Calls the native with `self` as this (null for a static one).
    static VmkitCallResult Call(const char* className, const char* method, VmkitObject self,
                                std::initializer_list<Arg> args = {});
    // The int answer of a call that returned; fails the test otherwise.
    static int32_t Int(const char* className, const char* method, VmkitObject self,
                       std::initializer_list<Arg> args = {});
    // The class of the exception a call threw ("" when it returned).
    static std::string Threw(const VmkitCallResult& result);
    // The message of the exception a call threw.
    static std::string Message(const VmkitCallResult& result);

    // A peer of the class holding the handle in swerveHandle.
    static VmkitObject Peer(const char* className, M3gHandle handle);
    static M3gHandle HandleOf(VmkitObject peer);
    static VmkitObject ByteArray(const void* bytes, int32_t length);
    static VmkitObject IntArray(const int32_t* words, int32_t length);
    // Runs each row and checks the exception it throws.
    static void RunTable(const std::vector<Row>& rows);
    // A peer of the class made by its static create native.
    static VmkitObject New(const char* klass, std::initializer_list<Arg> args = {});
};

}  // namespace m3g_test
