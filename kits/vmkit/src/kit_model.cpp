// The Java runtime model: what the class library's MIDlet runtime does on
// top of the system's natives. The main thread reports the display ready,
// starts the process and UI event threads, loads the MIDlet class and
// reports the first resume (the application start); a scenario's body then
// runs as the MIDlet's thread. The process event thread pauses, resumes and
// destroys the application on process events.
#include "kit_state.h"

#include <cstdio>
#include <cstring>

namespace kits::vmkit {

namespace {

constexpr const char* kMidletRunner = "javax/microedition/midlet/MIDlet";
constexpr const char* kProcessHandler = "com/moltra/micro/event/ProcessEventHandler";

// Process events and the system sub-code that resumes a paused application.
enum : int32_t { kPause = 11, kResume = 12, kDestroy = 13, kSystem = 100 };

ModelState& Model()
{
    return State().model;
}

void Root(int32_t index, VmkitObject object)
{
    Model().rootSlots[index] = object;
}

// Calls a native the model relies on; without it the model cannot go on.
int32_t Call(const char* className, const char* method, VmkitObject self, const uintptr_t* slots, int32_t count,
             VmkitCallResult* result)
{
    VmkitCall call{className, method, nullptr, self, slots, count};
    VmkitCallResult local{};
    VmkitCallResult* out = result ? result : &local;
    int32_t status = vmkitInvoke(&call, out);
    if (status == VMKIT_CALL_NO_NATIVE) {
        State().textScratch = std::string("The runtime model needs the native ") + className + "." + method;
        vmkitFatal(State().textScratch.c_str());
    }
    if (status == VMKIT_CALL_THREW) {
        // As the runtime prints an uncaught exception's trace.
        VmkitClass k = vmkitObjectClass(out->exception);
        KitState& s = State();
        s.textScratch = std::string("Uncaught exception ") + (k ? k->name : "?") + " in " + className + "." +
                        method + "\n";
        s.slots.setStackTraceMode(1);
        s.slots.writeError(s.textScratch.c_str());
        s.slots.setStackTraceMode(0);
    }
    return status;
}

void CallMidlet(const char* method, int32_t flagCount)
{
    uintptr_t flags[2] = {0, 0};
    Call(kMidletRunner, method, Model().midlet, flags, flagCount, nullptr);
}

void ResumeApplication()
{
    ModelState& m = Model();
    const VmkitScenario& sc = State().scenario;
    if (State().haveScenario && sc.resumeApp)
        sc.resumeApp(sc.context);
    CallMidlet("nativeNotifyAppResumed", 1);
    m.app = ModelState::App::Active;
}

[[noreturn]] void ExitApplication()
{
    Call(kProcessHandler, "exitApplication", nullptr, nullptr, 0, nullptr);
    // exitApplication ends the run with exit code 1; this is its stand-in
    // should the native come back.
    vmkitExit(1);
}

void HandleProcessEvent(int32_t code, int32_t parameter)
{
    ModelState& m = Model();
    const VmkitScenario& sc = State().scenario;
    bool haveScenario = State().haveScenario;
    switch (code) {
    case kPause:
        // A pause that the application's own report echoes back finds the
        // application paused already and is dropped.
        if (m.app != ModelState::App::Active)
            return;
        if (haveScenario && sc.pauseApp)
            sc.pauseApp(sc.context);
        m.app = ModelState::App::Paused;
        CallMidlet("nativeNotifyAppSuspended", 2);
        // Suspension holds this thread inside the wrapper until the host
        // resumes (or terminates) the VM.
        Call(kProcessHandler, "suspendVm", nullptr, nullptr, 0, nullptr);
        Call(kProcessHandler, "resumeVm", nullptr, nullptr, 0, nullptr);
        return;
    case kResume:
        if (m.app == ModelState::App::Paused)
            ResumeApplication();
        return;
    case kDestroy:
        if (haveScenario && sc.destroyApp)
            sc.destroyApp(sc.context);
        CallMidlet("nativeNotifyAppStopped", 1);
        ExitApplication();
    case kSystem:
        if (haveScenario && sc.systemEvent)
            sc.systemEvent(sc.context, parameter);
        if (parameter == kSystem && m.app == ModelState::App::Paused)
            ResumeApplication();
        return;
    default: vmkitLogPrintf("vmkit: process event %d ignored\n", static_cast<int>(code)); return;
    }
}

void HandleUiEvent(const int32_t* words, int32_t count)
{
    const VmkitScenario& sc = State().scenario;
    if (State().haveScenario && sc.uiEvent)
        sc.uiEvent(sc.context, words, count);
}

// The Java loop of an event thread: create the queue, then wait and take
// events one after another. A wait that blocks ends the step; after the
// re-run the loop asks again.
int32_t EventThreadStep(ModelState::EventThread& e)
{
    VmkitCallResult r{};
    if (e.step == 0) {
        uintptr_t arg = static_cast<uintptr_t>(e.initArgument);
        if (Call(e.className, "initEventQueue", e.self, &arg, 1, &r) != VMKIT_CALL_RETURNED)
            return VMKIT_STEP_DONE;
        e.waitId = r.intValue;
        e.step = 1;
        return VMKIT_STEP_AGAIN;
    }
    uintptr_t waitArg = static_cast<uintptr_t>(e.waitId);
    int32_t status = Call(e.className, "waitNextEvent", e.self, &waitArg, 1, &r);
    if (status == VMKIT_CALL_BLOCKED)
        return VMKIT_STEP_AGAIN;
    if (status != VMKIT_CALL_RETURNED || r.intValue == 0)
        return VMKIT_STEP_AGAIN;
    uintptr_t args[2] = {waitArg, reinterpret_cast<uintptr_t>(e.buffer)};
    if (Call(e.className, "getNextEvent", e.self, args, 2, &r) != VMKIT_CALL_RETURNED)
        return VMKIT_STEP_AGAIN;
    int32_t count = r.intValue;
    auto* array = reinterpret_cast<VmkitArrayHeader*>(e.buffer);
    if (count < 0 || count > array->length)
        vmkitFatal("getNextEvent returned more words than the buffer holds");
    const auto* words = reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(e.buffer) +
                                                         VMKIT_ARRAY_DATA_OFFSET);
    // Copy out first: handling the event may take further events.
    int32_t copy[16] = {};
    std::memcpy(copy, words, static_cast<size_t>(count) * 4);
    if (&e == &Model().process) {
        if (count >= 2)
            HandleProcessEvent(copy[0], copy[1]);
    } else if (count > 0) {
        HandleUiEvent(copy, count);
    }
    return VMKIT_STEP_AGAIN;
}

int32_t ProcessThreadBody(void*)
{
    return EventThreadStep(Model().process);
}

int32_t UiThreadBody(void*)
{
    return EventThreadStep(Model().ui);
}

bool PrepareEventThread(ModelState::EventThread& e, const char* className, int32_t initArgument, int32_t words,
                        int32_t rootIndex)
{
    e.className = className;
    e.initArgument = initArgument;
    e.bufferWords = words;
    e.step = 0;
    e.waitId = 0;
    e.self = vmkitNewObject(LoadClassNamed(className));
    e.buffer = AllocateArray(VMKIT_ARRAY_INT, words);
    Root(rootIndex, e.self);
    Root(rootIndex + 1, e.buffer);
    return e.self && e.buffer;
}

int32_t MainThreadBody(void*)
{
    ModelState& m = Model();
    KitState& s = State();
    switch (m.mainStep) {
    case 0:
        Call(kMidletRunner, "initialize", nullptr, nullptr, 0, nullptr);
        m.mainStep = 1;
        return VMKIT_STEP_AGAIN;
    case 1:
        if (!PrepareEventThread(m.process, "com/moltra/micro/event/ProcessEventThread", 2, 2, 1) ||
            !PrepareEventThread(m.ui, "com/moltra/micro/event/UiEventThread", 0, 10, 3))
            vmkitFatal("OutOfMemoryError");
        NewThread("ProcessEventThread", ProcessThreadBody, nullptr, false);
        NewThread("UiEventThread", UiThreadBody, nullptr, false);
        m.mainStep = 2;
        return VMKIT_STEP_AGAIN;
    case 2: {
        VmkitClassRecord* k = LoadClassNamed(m.midletClass, kMidletRunner);
        if (!k) {
            s.textScratch = "MIDlet class not found: " + m.midletClass;
            vmkitFatal(s.textScratch.c_str());
        }
        if (k->source)
            s.slots.checkAppReference(kMidletRunner, static_cast<int32_t>(std::strlen(kMidletRunner)), k->source);
        m.midlet = vmkitNewObject(k);
        Root(0, m.midlet);
        if (!m.midlet)
            vmkitFatal("OutOfMemoryError");
        m.mainStep = 3;
        return VMKIT_STEP_AGAIN;
    }
    default:
        // The first resume report is the application's start.
        CallMidlet("nativeNotifyAppResumed", 1);
        m.app = ModelState::App::Active;
        if (s.haveScenario && s.scenario.midletMain)
            NewThread("MIDlet", s.scenario.midletMain, s.scenario.context, false);
        return VMKIT_STEP_DONE;
    }
}

}  // namespace

