// The runtime model against a small stand-in of the wrapper: natives that
// record host events, event queues per wait id with the wrapper's wait
// protocol (block with {0, wait id, resumed} and answer the re-run with
// "ask again"), and an idle wait that plays the host's part from a script.
#include "kit_fixture.h"

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace kits::vmkit::testing {
namespace {

constexpr int32_t kProcessWait = 1;
constexpr int32_t kUiWait = 2;

// Shared by the natives, the host hooks and the tests. It is global because the natives are
// lambdas that capture nothing. The queues are indexed directly by wait id, 1 or 2, so slot 0
// stays unused and a higher id would need a larger array.
struct Wrapper {
    std::vector<int32_t> hostEvents;
    bool started = false;
    std::deque<std::vector<int32_t>> queues[3];
    std::deque<std::pair<int32_t, std::vector<int32_t>>> script;  // posted when the VM idles
    std::string hooks;
    std::vector<int32_t> uiWords;
    int32_t processInitArgument = -1;
    bool midletIsMidlet = false;
};
Wrapper g_wrapper;

void Post(int32_t wait, std::vector<int32_t> words)
{
    g_wrapper.queues[wait].push_back(std::move(words));
}

void RegisterWrapperNatives()
{
    const char* midlet = "javax/microedition/midlet/MIDlet";
    const char* handler = "com/moltra/micro/event/ProcessEventHandler";
    vmkitRegisterNative(midlet, "initialize", nullptr, [] { g_wrapper.hostEvents.push_back(10); });
    vmkitRegisterNative(midlet, "nativeNotifyAppResumed", nullptr, [] {
        vmkitPopInt();
        g_wrapper.hostEvents.push_back(g_wrapper.started ? 22 : 20);
        g_wrapper.started = true;
    });
    // The posted {11, 0} reaches a model that is already pausing. The full run expects a single
    // 'P' and a single 21, so this second request must not pause the midlet again.
    vmkitRegisterNative(midlet, "nativeNotifyAppSuspended", nullptr, [] {
        g_wrapper.hostEvents.push_back(21);
        Post(kProcessWait, {11, 0});  // the wrapper's own pause request after the report
    });
    vmkitRegisterNative(midlet, "nativeNotifyAppStopped", nullptr, [] { g_wrapper.hostEvents.push_back(23); });
    vmkitRegisterNative(handler, "suspendVm", nullptr, [] {
        g_wrapper.hostEvents.push_back(2);
        Post(kProcessWait, {12, 0});  // the host resumes while the VM is held here
    });
    vmkitRegisterNative(handler, "resumeVm", nullptr, [] { g_wrapper.hostEvents.push_back(3); });
    vmkitRegisterNative(handler, "exitApplication", nullptr, [] { vmkitExit(1); });
    vmkitRegisterNative("com/moltra/micro/event/ProcessEventThread", "initEventQueue", nullptr, [] {
        g_wrapper.processInitArgument = vmkitPopInt();
        vmkitReturnInt(kProcessWait);
    });
    vmkitRegisterNative("com/moltra/micro/event/UiEventThread", "initEventQueue", nullptr,
                        [] { vmkitReturnInt(kUiWait); });
    // One event can take three calls: the first finds the queue empty and blocks, the re-run after
    // the wake-up answers 0, and the next finds the words and answers 1. The words stay queued
    // here until getNextEvent takes them.
    vmkitRegisterNative("com/moltra/micro/event/AbstractEventThread", "waitNextEvent", nullptr, [] {
        int32_t wait = vmkitPopInt();
        auto* reentry = static_cast<int32_t*>(vmkitGetReentryData(nullptr));
        if (reentry && reentry[2]) {
            reentry[2] = 0;
            vmkitReturnInt(0);  // the wake-up: the Java loop asks again
            return;
        }
        if (!g_wrapper.queues[wait].empty()) {
            vmkitReturnInt(1);
            return;
        }
        // Twelve bytes hold three int32_t words. ResumeThoseWithEvents recognises the block by
        // this size and by word 0 being 0, and takes the queue index from word 1, so the layout
        // has to change in both places together.
        reentry = static_cast<int32_t*>(vmkitAllocReentryData(12));
        reentry[0] = 0;
        reentry[1] = wait;
        reentry[2] = 1;
        vmkitBlockThread();
        vmkitReturnInt(0);
    });
    vmkitRegisterNative("com/moltra/micro/event/AbstractEventThread", "getNextEvent", nullptr, [] {
        auto* buffer = reinterpret_cast<VmkitArrayHeader*>(vmkitPopObject());
        int32_t wait = vmkitPopInt();
        auto& queue = g_wrapper.queues[wait];
        if (queue.empty()) {
            vmkitReturnInt(0);
            return;
        }
        std::vector<int32_t> words = queue.front();
        queue.pop_front();
        EXPECT_LE(static_cast<int32_t>(words.size()), buffer->length);
        auto* data = reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(buffer) + VMKIT_ARRAY_DATA_OFFSET);
        for (size_t i = 0; i < words.size(); ++i)
            data[i] = words[i];
        vmkitReturnInt(static_cast<int32_t>(words.size()));
    });
}

// The size is tested before the words are read, so a thread blocked with other re-entry data, or
// with none, is passed over without touching its memory.
void ResumeThoseWithEvents(VmkitBlockedThread* blocked, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        auto* words = static_cast<int32_t*>(blocked[i].reentryData);
        if (blocked[i].reentrySize == 12 && words[0] == 0 && !g_wrapper.queues[words[1]].empty())
            vmkitResumeThread(blocked[i].thread);
    }
}

