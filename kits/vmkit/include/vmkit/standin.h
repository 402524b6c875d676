// The stand-in kit's own API: what the wrapper, the run-control code and the
// tests use to give the stand-in its classes and natives, to run Java threads
// written in C++ (scenarios), and to reach the heap outside a run.
//
// The stand-in executes no bytecode. A Java thread is a C++ body that the
// scheduler calls step by step on the VM execution thread; a step calls
// natives by class and method name through vmkitInvoke. When a native blocks
// its thread, the step ends, and the kit runs that same native again when the
// thread is resumed; the body's next step reads the outcome with
// vmkitLastCallResult.
//
// This header only grows: existing declarations keep their meaning.
#pragma once

#include "vmkit/vmkit.h"

VMKIT_EXTERN_C_BEGIN

// ---------------------------------------------------------------------------
// Natives and classes (declarations stay for the life of the process)
// ---------------------------------------------------------------------------

// Registers the native of class.method (internal class name, '/' separated).
// signature may be null: such an entry serves every signature of the name;
// an entry with the exact signature is preferred. A second registration of
// the same class, method and signature replaces the first. 0, or -1 when the
// table is full or an argument is null.
int32_t vmkitRegisterNative(const char* className, const char* methodName, const char* signature,
                            VmkitNativeFunction function);
void vmkitClearNatives(void);

// Instance and static fields of a declared class.
typedef struct VmkitFieldSpec {
    const char* name;
    const char* signature;  // "I", "Z", "B", "C", "S", "J", "F", "D", "Lpkg/Name;", "[B", ...
    int32_t isStatic;
} VmkitFieldSpec;

// Declares a class (a class of the kit's own class library): its superclass
// (null for java/lang/Object) and its fields, laid out after the
// superclass's fields. Declared classes are loaded on first use
// (vmkitLoadClass). Strings are copied. 0, or -1 when the table is full, an
// argument is bad or the class is declared already.
int32_t vmkitDeclareClass(const char* name, const char* superName, const VmkitFieldSpec* fields,
                          int32_t fieldCount);
void vmkitClearDeclaredClasses(void);

// Loads the class (declared, built in, or a class entry of the class path)
// and its superclasses; null when there is no such class.
VmkitClass vmkitLoadClass(const char* name);
const char* vmkitClassName(VmkitClass klass);
VmkitClass vmkitSuperClass(VmkitClass klass);
VmkitClass vmkitObjectClass(VmkitObject object);
int32_t vmkitIsInstanceOf(VmkitObject object, VmkitClass klass);
// Resolves a reference from referrer's code to the class name: a referrer
// from a class-path JAR is first checked with the class-resolved slot; then
// as vmkitLoadClass.
VmkitClass vmkitResolveClassFrom(VmkitClass referrer, const char* name);
// Name of the class-path JAR the class came from ("/app.jar"), or null for a
// class of the kit's own library.
const char* vmkitClassSource(VmkitClass klass);
// Address of a static field (zeroed at load), or null.
void* vmkitStaticFieldAddress(VmkitClass klass, const char* name, const char* signature);

// Objects for scenarios and tests. Null when the heap is full (no exception).
VmkitObject vmkitNewObject(VmkitClass klass);
VmkitObject vmkitNewStringUtf8(const char* text);
// The String's characters as UTF-8 into buffer (NUL-terminated, cut to fit);
// returns the full UTF-8 length, -1 for a null string.
int32_t vmkitStringToUtf8(VmkitObject string, char* buffer, int32_t size);
// The detail message (a String or null) of a Throwable.
VmkitObject vmkitThrowableMessage(VmkitObject throwable);

// ---------------------------------------------------------------------------
// Calling natives
// ---------------------------------------------------------------------------

// Parameter slots in declaration order; a long takes two slots, low word
// first (vmkitSlotsLong).
typedef struct VmkitCall {
    const char* className;
    const char* methodName;
    const char* signature;   // may be null
    VmkitObject thisObject;  // null for a static native
    const uintptr_t* slots;
    int32_t slotCount;
} VmkitCall;