void StartRuntimeModel(const char* mainClass, int32_t argc, const char* const* argv)
{
    KitState& s = State();
    ModelState& m = s.model;
    m.roots.capacity = 8;
    m.roots.used = 8;
    m.roots.slots = m.rootSlots;
    s.roots.push_back(&m.roots);

    std::string& main = s.textScratch;  // not a local: the paths below may end the run
    main = mainClass;
    for (char& c : main)
        if (c == '.')
            c = '/';
    if (main == kMidletRunner) {
        if (argc < 1 || !argv[0] || !*argv[0])
            vmkitFatal("No MIDlet class to run");
        m.midletClass = argv[0];
        for (char& c : m.midletClass)
            if (c == '.')
                c = '/';
        NewThread("main", MainThreadBody, nullptr, false);
        return;
    }
    // Any other main class (a test agent): the scenario's body is its main.
    if (!LoadClassNamed(main))
        vmkitLogPrintf("vmkit: main class %s is not on the class path\n", main.c_str());
    if (s.haveScenario && s.scenario.midletMain)
        NewThread("main", s.scenario.midletMain, s.scenario.context, false);
}

}  // namespace kits::vmkit

using namespace kits::vmkit;

extern "C" {

void vmkitSetScenario(const VmkitScenario* scenario)
{
    KitState& s = State();
    if (scenario) {
        s.scenario = *scenario;
        s.haveScenario = true;
    } else {
        s.scenario = VmkitScenario{};
        s.haveScenario = false;
    }
}

const char* vmkitSystemProperty(const char* key)
{
    if (!key)
        return nullptr;
    return Slots().getProperty(key);
}

void vmkitConsolePrint(const char* text)
{
    if (text)
        Slots().consoleWrite(text, static_cast<int32_t>(std::strlen(text)));
}

void vmkitModelNotifyDestroyed(void)
{
    if (!Model().midlet)
        vmkitFatal("vmkitModelNotifyDestroyed without a MIDlet");
    CallMidlet("nativeNotifyAppStopped", 1);
    ExitApplication();
}

}  // extern "C"
