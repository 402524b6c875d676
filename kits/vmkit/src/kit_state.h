// Internal state of the stand-in kit, shared by its units.
//
// Run state (heap, classes, threads) is rebuilt at every vmkitStart and
// vmkitBeginStandalone: a run may end through the wrapper's exit slot at any
// point, so nothing relies on code after a native call running. Nothing of
// the run is kept in stack objects that would need unwinding.
#pragma once

#include "vmkit/standin.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct VmkitFieldRecord {
    std::string name;
    std::string signature;
    bool isStatic = false;
    int32_t byteOffset = 0;  // instance: from the header word; static: into the static block
    int32_t size = 4;
};

struct VmkitClassRecord {
    const char* name = nullptr;  // interned
    VmkitClassRecord* super = nullptr;
    const char* source = nullptr;           // interned JAR name, null for the kit's library
    int32_t instanceSize = 4;               // bytes, header word included
    std::vector<VmkitFieldRecord> fields;   // own fields only
    std::vector<int32_t> referenceOffsets;  // every reference field of an instance (inherited too)
    std::vector<uint8_t> statics;           // static field storage
    std::vector<int32_t> staticReferenceOffsets;
    bool isArray = false;
    int32_t arrayKind = 0;
};

namespace kits::vmkit {

// A class the kit can load: declared by the wrapper or tests, or built in.
struct ClassDeclaration {
    std::string name;
    std::string superName;
    std::vector<VmkitFieldRecord> fields;
};

// A native frame: the parameters of one running native and what it returns.
struct NativeFrame {
    uintptr_t slots[32];
    int32_t slotCount = 0;
    int32_t sp = 0;  // pop position
    VmkitObject self = nullptr;
    bool selfPopped = false;
    char kind = 'V';
    int32_t intValue = 0;
    int64_t longValue = 0;
    VmkitObject objectValue = nullptr;
    bool blocked = false;
    int32_t handleBase = 0;  // first handle of this frame in the thread's handle stack
};

struct SavedCall {
    std::string className;
    std::string methodName;
    std::string signature;
    bool hasSignature = false;
    VmkitObject self = nullptr;
    uintptr_t slots[32];
    int32_t slotCount = 0;
};

struct Frame {
    const char* className;  // interned
    const char* methodName;
};

}  // namespace kits::vmkit

struct VmkitThreadRecord {
    const char* name = nullptr;  // interned
    VmkitThreadBody body = nullptr;
    void* context = nullptr;
    bool daemon = false;
    int32_t state = VMKIT_THREAD_RUNNABLE;
    int64_t wakeTime = 0;  // monotonic ms, while sleeping
    VmkitObject pendingException = nullptr;
    std::vector<kits::vmkit::Frame> frames;
    kits::vmkit::NativeFrame natives[4];  // running natives, innermost last
    int32_t nativeDepth = 0;
    VmkitObject handles[256];
    int32_t handleTop = 0;
    bool hasSavedCall = false;
    kits::vmkit::SavedCall saved;
    alignas(8) uint8_t reentry[64];
    int32_t reentrySize = 0;
    bool hasReentry = false;
    VmkitCallResult lastResult{};
};

namespace kits::vmkit {

enum class RunMode { None, Standalone, Running };

struct Settings {
    int32_t initialHeap = 0;
    int32_t maximumHeap = 0;
    int32_t jitLogSize = 0;
    int32_t jitMaxMethods = 0;
    int32_t compilationAbstinenceTicks = 0;
    int32_t timeSliceMillis = 30;
};

struct ClassPathEntry {
    const char* jarName;  // interned
};

struct Heap {
    uint8_t* base = nullptr;
    int32_t size = 0;
    int32_t top = 0;                             // bump frontier (offset)
    int32_t used = 0;                            // bytes in allocated blocks
    std::vector<uint8_t> starts;                 // one flag per word: an object starts there
    std::multimap<int32_t, int32_t> freeBlocks;  // size -> offset of free blocks below top
    int32_t limit = 0;
    int32_t failNth = 0;
    int32_t failCount = 0;
    int32_t collectNth = 0;  // a full collection before that string or array allocation (test knob)
    bool gcRunning = false;
    int32_t gcCount = 0;
    int32_t failedNotes = 0;
    int32_t lastFailedSize = 0;
    void (*gcHook)(void*) = nullptr;
    void* gcHookContext = nullptr;
    int32_t moving = 0;      // VMKIT_MOVE_...: what collections move (test knob)
    int32_t movedCount = 0;  // objects the last collection moved
};

// The runtime model's own state for one run.
struct ModelState {
    std::string midletClass;
    VmkitObject rootSlots[8];
    VmkitRootBlock roots{};
    VmkitObject midlet = nullptr;
    enum class App { Starting, Active, Paused } app = App::Starting;
    int32_t mainStep = 0;
    struct EventThread {
        const char* className;
        int32_t initArgument;
        int32_t bufferWords;
        int32_t step;
        int32_t waitId;
        VmkitObject self;
        VmkitObject buffer;
    } process{}, ui{};
};

struct KitState {
    VmkitPortingSlots slots{};
    bool haveSlots = false;