void InstallHost()
{
    Fake().onPartsInitializer = [] { g_wrapper.hostEvents.push_back(1); };
    Fake().onWait = [](VmkitBlockedThread* blocked, int32_t count, int64_t timeout) {
        // A timeout of -1 is a wait without end, the moment to play the host. One script entry is
        // posted per such wait, so the VM is idle again before the next arrives. Once the script
        // is used up, the throw turns a hang into a failure.
        if (timeout == -1) {
            if (g_wrapper.script.empty())
                throw std::runtime_error("the VM waits for an event that will never come");
            auto next = g_wrapper.script.front();
            g_wrapper.script.pop_front();
            Post(next.first, next.second);
        }
        ResumeThoseWithEvents(blocked, count);
    };
}

VmkitScenario Scenario(VmkitThreadBody main)
{
    VmkitScenario s{};
    s.midletMain = main;
    s.pauseApp = [](void*) { g_wrapper.hooks += 'P'; };
    s.resumeApp = [](void*) { g_wrapper.hooks += 'R'; };
    s.destroyApp = [](void*) { g_wrapper.hooks += 'D'; };
    s.uiEvent = [](void*, const int32_t* words, int32_t count) { g_wrapper.uiWords.assign(words, words + count); };
    return s;
}

// The started class is MIDlet itself, and the midlet's name is its argument. The name is given
// with dots and looked up with slashes: com.example.Absent is logged as com/example/Absent.
int32_t RunMidlet(const char* midletClass, const VmkitScenario& scenario)
{
    vmkitSetScenario(&scenario);
    vmkitSetHeapOption(VMKIT_HEAP_MAXIMUM, 512 * 1024);
    const char* argv[] = {midletClass};
    return ExitCodeOf([&] { vmkitStart("/app.jar", "javax.microedition.midlet.MIDlet", 1, argv); });
}

class KitModel : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        g_wrapper = Wrapper{};
        Fake().resources["/app.jar"] = MakeJar({"com/example/Game.class"});
        RegisterWrapperNatives();
        InstallHost();
    }
};

// Runs inside the VM as the midlet's main body. It looks the classes up without loading them, so
// the flag is set only when the model has already loaded the midlet with MIDlet as its superclass.
// The test reads the flag after the run.
int32_t CheckMidlet(void*)
{
    VmkitClass game = vmkitFindLoadedClass("com/example/Game");
    g_wrapper.midletIsMidlet = game &&
                               vmkitSuperClass(game) == vmkitFindLoadedClass("javax/microedition/midlet/MIDlet");
    return VMKIT_STEP_DONE;
}

TEST_F(KitModel, StartsPausesResumesAndDestroysTheMidletOnProcessEvents)
{
    g_wrapper.script = {
        {kUiWait, {0, 0, 5, 53}},  // a key event
        {kProcessWait, {11, 0}},   // the host pauses
        {kProcessWait, {13, 0}},   // the host destroys
    };
    EXPECT_EQ(RunMidlet("com.example.Game", Scenario(CheckMidlet)), 1);
    // 1 is the parts initializer, 10 initialize and 20 the first resume report. The pause gives
    // 21, then 2 from suspendVm, whose posted {12, 0} leads to 3 and 22. {13, 0} ends in 23, and
    // exitApplication supplies the exit code 1.
    EXPECT_EQ(g_wrapper.hostEvents, (std::vector<int32_t>{1, 10, 20, 21, 2, 3, 22, 23}));
    EXPECT_EQ(g_wrapper.hooks, "PRD");
    EXPECT_EQ(g_wrapper.uiWords, (std::vector<int32_t>{0, 0, 5, 53}));
    EXPECT_EQ(g_wrapper.processInitArgument, 2);
    EXPECT_TRUE(g_wrapper.midletIsMidlet);
    EXPECT_EQ(Fake().appReferenceChecks,
              (std::vector<std::pair<std::string, std::string>>{{"javax/microedition/midlet/MIDlet", "/app.jar"}}));
}

// The script is empty, so an endless idle wait would throw: the midlet's own notification has to
// bring the run to its exit without a host event. No 21 is expected, as this way out does not pass
// through a pause.
TEST_F(KitModel, AMidletThatDestroysItselfEndsTheRun)
{
    EXPECT_EQ(RunMidlet("com.example.Game", Scenario([](void*) -> int32_t { vmkitModelNotifyDestroyed(); })), 1);
    EXPECT_EQ(g_wrapper.hostEvents, (std::vector<int32_t>{1, 10, 20, 23}));
}

TEST_F(KitModel, MissingMidletClassOrModelNativeIsFatal)
{
    EXPECT_EQ(RunMidlet("com.example.Absent", Scenario(nullptr)), VMKIT_FATAL_EXIT_CODE);
    EXPECT_NE(Fake().log.find("MIDlet class not found: com/example/Absent"), std::string::npos);

    InstallFakeSlots();
    Fake().resources["/app.jar"] = MakeJar({"com/example/Game.class"});
    // Removes the natives that SetUp registered, so the run fails over a native the model needs
    // although the jar does hold the midlet class.
    vmkitClearNatives();
    EXPECT_EQ(RunMidlet("com.example.Game", Scenario(nullptr)), VMKIT_FATAL_EXIT_CODE);
    EXPECT_NE(Fake().log.find("The runtime model needs the native javax/microedition/midlet/MIDlet.initialize"),
              std::string::npos);
}

}  // namespace
}  // namespace kits::vmkit::testing
