// The VM kit as the VM wrapper drives it: the kit's operations, the object
// layout natives rely on, and the table of porting functions the kit calls.
//
// The wrapper links the kit, never the other way round: everything the kit
// needs of the wrapper comes through VmkitPortingSlots, registered with
// vmkitSetPortingSlots before vmkitStart.
//
// All operations run on the VM execution thread except vmkitTick (timer
// thread). Plain C types only, so the header serves C and C++ alike.
//
// This header only grows: existing declarations keep their meaning.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define VMKIT_EXTERN_C_BEGIN extern "C" {
#define VMKIT_EXTERN_C_END }
#define VMKIT_NORETURN [[noreturn]]
#else
#define VMKIT_EXTERN_C_BEGIN
#define VMKIT_EXTERN_C_END
#define VMKIT_NORETURN _Noreturn
#endif

VMKIT_EXTERN_C_BEGIN

// ---------------------------------------------------------------------------
// Object layout (32-bit words; every object is word aligned)
//
//   word -1   pin count (only byte arrays are ever pinned)
//   word  0   header word: the object's class (VmkitClass)
//   words 1.. instance fields
//
// Field ids (what vmkitGetFieldId returns and the wrapper's helpers use):
// a field of signature "Z", "B", "C" or "S" is identified by its byte offset
// from the header word; any other field (int, float, reference, array, long,
// double) by its word index minus one, so it lies at word (id + 1). Long and
// double fields take two words; their id names the first.
//
// Arrays:  {class, length, elements...}; elements start at byte offset 8.
// Strings: {class, value (char array), offset, count}; the characters of the
//          string are value's elements [offset, offset + count).
// ---------------------------------------------------------------------------

typedef struct VmkitClassRecord* VmkitClass;
typedef struct VmkitThreadRecord* VmkitThread;

typedef struct VmkitObjectHeader {
    VmkitClass klass;
} VmkitObjectHeader;
typedef VmkitObjectHeader* VmkitObject;

typedef struct VmkitArrayHeader {
    VmkitClass klass;
    int32_t length;
    // elements follow
} VmkitArrayHeader;

typedef struct VmkitStringObject {
    VmkitClass klass;
    VmkitArrayHeader* value;
    int32_t offset;
    int32_t count;
} VmkitStringObject;

#define VMKIT_ARRAY_DATA_OFFSET 8
#define VMKIT_PIN_COUNT(object) (((int32_t*)(void*)(object))[-1])

// Element kinds of vmkitNewArray (the class-file array type codes).
enum {
    VMKIT_ARRAY_BOOLEAN = 4,
    VMKIT_ARRAY_CHAR = 5,
    VMKIT_ARRAY_FLOAT = 6,
    VMKIT_ARRAY_DOUBLE = 7,
    VMKIT_ARRAY_BYTE = 8,
    VMKIT_ARRAY_SHORT = 9,
    VMKIT_ARRAY_INT = 10,
    VMKIT_ARRAY_LONG = 11,
    VMKIT_ARRAY_OBJECT = 12  // elements are references (class "[Ljava/lang/Object;")
};

// A root block: references the collector keeps alive. The collector scans
// slots[0 .. used - 1]; used is the high-water mark of occupied slots.
typedef struct VmkitRootBlock {
    struct VmkitRootBlock* next;
    int32_t capacity;
    int32_t used;
    VmkitObject* slots;
} VmkitRootBlock;

// One entry of the blocked-thread list handed to the idle-wait slot.
typedef struct VmkitBlockedThread {
    VmkitThread thread;
    void* reentryData;
    int32_t reentrySize;  // bytes
} VmkitBlockedThread;

// A native method: takes its arguments with the parameter and pop
// operations and answers with the return operations.
typedef void (*VmkitNativeFunction)(void);

// ---------------------------------------------------------------------------
// Porting slots: the functions the kit calls. One member per slot; every
// member must be set (the wrapper fills the table completely).
// ---------------------------------------------------------------------------