    Settings settings;
    bool runEntered = false;  // the next configuration call starts fresh settings

    std::vector<ClassDeclaration> declarations;
    // Registered natives by class, method and signature (NativeKey): every
    // start registers all of the system's natives, and every native call
    // looks one up.
    std::unordered_map<std::string, VmkitNativeFunction> natives;
    VmkitScenario scenario{};
    bool haveScenario = false;

    // Run state.
    RunMode mode = RunMode::None;
    Heap heap;
    std::unordered_set<std::string> interned;
    std::unordered_map<std::string, VmkitClassRecord*> loaded;
    std::deque<VmkitClassRecord> classStore;
    std::unordered_map<std::string, const char*> classPath;  // class name -> JAR
    std::vector<ClassPathEntry> jars;
    std::vector<VmkitRootBlock*> roots;
    VmkitRootBlock* temporaryRoots = nullptr;
    std::deque<VmkitThreadRecord> threadStore;
    std::vector<VmkitThreadRecord*> threads;
    VmkitThreadRecord* current = nullptr;
    int32_t switchCount = 0;
    int32_t switchLock = 0;
    std::atomic<uint32_t> ticks{0};  // written by the timer thread

    ModelState model;
    VmkitObject outOfMemory = nullptr;  // thrown when even the exception cannot be made
    std::vector<VmkitBlockedThread> blockedScratch;

    // Buffers reused by code that calls slots which may end the run: they
    // live here rather than on the stack so such an end leaks nothing.
    std::vector<uint8_t> jarScratch;
    std::string nameScratch;
    std::string textScratch;
};

KitState& State();

// Interned copy of text, valid for the run.
const char* Intern(const std::string& text);

// Slots (fatal when none are registered).
const VmkitPortingSlots& Slots();

// Run lifecycle.
void ResetRun();
void StartRunState(RunMode mode);
void ResetSettingsIfNewRun();

// Heap.
bool CreateHeap(int32_t size);
VmkitObject AllocateObject(VmkitClassRecord* klass, int32_t bytes);
VmkitObject AllocateArray(int32_t kind, int32_t length);
bool IsObjectStart(const void* address);
void CollectGarbage();

// Classes.
void LoadBuiltInClasses();
VmkitClassRecord* ArrayClass(int32_t kind);
VmkitClassRecord* FindClass(const char* name);  // loaded only
VmkitClassRecord* LoadClassNamed(const std::string& name, const char* defaultSuper = "java/lang/Object");
bool IsSubclass(const VmkitClassRecord* klass, const VmkitClassRecord* ancestor);
void ReadClassPath(const char* classPath);

// Natives and threads.
VmkitThreadRecord* CurrentThread();
NativeFrame* CurrentNative();
VmkitThreadRecord* NewThread(const char* name, VmkitThreadBody body, void* context, bool daemon);
// Runs the thread's saved call (thread->saved).
int32_t RunCall(VmkitThreadRecord* thread, VmkitCallResult* result);
int32_t Schedule();  // runs threads until only daemons are left; returns the exit code
int64_t NowMillis();

// Runtime model.
void StartRuntimeModel(const char* mainClass, int32_t argc, const char* const* argv);

// Ends the run through the exit slot (stops ticks first). Never returns.
[[noreturn]] void EndRun(int32_t code);

}  // namespace kits::vmkit