enum {
    VMKIT_CALL_RETURNED = 0,  // the native returned (value in the result)
    VMKIT_CALL_THREW = 1,     // an exception is pending (in the result; cleared)
    VMKIT_CALL_BLOCKED = 2,   // the thread is blocked; the native runs again on resume
    VMKIT_CALL_NO_NATIVE = 3  // no native of that name (UnsatisfiedLinkError thrown)
};

typedef struct VmkitCallResult {
    int32_t status;
    char kind;  // 'V' nothing returned, 'I', 'J', 'L'
    int32_t intValue;
    int64_t longValue;
    VmkitObject objectValue;
    VmkitObject exception;
} VmkitCallResult;

// Runs the native on the current thread (inside a Java thread's step, or on
// the standalone host thread). result may be null. Returns the status.
int32_t vmkitInvoke(const VmkitCall* call, VmkitCallResult* result);
// Outcome of the current thread's last call that completed (after a block
// and re-run: the re-run's outcome).
void vmkitLastCallResult(VmkitCallResult* result);

static inline void vmkitSlotsLong(uintptr_t* slots, int64_t value)
{
    slots[0] = (uintptr_t)(uint32_t)((uint64_t)value & 0xFFFFFFFFu);
    slots[1] = (uintptr_t)(uint32_t)((uint64_t)value >> 32);
}

// Pending exception of the current thread, and its removal.
VmkitObject vmkitPendingException(void);
void vmkitClearPendingException(void);

// Java frames of the current thread as the caller-name operations see them;
// vmkitInvoke adds the native's own frame for the call.
void vmkitPushFrame(const char* className, const char* methodName);
void vmkitPopFrame(void);

// ---------------------------------------------------------------------------
// Java threads
// ---------------------------------------------------------------------------

enum { VMKIT_STEP_AGAIN = 0, VMKIT_STEP_DONE = 1 };
// One step of a Java thread; called again while it returns VMKIT_STEP_AGAIN
// (after a block, after the re-run of the blocked native completed).
typedef int32_t (*VmkitThreadBody)(void* context);

enum { VMKIT_THREAD_RUNNABLE = 0, VMKIT_THREAD_BLOCKED = 1, VMKIT_THREAD_SLEEPING = 2, VMKIT_THREAD_ENDED = 3 };

// Starts a Java thread (runnable at once). A daemon thread does not keep the
// VM alive: the run ends when only daemon threads are left. Null outside a
// run or when memory is short.
enum { VMKIT_THREAD_USER = 0, VMKIT_THREAD_DAEMON = 1 };
VmkitThread vmkitSpawnThread(const char* name, VmkitThreadBody body, void* context, int32_t daemon);
VmkitThread vmkitCurrentThread(void);
const char* vmkitThreadName(VmkitThread thread);
int32_t vmkitThreadState(VmkitThread thread);
// The current thread sleeps for milliseconds (its step should then return).
void vmkitSleepCurrent(int64_t milliseconds);
// The number of switches from one Java thread to another in this run.
int32_t vmkitThreadSwitchCount(void);
// Blocked threads of the run (the list the idle wait receives); returns the
// number written.
int32_t vmkitGetBlockedThreads(VmkitBlockedThread* entries, int32_t capacity);

// ---------------------------------------------------------------------------
// The Java runtime model (what the class library's MIDlet runtime does)
// ---------------------------------------------------------------------------

// Hooks of a scenario; every member may be null. With the main class
// "javax.microedition.midlet.MIDlet" the model runs: MIDlet.initialize, the
// process and UI event threads, the MIDlet class's load, the first resume
// report, then midletMain as the MIDlet's thread; process events 11, 12 and
// 13 pause, resume and destroy the application through the MIDlet and
// ProcessEventHandler natives. With any other main class midletMain is the
// main thread and the run ends when it ends.
typedef struct VmkitScenario {
    void* context;
    VmkitThreadBody midletMain;
    void (*pauseApp)(void* context);
    void (*resumeApp)(void* context);
    void (*destroyApp)(void* context);
    void (*uiEvent)(void* context, const int32_t* words, int32_t count);
    void (*systemEvent)(void* context, int32_t subCode);
} VmkitScenario;