typedef struct VmkitPortingSlots {
    // Resources (class-path JARs), by name such as "/app.jar".
    void* (*resourceOpen)(const char* name);  // null when absent
    int32_t (*resourceClose)(void* stream);
    int32_t (*resourceRead)(void* stream, void* buffer, int32_t elementSize,
                            int32_t count);  // bytes read, 0 on error
    int32_t (*resourceGetSize)(void* stream);
    int32_t (*resourceExists)(const char* name);  // 1 or 0
    int32_t (*resourceSeek)(void* stream, int32_t offset, int32_t whence);

    // Ends the run with code; never returns (the wrapper jumps back to its
    // start frame). The kit keeps nothing on its stack that needs unwinding.
    void (*exitVm)(int32_t code);

    // Idle wait: every Java thread waits. timeoutMs is all ones for no limit.
    void (*waitForEvent)(VmkitBlockedThread* blocked, int32_t count, int64_t timeoutMs);

    const char* (*getProperty)(const char* key);  // null when unknown

    // Called for every class entry of a class-path JAR (name without
    // ".class", '/' separated). Returns 0; a refusal is fatal inside.
    int32_t (*checkSystemPackage)(const char* className, const char* jarName);
    // Called when a class of a JAR resolves a reference to another class.
    int32_t (*checkAppReference)(const char* className, int32_t length, const char* referringJarName);
    // Natives the kit does not know: 0 when the wrapper has none either.
    VmkitNativeFunction (*lookupNonRomMethod)(const char* className, int32_t classLength, const char* methodName,
                                              int32_t methodLength);

    void (*consoleWrite)(const char* bytes, int32_t length);
    void (*tempResourceReset)(void);
    void (*tempResourceReleaseAll)(void);
    void (*setStackTraceMode)(int32_t flag);

    // Start-up: called once when the kit is ready to run Java code.
    void (*partsInitializer)(void);

    int32_t (*prioritySchedule)(void);
    void (*getTimingParameters)(int32_t* a, int32_t* b, int32_t* c);
    int32_t (*writeError)(const char* text);
    int64_t (*currentTimeMillis)(void);
    int64_t (*monotonicMillis)(void);
    void (*waitForever)(void);  // never returns

    // Time-slice timer.
    int32_t (*startTicks)(void);
    void (*stopTicks)(void);
    void (*suspendTicks)(void);
    void (*resumeTicks)(void);
    void (*startSlice)(void);
    int32_t (*isSliceExpired)(void);

    // Code cache.
    void (*initCacheFlush)(void);
    void (*flushInstructionCache)(void* address, int32_t size);

    // Bump allocation from the static area; 0 when it is used up.
    void* (*allocStaticMemory)(int32_t size);

    void (*nothing)(void);

    // C library.
    void* (*memoryCopy)(void* destination, const void* source, size_t size);
    void* (*memoryMove)(void* destination, const void* source, size_t size);
    int (*stringCompare)(const char* first, const char* second);

    // Character sink of vmkitLogPrintf: 0, or -1 when the character was lost.
    int32_t (*putErrorChar)(int32_t character);
} VmkitPortingSlots;

// Registers the table (copied). Must happen before vmkitStart and before any
// allocation; a null table unregisters.
void vmkitSetPortingSlots(const VmkitPortingSlots* slots);
const VmkitPortingSlots* vmkitGetPortingSlots(void);

// ---------------------------------------------------------------------------
// Start and settings
// ---------------------------------------------------------------------------

// Consumes kit options from argv[0..argc-1]; returns the number of entries
// consumed (0 when argv[0] is not a kit option). Kit options are single
// entries "=Name<decimal>": CompilationAbstinenceTicks, TimeSliceMillis.
int32_t vmkitParseArgument(int32_t argc, const char* const* argv);
// Takes the options parsed so far as the settings of the next run.
void vmkitInitArguments(void);
// Java heap size for an object region of regionSize bytes (what is left after
// the kit's own static structures), 0 when the region is too small.
int32_t vmkitHeapSizeFor(int32_t regionSize);
// Heap options: 2 initial, 3 maximum Java heap in bytes. 1 accepted, 0 refused.
enum { VMKIT_HEAP_INITIAL = 2, VMKIT_HEAP_MAXIMUM = 3 };
int32_t vmkitSetHeapOption(int32_t option, int32_t value);
// Compiler settings (accepted and kept; nothing is compiled). 1 accepted, 0 refused.
int32_t vmkitSetJitLogSize(int32_t size);
int32_t vmkitSetJitMaxMethods(int32_t count);
// Root block that the kit scans as temporary roots for the next run, which
// forgets it when it ends: the block lives in the run's memory, which the
// wrapper takes back then.
void vmkitSetTemporaryRoots(VmkitRootBlock* roots);

// Runs the VM: reads the class path (names separated by ';'), starts the
// main class with the arguments and returns the exit code when every Java
// thread has ended. Ends early through the exit slot (vmkitExit, vmkitFatal).
int32_t vmkitStart(const char* classPath, const char* mainClass, int32_t argc, const char* const* argv);

// Ends the run with code through the exit slot. Never returns.
VMKIT_NORETURN void vmkitExit(int32_t code);
// Logs "FATAL ERROR: <message>" and ends the run with VMKIT_FATAL_EXIT_CODE
// through the exit slot. Never returns.
#define VMKIT_FATAL_EXIT_CODE (-1)
VMKIT_NORETURN void vmkitFatal(const char* message);

// printf-style line to the log, character by character through the
// putErrorChar slot. Returns the number of characters, -1 for a null format.
int32_t vmkitLogPrintf(const char* format, ...);

