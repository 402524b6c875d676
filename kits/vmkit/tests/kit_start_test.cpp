/*
 * Runs the VM from vmkitStart to its end and checks what surrounds the Java code: reading the
 * class path, checking its classes, validating the porting slots, taking over the settings and
 * leaving no state behind. RunWith starts a run whose main body is a C++ function, and the fake
 * wrapper records the calls and log text that the tests compare. A run that ends normally returns
 * its code from vmkitStart, while a fatal error or vmkitExit leaves through the exit slot, so
 * those runs are wrapped in ExitCodeOf.
 */
#include "kit_fixture.h"

#include <string>
#include <vector>

namespace kits::vmkit::testing {
namespace {

using KitStart = KitTest;
using Checks = std::vector<std::pair<std::string, std::string>>;

// Sets the scenario and the heap limit anew for each run, because a run uses up the settings made
// before it. The scenario is a local handed over by pointer, so it must not be used after this
// function has returned.
int32_t RunWith(const char* classPath, VmkitThreadBody body)
{
    VmkitScenario scenario{};
    scenario.midletMain = body;
    vmkitSetScenario(&scenario);
    vmkitSetHeapOption(VMKIT_HEAP_MAXIMUM, 512 * 1024);
    return vmkitStart(classPath, "com.example.Main", 0, nullptr);
}

int32_t Done(void*)
{
    return VMKIT_STEP_DONE;
}

TEST_F(KitStart, EveryClassEntryOfTheClassPathIsCheckedWithItsJar)
{
    Fake().resources["/ext0.jar"] = MakeJar({"javax/microedition/Foo.class"});
    Fake().resources["/app.jar"] = MakeJar(
        {"com/example/Game.class", "res/icon.png", "META-INF/MANIFEST.MF", "com/example/Util.class"});
    EXPECT_EQ(RunWith("/ext0.jar;/missing.jar;/app.jar",
                      [](void*) {
                          VmkitClass util = vmkitLoadClass("com/example/Util");
                          EXPECT_STREQ(vmkitClassSource(util), "/app.jar");
                          EXPECT_EQ(vmkitFindLoadedClass("com/example/Game"), nullptr);  // not used yet
                          // An application class resolving a class: the wrapper checks it.
                          vmkitResolveClassFrom(util, "javax/microedition/Foo");
                          // The cast makes the lambda's deduced return type int32_t, which its
                          // conversion to VmkitThreadBody requires.
                          return static_cast<int32_t>(VMKIT_STEP_DONE);
                      }),
              0);
    // The order is that of the class path and then of the entries within a jar. The icon and the
    // manifest are skipped, and the missing jar is logged without ending the run. Game is listed
    // although it was never loaded, so the check does not depend on a class being used.
    EXPECT_EQ(Fake().systemPackageChecks, (Checks{{"javax/microedition/Foo", "/ext0.jar"},
                                                  {"com/example/Game", "/app.jar"},
                                                  {"com/example/Util", "/app.jar"}}));
    // The jar named is that of the referring class Util, not /ext0.jar, where Foo itself lies.
    EXPECT_EQ(Fake().appReferenceChecks, (Checks{{"javax/microedition/Foo", "/app.jar"}}));
    EXPECT_NE(Fake().log.find("class path entry /missing.jar not found"), std::string::npos);
    EXPECT_EQ(Fake().partsInitialized, 1);
    EXPECT_EQ(Fake().timingQueries, 1);
}

TEST_F(KitStart, ARefusedClassEndsTheRunBeforeAnyJavaCode)
{
    Fake().resources["/app.jar"] = MakeJar({"javax/microedition/lcdui/Foo.class"});
    EXPECT_EQ(ExitCodeOf([] { RunWith("/app.jar", Done); }), VMKIT_FATAL_EXIT_CODE);
    EXPECT_NE(Fake().log.find("Cannot load system package from Jar"), std::string::npos);
    // Zero shows that the class path is checked before the parts initializer runs.
    EXPECT_EQ(Fake().partsInitialized, 0);
}

TEST_F(KitStart, BrokenJarsAreReportedAndEndTheRun)
{
    std::vector<uint8_t> good = MakeJar({"a/B.class"});
    std::vector<uint8_t> shortDirectory = good;
    // A ZIP end record without a comment is 22 bytes long and keeps the directory size at offset
    // 12. Setting the low byte to 0xFF claims at least 255 bytes, more than this one-entry jar
    // has.
    shortDirectory[shortDirectory.size() - 22 + 12] = 0xFF;  // directory size past the end record
    std::vector<uint8_t> longName = good;
    // Offset 28 of a central directory header is the low byte of the name length, so this index
    // relies on the jar from MakeJar beginning with that header. 0xF0 claims at least 240 bytes
    // for the name.
    longName[28] = 0xF0;  // the entry's name runs past the directory
    std::vector<uint8_t> noEnd(good.begin(), good.end() - 22);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"too short", {1, 2, 3}},
        {"no end record", noEnd},
        {"directory outside", shortDirectory},
        {"name too long", longName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallFakeSlots();
        Fake().resources["/app.jar"] = c.bytes;
        EXPECT_EQ(ExitCodeOf([] { RunWith("/app.jar", Done); }), VMKIT_FATAL_EXIT_CODE);
        EXPECT_NE(Fake().log.find("Bad JAR file on the class path: /app.jar"), std::string::npos);
        EXPECT_TRUE(Fake().systemPackageChecks.empty());
    }
}

TEST_F(KitStart, AnUnsetPortingSlotIsRefusedBeforeTheRun)
{
    VmkitPortingSlots slots = *vmkitGetPortingSlots();
    slots.isSliceExpired = nullptr;
    vmkitSetPortingSlots(&slots);
    EXPECT_EQ(ExitCodeOf([] { RunWith("", Done); }), VMKIT_FATAL_EXIT_CODE);
    EXPECT_NE(Fake().log.find("Porting slot isSliceExpired is not set"), std::string::npos);
    // A standalone heap needs the same complete set of slots, so it is refused as well.
    EXPECT_EQ(ExitCodeOf([] { vmkitBeginStandalone(); }), VMKIT_FATAL_EXIT_CODE);
}

TEST_F(KitStart, KitOptionsAreConsumedOneEntryAtATime)
{
    struct Case {
        const char* option;
        int32_t consumed;
    } cases[] = {
        {"=CompilationAbstinenceTicks0", 1}, {"=TimeSliceMillis20", 1}, {"=CompilationAbstinenceTicks", 0},
        {"=TimeSliceMillis2x", 0},           {"-heapsize", 0},
    };
    for (const Case& c : cases) {
        const char* argv[] = {c.option, "next"};
        EXPECT_EQ(vmkitParseArgument(2, argv), c.consumed) << c.option;
    }
    EXPECT_EQ(vmkitSetJitLogSize(16), 1);
    EXPECT_EQ(vmkitSetJitMaxMethods(8000), 1);
    EXPECT_EQ(vmkitSetHeapOption(VMKIT_HEAP_INITIAL, 128 * 1024), 1);
    EXPECT_EQ(vmkitSetHeapOption(1, 128 * 1024), 0);
    EXPECT_EQ(vmkitSetHeapOption(VMKIT_HEAP_MAXIMUM, 16), 0);
    VmkitSettings s{};
    vmkitGetSettings(&s);
    EXPECT_EQ(s.timeSliceMillis, 20);
    EXPECT_EQ(s.compilationAbstinenceTicks, 0);
    EXPECT_EQ(s.jitLogSize, 16);
    EXPECT_EQ(s.jitMaxMethods, 8000);
    EXPECT_EQ(s.initialHeap, 128 * 1024);

    // A run takes them; the next run's configuration starts afresh.
    RunWith("", Done);
    // Reading after a new setter shows the configuration of the next run: the log size is the new
    // 4, while the slice of 20 and the initial heap of 131072 have given way to the defaults 30
    // and 0.
    vmkitSetJitLogSize(4);
    vmkitGetSettings(&s);
    EXPECT_EQ(s.timeSliceMillis, 30);
    EXPECT_EQ(s.initialHeap, 0);
    EXPECT_EQ(s.jitLogSize, 4);
}

TEST_F(KitStart, ARunStartsCleanAfterOneThatEndedThroughTheExitSlot)
{
    Fake().resources["/app.jar"] = MakeJar({"com/example/Game.class"});
    vmkitRegisterNative("com/example/E", "exit", nullptr, [] { vmkitExit(5); });
    EXPECT_EQ(ExitCodeOf([] {
                  RunWith("/app.jar", [](void*) {
                      vmkitLoadClass("com/example/Game");
                      vmkitSpawnThread("other", Done, nullptr, VMKIT_THREAD_USER);
                      // The exit below then leaves a loaded class, an unfinished thread and
                      // disabled switching behind, and the next run must inherit none of them.
                      vmkitDisableThreadSwitch();
                      VmkitCall call = CallOf("com/example/E", "exit");
                      vmkitInvoke(&call, nullptr);
                      return static_cast<int32_t>(VMKIT_STEP_DONE);
                  });
              }),
              5);
    // These are static because the body has to convert to a plain function pointer and so cannot
    // capture. threadsAtStart holds the number of thread switches, not of threads.
    static int32_t threadsAtStart;
    static VmkitClass gameAtStart;
    EXPECT_EQ(RunWith("/app.jar",
                      [](void*) {
                          gameAtStart = vmkitFindLoadedClass("com/example/Game");
                          threadsAtStart = vmkitThreadSwitchCount();
                          return static_cast<int32_t>(VMKIT_STEP_DONE);
                      }),
              0);
    EXPECT_EQ(gameAtStart, nullptr);
    EXPECT_EQ(threadsAtStart, 0);
}

// The wrapper's temporary roots lie in the run's memory, which it takes back
// once the run has ended: a standalone heap after the run, however it ended,
// must not scan them.
TEST_F(KitStart, ARunForgetsItsTemporaryRootsWhenItEnds)
{
    Fake().resources["/app.jar"] = MakeJar({"com/example/Game.class"});
    vmkitRegisterNative("com/example/E", "exit", nullptr, [] { vmkitExit(5); });
    const struct {
        const char* end;
        int32_t (*run)();
        int32_t code;
    } kEnds[] = {
        {"every thread ended", [] { return RunWith("/app.jar", Done); }, 0},
        {"the exit slot",
         [] {
             return ExitCodeOf([] {
                 RunWith("/app.jar", [](void*) {
                     VmkitCall call = CallOf("com/example/E", "exit");
                     vmkitInvoke(&call, nullptr);
                     return static_cast<int32_t>(VMKIT_STEP_DONE);
                 });
             });
         },
         5},
    };
    for (const auto& end : kEnds) {
        VmkitObject runSlots[1] = {};
        VmkitRootBlock left{nullptr, 1, 1, runSlots};
        vmkitSetTemporaryRoots(&left);
        EXPECT_EQ(end.run(), end.code) << end.end;
        ASSERT_EQ(vmkitBeginStandalone(), 0);
        // The block the run left now names an object of the new heap that
        // nothing else holds.
        runSlots[0] = vmkitNewRawByteArray(16);
        vmkitFullGc();
        EXPECT_FALSE(vmkitIsLiveObject(runSlots[0])) << end.end;
        vmkitEndStandalone();
    }
}

}  // namespace
}  // namespace kits::vmkit::testing