// Copied; stays until replaced (null clears it).
void vmkitSetScenario(const VmkitScenario* scenario);

// What the class library does for Java code: System.getProperty (through
// the property slot; null when unknown) and System.out (the console slot).
const char* vmkitSystemProperty(const char* key);
void vmkitConsolePrint(const char* text);

// For a scenario's MIDlet thread: report the application destroyed and end
// the VM as the runtime does after destroyApp (never returns).
VMKIT_NORETURN void vmkitModelNotifyDestroyed(void);

// ---------------------------------------------------------------------------
// Heap outside a run, and test knobs
// ---------------------------------------------------------------------------

// Makes the object heap (1 MB from the static-memory slot, or the largest
// power-of-two share of it down to 64 KB that the slot gives), loads
// the built-in classes and makes the calling thread the current Java thread
// (the host thread), so natives and helpers can be used without vmkitStart.
// 0, or -1 when the heap cannot be had. vmkitEndStandalone forgets it all.
int32_t vmkitBeginStandalone(void);
void vmkitEndStandalone(void);
// Re-runs the host thread's blocked native once it was resumed; the status
// as vmkitInvoke (VMKIT_CALL_BLOCKED again when it is still blocked).
int32_t vmkitRerunBlocked(VmkitCallResult* result);

// Java heap in use (bytes, headers included) and its size.
int32_t vmkitHeapUsed(void);
int32_t vmkitHeapSize(void);
// Allocations fail once the heap in use would exceed limit bytes (0: no
// limit beyond the heap's size).
void vmkitSetHeapLimit(int32_t limit);
// The nth allocation from now (1 = the next) and count - 1 after it fail;
// 0 switches the injection off.
void vmkitFailAllocations(int32_t nth, int32_t count);
// A full collection before the nth string or array allocation from now (1 =
// the next), as a real kit may run one whenever a native allocates; 0
// switches it off.
void vmkitCollectBeforeAllocation(int32_t nth);
// Number of full collections in this run, and of failed-allocation notes
// with the size of the last one.
int32_t vmkitGcCount(void);
int32_t vmkitFailedAllocationNotes(int32_t* lastSize);
// Called during every collection, while vmkitIsGcRunning reports 1.
void vmkitSetGcHook(void (*hook)(void* context), void* context);
// Whether the object is still allocated (not collected); for tests.
int32_t vmkitIsLiveObject(VmkitObject object);

// Moving collections, for tests of natives that must not keep the address
// of an array across a call that can collect. While on, every collection
// also moves each live array that is not pinned to a new place (when the
// heap has room for the copy), updates every reference the kit knows (root
// blocks, handle frames, native parameters and results, fields, array
// elements, statics) and fills the old place with VMKIT_MOVED_FILL bytes;
// the old place is not handed out again before the next collection. With
// VMKIT_MOVE_OBJECTS every other object moves the same way (a native that
// keeps `this` or an object parameter in a plain local across an allocation
// then writes into the old place). The setting stays with the next run,
// like the other knobs.
#define VMKIT_MOVED_FILL 0xDB
#define VMKIT_MOVE_ARRAYS 1
#define VMKIT_MOVE_OBJECTS 2
// 0 (off), VMKIT_MOVE_ARRAYS or VMKIT_MOVE_OBJECTS (arrays too).
void vmkitSetMovingCollections(int32_t on);
// Objects (arrays, and others while they move too) the last collection moved.
int32_t vmkitMovedArrayCount(void);

// Kit settings as the run sees them (after vmkitParseArgument /
// vmkitSetHeapOption / vmkitSetJit...).
typedef struct VmkitSettings {
    int32_t initialHeap;
    int32_t maximumHeap;
    int32_t jitLogSize;
    int32_t jitMaxMethods;
    int32_t compilationAbstinenceTicks;
    int32_t timeSliceMillis;
} VmkitSettings;
void vmkitGetSettings(VmkitSettings* settings);

VMKIT_EXTERN_C_END