// ---------------------------------------------------------------------------
// Heap and collector
// ---------------------------------------------------------------------------

int32_t vmkitIsGcRunning(void);
void vmkitFullGc(void);
// An allocator outside the Java heap could not get size bytes.
void vmkitNoteFailedAllocation(int32_t size);

// Pin counts. For a byte array in the Java heap: raise / lower its count and
// return the new count; lowering a count that is 0 returns -1. Any other
// object returns 0 and is not changed. Objects move only in the stand-in's
// moving collections (a test knob); a pin does not keep an object alive
// (only roots do).
int32_t vmkitPinObject(VmkitObject object);
int32_t vmkitUnpinObject(VmkitObject object);

void vmkitRegisterRoots(VmkitRootBlock* roots);
void vmkitUnregisterRoots(VmkitRootBlock* roots);

// A byte array of length bytes (zeroed), or null without an exception.
VmkitObject vmkitNewRawByteArray(int32_t length);
// A zeroed array of the kind; null with NegativeArraySizeException or
// OutOfMemoryError pending.
VmkitObject vmkitNewArray(int32_t kind, int32_t length);
// A String of the characters; null when the heap is full (nothing pending).
VmkitObject vmkitNewString(const uint16_t* chars, int32_t length);
// A null string throws NullPointerException (length 0).
int32_t vmkitGetStringLength(VmkitObject string);
// Copies count characters from offset; a range outside the string throws
// StringIndexOutOfBoundsException and copies nothing.
void vmkitGetStringRegion(VmkitObject string, int32_t offset, int32_t count, uint16_t* buffer);

// ---------------------------------------------------------------------------
// Classes and fields
// ---------------------------------------------------------------------------

// The class of that internal name ('/' separated) when it is loaded, else null.
VmkitClass vmkitFindLoadedClass(const char* name);
// Field id (layout above) of an instance field, -1 when the class has none.
int32_t vmkitGetFieldId(VmkitClass klass, const char* name, const char* signature);
// Stores a reference into the field (word field id) through the write barrier.
// A null object throws NullPointerException; an id outside the object is fatal.
void vmkitSetObjectField(VmkitObject object, int32_t fieldId, VmkitObject value);

// ---------------------------------------------------------------------------
// Native invocation (inside a running native)
// ---------------------------------------------------------------------------

// Parameters by slot: 1 is the first declared parameter (a long or double
// takes two slots); 0 is `this` of an instance method.
int32_t vmkitParamInt(int32_t index);
VmkitObject vmkitParamObject(int32_t index);
// Pops from the operand stack: the last declared parameter first, `this`
// last. Popping past the frame is fatal.
int32_t vmkitPopInt(void);
int64_t vmkitPopLong(void);
VmkitObject vmkitPopObject(void);

void vmkitReturnInt(int32_t value);
void vmkitReturnLong(int64_t value);
void vmkitReturnObject(VmkitObject value);

// count handle slots (cleared) in the running native's handle frame; the
// collector keeps what they reference until the native returns.
VmkitObject* vmkitStartHandles(int32_t count);

// Makes an exception of that class pending for the running native, with the
// message (or none when null); the class is loaded when it is not yet. 0, or
// -1 when there is no Throwable class of that name or the object cannot be
// made (nothing pending then).
int32_t vmkitThrowNew(const char* className, const char* message);

// Internal name of the class whose method called the running native; null
// (length 0) when there is none. The name stays valid for the run.
const char* vmkitGetCallerClassName(int32_t* length);
// Name of the method of frame frameIndex of the calling thread (0 is the
// running native, 1 its caller, ...), when that frame's method belongs to
// holderClass (or any class when holderClass is null); else null.
const char* vmkitGetCallerMethodName(int32_t frameIndex, const char* holderClass, int32_t* length);

// ---------------------------------------------------------------------------
// Green threads
// ---------------------------------------------------------------------------

// Blocks the thread of the running native. The native returns at once; when
// the thread is resumed, the kit runs the same native again with the same
// parameters.
void vmkitBlockThread(void);
void vmkitResumeThread(VmkitThread thread);
// Reentry data of the current thread, kept across blocks until the native
// completes without blocking: allocated zeroed (null when memory is short;
// an earlier block of the thread is replaced), or the current one (null when
// there is none; size in bytes through the optional out-parameter).
void* vmkitAllocReentryData(int32_t size);
void* vmkitGetReentryData(int32_t* size);

// Timer thread: one tick of the time-slice timer.
void vmkitTick(void);
// Thread-switch lock: while the count is above 0, expired time slices do not
// switch threads. Enable lowers the count only when it is above 0.
void vmkitDisableThreadSwitch(void);
void vmkitEnableThreadSwitch(void);

VMKIT_EXTERN_C_END

// The stand-in's own API (class definitions, native registration, scenarios,
// test knobs) is in vmkit/standin.h.
