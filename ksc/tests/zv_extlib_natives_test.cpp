// The extension natives as the VM finds them by name, and what one of them
// does when a MIDlet calls it in a run.
#include "zv_environment.h"

#include "trace_capture.h"
#include "vm_run_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(ZvExtLibFindNative, FindsEachRowByItsExactNames)
{
    // Each failing row with real names changes one thing: the letter case, a trailing space, a
    // class name cut by one letter, a class without that method. Empty and null names have to
    // answer null as well.
    const struct {
        const char* className;
        const char* method;
        bool found;
    } cases[] = {
        {"fi/hybrid/m2g/SVGPathImpl", "getNumberOfSegments", true},
        {"fi/hybrid/commons/HGContext", "getVersion", true},
        {"fi/hybrid/m2g/SVGSVGElementImpl", "setCurrentTime", true},
        {"fi/hybrid/commons/platforms/NativeProxyNativeFinalizer", "registerFinalizer", true},
        {"fi/hybrid/m2g/SVGPathImpl", "getnumberofsegments", false},
        {"fi/hybrid/m2g/SVGPathImpl", "getNumberOfSegments ", false},
        {"fi/hybrid/m2g/SVGPathImp", "getNumberOfSegments", false},
        {"fi/hybrid/m2g/SVGRectImpl", "getNumberOfSegments", false},
        {"", "", false},
        {nullptr, "create", false},
        {"fi/hybrid/m2g/Library", nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZvExtLibFindNative(c.className, c.method) != nullptr, c.found)
            << (c.className ? c.className : "null") << "." << (c.method ? c.method : "null");
    }
    // Methods of one name in several classes are natives of their own.
    std::set<void*> creates;
    for (const char* className :
         {"fi/hybrid/commons/HGContext", "fi/hybrid/commons/surface/Surface", "fi/hybrid/m2g/Library",
          "fi/hybrid/m2g/SVGImageImpl", "fi/hybrid/m2g/SVGPathImpl"})
        creates.insert(ZvExtLibFindNative(className, "create"));
    // A set drops equal addresses, so two classes sharing one create would leave four. A single
    // null would count as an element, hence the second check.
    EXPECT_EQ(creates.size(), 5u);
    EXPECT_EQ(creates.count(nullptr), 0u);
}

// Only the addresses of these two are compared; nothing here calls them.
void Handed() {}
void AlsoHanded() {}

TEST(ZvExtLibSetNatives, HandedRowsReplaceTheirStandInsUntilTakenBack)
{
    void* standIn = ZvExtLibFindNative("fi/hybrid/m2g/SVGRectImpl", "getX");
    void* other = ZvExtLibFindNative("fi/hybrid/m2g/SVGRectImpl", "getY");
    const ZvExtLibNativeRow rows[] = {
        {"fi/hybrid/m2g/SVGRectImpl", "getX", Handed},
        {"fi/hybrid/m2g/SVGRectImpl", "getZ", AlsoHanded},    // no such row
        {"fi/hybrid/m2g/SVGRectImpl", "getHeight", nullptr},  // nothing handed
        {nullptr, "getX", AlsoHanded},
    };
    // The result counts the rows taken: only the first names a known native and also brings a
    // function.
    EXPECT_EQ(ZvExtLibSetNatives(rows, 4), 1);
    EXPECT_EQ(ZvExtLibFindNative("fi/hybrid/m2g/SVGRectImpl", "getX"), reinterpret_cast<void*>(&Handed));
    EXPECT_EQ(ZvExtLibFindNative("fi/hybrid/m2g/SVGRectImpl", "getY"), other);
    EXPECT_NE(ZvExtLibFindNative("fi/hybrid/m2g/SVGRectImpl", "getHeight"), nullptr);
    EXPECT_EQ(ZvExtLibFindNative("fi/hybrid/m2g/SVGRectImpl", "getZ"), nullptr);
    // A new hand-over replaces the whole set; null gives the stand-ins back.
    const ZvExtLibNativeRow again[] = {{"fi/hybrid/m2g/SVGRectImpl", "getY", AlsoHanded}};
    EXPECT_EQ(ZvExtLibSetNatives(again, 1), 1);
    EXPECT_EQ(ZvExtLibFindNative("fi/hybrid/m2g/SVGRectImpl", "getX"), standIn);
    // The handed set lives on between calls, so the test takes it back before it ends.
    EXPECT_EQ(ZvExtLibSetNatives(nullptr, 0), 0);
    EXPECT_EQ(ZvExtLibFindNative("fi/hybrid/m2g/SVGRectImpl", "getY"), other);
}

class ZvExtLibNative : public vm_test::VmRun {};

// The MIDlet's main: looks up the class and method named by the two strings in its context and
// calls the result with no arguments. A native that ends the run never gets to the exit with 0
// below.
int32_t CallNative(void* context)
{
    const auto* names = static_cast<const char* const*>(context);
    auto native = reinterpret_cast<void (*)()>(ZvExtLibFindNative(names[0], names[1]));
    native();
    // Only a native that does nothing comes back here.
    vmkitExit(0);
}

TEST_F(ZvExtLibNative, WithoutTheEngineANativeEndsTheRunNamingItself)
{
    const char* names[] = {"fi/hybrid/m2g/SVGPathImpl", "getNumberOfSegments"};
    VmkitScenario scenario = {};
    scenario.context = names;
    scenario.midletMain = CallNative;
    utils_test::TraceCapture trace;
    EXPECT_EQ(Run(scenario), VMKIT_FATAL_EXIT_CODE);
    EXPECT_EQ(trace.Count(u"FATAL ERROR: fi/hybrid/m2g/SVGPathImpl.getNumberOfSegments"), 1);

    // The finalizer registration is a native that does nothing.
    names[0] = "fi/hybrid/commons/platforms/NativeProxyNativeFinalizer";
    // The scenario keeps the address of names, so changing the array is enough for the second run.
    names[1] = "registerFinalizer";
    EXPECT_EQ(Run(scenario), 0);
}

}  // namespace
