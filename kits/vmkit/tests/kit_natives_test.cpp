/*
 * Exercises calls from the VM into registered natives: finding the function, passing arguments,
 * handing back a result or an exception, and cleaning up the native's frame. A test registers a
 * function under a class, a method name and an optional signature, describes a call in a VmkitCall
 * and runs it with vmkitInvoke. The natives take no C++ arguments, so they fetch theirs from the
 * VM and leave what they observed in the global g_seen, which the test reads after the call.
 */
#include "kit_fixture.h"

#include <string>
#include <vector>

namespace kits::vmkit::testing {
namespace {

using KitNatives = StandaloneKit;

// Nothing resets this between tests, so a test may rely only on the fields that its own native has
// just written. The object pointers are plain copies and do not keep their objects alive.
struct Seen {
    std::vector<std::string> pops;
    int32_t paramA = 0;
    VmkitObject paramThis = nullptr;
    VmkitObject paramC = nullptr;
    VmkitObject* handles = nullptr;
    std::string callerClass;
    std::vector<std::string> callerMethods;
};
Seen g_seen;

// Native (int a, long b, Object c) of an instance: pops last first, then this.
void PopEverything()
{
    g_seen.paramA = vmkitParamInt(1);
    g_seen.paramThis = vmkitParamObject(0);
    // Parameter indices count slots, with this at 0: a is 1, the long b takes 2 and 3, and c is
    // therefore 4. The parameters are read here before the pops, so the two ways of access can be
    // compared.
    g_seen.paramC = vmkitParamObject(4);  // a, b (two slots), c
    VmkitObject c = vmkitPopObject();
    int64_t b = vmkitPopLong();
    int32_t a = vmkitPopInt();
    VmkitObject self = vmkitPopObject();
    g_seen.pops = {c == g_seen.paramC ? "c" : "?", std::to_string(b), std::to_string(a),
                   self == g_seen.paramThis ? "this" : "?"};
    vmkitReturnLong(b + a);
}

void ReturnsInt()
{
    vmkitReturnInt(-7);
}

void ReturnsString()
{
    vmkitReturnObject(vmkitNewStringUtf8("r"));
}

void Throws()
{
    vmkitThrowNew("java/lang/IllegalArgumentException", "bad");
}

void TakesHandles()
{
    g_seen.handles = vmkitStartHandles(3);
    g_seen.handles[0] = vmkitNewRawByteArray(4);
    // Slot 0 is in use by now, so the result is 1 only if the other two came cleared. Handles are
    // roots, and a stale value in an unused slot would be followed by the collector.
    vmkitReturnInt(g_seen.handles[1] == nullptr && g_seen.handles[2] == nullptr);
}

void NamesCallers()
{
    int32_t length = 0;
    const char* cls = vmkitGetCallerClassName(&length);
    g_seen.callerClass = cls ? std::string(cls, static_cast<size_t>(length)) : "(none)";
    // The names are appended below and g_seen outlives the call, so without this the second use
    // would still hold the first one's names.
    g_seen.callerMethods.clear();
    // Frame 0 is the running native. The walk ends at the first frame that gives no name, whether
    // the stack has ended or that frame belongs to another class, so MIDlet frames further out are
    // not reached.
    for (int32_t frame = 0;; ++frame) {
        const char* name = vmkitGetCallerMethodName(frame, "javax/microedition/midlet/MIDlet", &length);
        if (!name)
            break;
        g_seen.callerMethods.emplace_back(name, static_cast<size_t>(length));
    }
}

TEST_F(KitNatives, ParametersArePoppedLastFirstThenThis)
{
    ASSERT_EQ(vmkitRegisterNative("com/example/P", "m", "(IJLjava/lang/Object;)J", PopEverything), 0);
    VmkitObject self = vmkitNewObject(vmkitFindLoadedClass("java/lang/Object"));
    VmkitObject c = vmkitNewStringUtf8("c");
    uintptr_t slots[4] = {5, 0, 0, Ref(c)};
    // Fills slots 1 and 2 with the long. The value has bits in both 32-bit halves, so a lost or
    // swapped half would change the popped 4294967298. The receiver is passed apart from the
    // slots, which is why the count is 4 although the native sees five.
    vmkitSlotsLong(slots + 1, 0x100000002LL);
    VmkitCall call{"com/example/P", "m", "(IJLjava/lang/Object;)J", self, slots, 4};
    VmkitCallResult r{};
    ASSERT_EQ(vmkitInvoke(&call, &r), VMKIT_CALL_RETURNED);
    EXPECT_EQ(g_seen.pops, (std::vector<std::string>{"c", "4294967298", "5", "this"}));
    EXPECT_EQ(g_seen.paramA, 5);
    EXPECT_EQ(g_seen.paramThis, self);
    EXPECT_EQ(r.kind, 'J');
    EXPECT_EQ(r.longValue, 0x100000007LL);
}

TEST_F(KitNatives, ReturnsExceptionsAndMissingNatives)
{
    vmkitRegisterNative("com/example/R", "i", nullptr, ReturnsInt);
    vmkitRegisterNative("com/example/R", "s", nullptr, ReturnsString);
    vmkitRegisterNative("com/example/R", "t", nullptr, Throws);
    VmkitCallResult r{};

    VmkitCall i = CallOf("com/example/R", "i");
    ASSERT_EQ(vmkitInvoke(&i, &r), VMKIT_CALL_RETURNED);
    EXPECT_EQ(r.kind, 'I');
    EXPECT_EQ(r.intValue, -7);

    VmkitCall s = CallOf("com/example/R", "s");
    ASSERT_EQ(vmkitInvoke(&s, &r), VMKIT_CALL_RETURNED);
    EXPECT_EQ(r.kind, 'L');
    char text[4];
    vmkitStringToUtf8(r.objectValue, text, sizeof text);
    EXPECT_STREQ(text, "r");

    VmkitCall t = CallOf("com/example/R", "t");
    ASSERT_EQ(vmkitInvoke(&t, &r), VMKIT_CALL_THREW);
    EXPECT_STREQ(vmkitClassName(r.exception->klass), "java/lang/IllegalArgumentException");
    EXPECT_EQ(vmkitPendingException(), nullptr);  // handed to the caller

    // Unknown natives go to the wrapper's lookup, and without an answer
    // there they throw UnsatisfiedLinkError.
    Fake().lookupTable["com/example/R.viaLookup"] = ReturnsInt;
    VmkitCall viaLookup = CallOf("com/example/R", "viaLookup");
    ASSERT_EQ(vmkitInvoke(&viaLookup, &r), VMKIT_CALL_RETURNED);
    EXPECT_EQ(r.intValue, -7);
    VmkitCall missing = CallOf("com/example/R", "missing");
    ASSERT_EQ(vmkitInvoke(&missing, &r), VMKIT_CALL_NO_NATIVE);
    EXPECT_STREQ(vmkitClassName(r.exception->klass), "java/lang/UnsatisfiedLinkError");
    // The calls to i, s and t are absent from this list: a registered native is found without
    // asking the wrapper.
    EXPECT_EQ(Fake().lookups, (std::vector<std::string>{"com/example/R.viaLookup", "com/example/R.missing"}));
}

TEST_F(KitNatives, ExactSignaturesWinAndSuperclassNativesAreInherited)
{
    vmkitRegisterNative("com/moltra/micro/event/AbstractEventThread", "getNextEvent", nullptr, ReturnsInt);
    vmkitRegisterNative("com/example/O", "f", "(I)V", Throws);
    // Registered after the exact entry and without a signature, this one serves the signatures
    // that have no entry of their own. (I)V must still reach Throws, while (J)V falls back to
    // ReturnsInt.
    vmkitRegisterNative("com/example/O", "f", nullptr, ReturnsInt);
    VmkitCallResult r{};
    VmkitCall inherited = CallOf("com/moltra/micro/event/ProcessEventThread", "getNextEvent");
    EXPECT_EQ(vmkitInvoke(&inherited, &r), VMKIT_CALL_RETURNED);
    VmkitCall exact{"com/example/O", "f", "(I)V", nullptr, nullptr, 0};
    EXPECT_EQ(vmkitInvoke(&exact, &r), VMKIT_CALL_THREW);
    VmkitCall other{"com/example/O", "f", "(J)V", nullptr, nullptr, 0};
    EXPECT_EQ(vmkitInvoke(&other, &r), VMKIT_CALL_RETURNED);
    EXPECT_EQ(vmkitRegisterNative(nullptr, "f", nullptr, ReturnsInt), -1);

    // A second registration of the same native replaces the first; names
    // that only join into the same text stay apart.
    vmkitRegisterNative("com/example/O", "f", "(I)V", ReturnsInt);
    EXPECT_EQ(vmkitInvoke(&exact, &r), VMKIT_CALL_RETURNED);
    vmkitRegisterNative("com/example/Og", "h", nullptr, Throws);
    // Class and method join into com/example/Ogh both here and in the registration above, so a
    // lookup keyed on the bare joined text would wrongly find Throws.
    VmkitCall joined = CallOf("com/example/O", "gh");
    EXPECT_EQ(vmkitInvoke(&joined, &r), VMKIT_CALL_NO_NATIVE);
}

TEST_F(KitNatives, HandlesAreClearedRootsThatEndWithTheNative)
{
    vmkitRegisterNative("com/example/H", "h", nullptr, TakesHandles);
    VmkitCall h = CallOf("com/example/H", "h");
    VmkitCallResult r{};
    ASSERT_EQ(vmkitInvoke(&h, &r), VMKIT_CALL_RETURNED);
    EXPECT_EQ(r.intValue, 1);
    VmkitObject held = g_seen.handles[0];
    vmkitFullGc();
    EXPECT_FALSE(vmkitIsLiveObject(held));  // the frame ended, so did the handle
}

TEST_F(KitNatives, CallerNamesComeFromTheThreadsFrames)
{
    vmkitRegisterNative("com/moltra/util/Secure", "checkPackage", nullptr, NamesCallers);
    vmkitPushFrame("javax/microedition/midlet/MIDlet", "startAppWrap");
    vmkitPushFrame("javax/microedition/midlet/MIDlet", "callSecure");
    VmkitCall call = CallOf("com/moltra/util/Secure", "checkPackage");
    vmkitInvoke(&call, nullptr);
    EXPECT_EQ(g_seen.callerClass, "javax/microedition/midlet/MIDlet");
    // Frame 0 is the native itself, which is not a MIDlet method.
    EXPECT_TRUE(g_seen.callerMethods.empty());
    vmkitPopFrame();
    vmkitPopFrame();

    vmkitRegisterNative("javax/microedition/midlet/MIDlet", "which", nullptr, NamesCallers);
    vmkitPushFrame("javax/microedition/midlet/MIDlet", "destroyAppWrap");
    VmkitCall which = CallOf("javax/microedition/midlet/MIDlet", "which");
    vmkitInvoke(&which, nullptr);
    // This time frame 0 is itself a MIDlet method, so the walk goes on to the pushed frame and
    // stops when the frames run out.
    EXPECT_EQ(g_seen.callerMethods, (std::vector<std::string>{"which", "destroyAppWrap"}));
    vmkitPopFrame();

    // The pushed frames are gone, so the native has no caller and the class name comes back null.
    vmkitInvoke(&call, nullptr);
    EXPECT_EQ(g_seen.callerClass, "(none)");
}

TEST_F(KitNatives, OperandStackUnderflowEndsTheRun)
{
    vmkitRegisterNative("com/example/U", "u", nullptr, [] { vmkitPopInt(); });
    VmkitCall u = CallOf("com/example/U", "u");
    EXPECT_EQ(ExitCodeOf([&] { vmkitInvoke(&u, nullptr); }), VMKIT_FATAL_EXIT_CODE);
    EXPECT_NE(Fake().log.find("FATAL ERROR: vmkitPopInt: operand stack underflow"), std::string::npos);
}

}  // namespace
}  // namespace kits::vmkit::testing
