/*
 * Supplies the functions the VM kit calls back into and hands them over as one slot table.
 * mxPort_registerSlots builds that table through mxPort_fillSlots; some slots go through small
 * wrappers, others point straight at routines of this or other units. The routines here share
 * g_mxPort, which holds the static memory cursor, two flags and the registered package lists.
 * mxClassAccess_reset must come first, then the two register functions add lists, and the
 * class-loading checks read them and end the VM on a violation.
 */
#include "mx_port.h"

#include "mx_event_wait.h"
#include "mx_mem_stream.h"
#include "mx_native_memory.h"
#include "mx_property.h"
#include "mx_sections.h"
#include "mx_time.h"
#include "mx_trace.h"
#include "mx_vm_start.h"
#include "zv_device_services.h"
#include "zv_environment.h"
#include "zv_system.h"

#include <vmkit/vmkit.h>

#include <cstring>

namespace {

constexpr int kExtPackageLists = 5;
// The built-in list takes one of these places in mxClassAccess_reset, which leaves nine for
// registration.
constexpr int kInternalPackageLists = 10;

// Packages only the system JARs may define.
const char* const kSystemPackages[] = {"java/", "javax/", "com/moltra/", "jp/co/ornix/cldc/"};
// Internal classes of the runtime that application classes may not use.
const char* const kBuiltinInternalPackages[] = {"jp/co/ornix/cldc/", nullptr};

}  // namespace

struct mxPortState {
    // staticNext is the next free byte and staticLeft the number of bytes from there to the end of
    // the area; an allocation has to move both by the same amount.
    uint8_t* staticNext;
    int32_t staticLeft;
    // Non-zero sends the text of mxConsole_writeError to the program output instead of the VM log.
    int32_t stackTraceMode;
    int32_t prioritySchedule;
    // Only the pointers are stored, so a registered list and its strings must stay valid until
    // mxClassAccess_reset drops them. The count says how many leading places are in use.
    const char* const* extPackages[kExtPackageLists];
    int32_t extPackageCount;
    const char* const* internalPackages[kInternalPackageLists];
    int32_t internalPackageCount;
};

MX_VMBSS(mxPortState, g_mxPort);

// ---- Exit, parking, constants ------------------------------------------------

void mxPort_exitVm(int32_t code)
{
    mxVm_jumpToStartFrame(code);
}

void mxPort_getTimingParameters(int32_t* a, int32_t* b, int32_t* c)
{
    // A null pointer skips that value; the others are still stored.
    if (a)
        *a = 1;
    if (b)
        *b = 3000;
    if (c)
        *c = 180000;
}

void mxThread_waitForever()
{
    // A wake only starts the next wait, so the thread stays parked whatever events arrive.
    for (;;)
        ZvSystemWaitEvent(-1);
}

int32_t mxPrioritySchedule_get()
{
    return g_mxPort.prioritySchedule;
}

void mxPrioritySchedule_set(int32_t flag)
{
    g_mxPort.prioritySchedule = flag;
}

// ---- Static memory ---------------------------------------------------------------

void mxVm_setStaticArea(void* start, int32_t size)
{
    g_mxPort.staticNext = static_cast<uint8_t*>(start);
    // A null start or a size of zero or less leaves no bytes, so later requests above zero get
    // null.
    g_mxPort.staticLeft = start && size > 0 ? size : 0;
}

void* mxVm_allocStaticMemory(int32_t size)
{
    // The upper bound keeps size + 3 within int32_t: 0x7FFFFFFC + 3 is 0x7FFFFFFF, the largest
    // value it holds.
    if (size < 0 || size > 0x7FFFFFFC)
        return nullptr;
    // With 10 bytes left, a request for 5 is rounded to 8 and leaves 2; a following request for 1
    // needs 4 and gets null. A request for 0 returns the cursor without moving it. Results are
    // multiples of 4 only if the area starts on one.
    int32_t rounded = (size + 3) & ~3;
    if (rounded > g_mxPort.staticLeft)
        return nullptr;
    void* memory = g_mxPort.staticNext;
    g_mxPort.staticNext += rounded;
    g_mxPort.staticLeft -= rounded;
    return memory;
}

// ---- Console -----------------------------------------------------------------------

void mxConsole_write(const char* bytes, int32_t length)
{
    if (!bytes)
        return;
    // The cast keeps bytes above 0x7F positive: where char is signed, 0xE9 would otherwise be
    // passed as -23. A length of zero or less writes nothing.
    for (int32_t i = 0; i < length; ++i)
        ZvConsolePutChar(static_cast<unsigned char>(bytes[i]));
}

void mxConsole_setStackTraceMode(int32_t flag)
{
    g_mxPort.stackTraceMode = flag;
}

// The result depends on the route: the byte count for stack trace text, but 0 or -1 for the VM
// log. The first character the log refuses ends the output, and the text before it is already
// written.
int32_t mxConsole_writeError(const char* text)
{
    if (!text)
        return 0;
    if (g_mxPort.stackTraceMode) {
        int32_t length = static_cast<int32_t>(std::strlen(text));
        mxConsole_write(text, length);
        return length;
    }
    for (const char* p = text; *p; ++p) {
        if (ZvVmLogPutChar(static_cast<unsigned char>(*p)) < 0)
            return -1;
    }
    return 0;
}

int32_t mxConsole_putErrorChar(int32_t character)
{
    // Goes to the VM log whatever the stack trace mode is. Only the low 8 bits count, so 0x141 is
    // written as 0x41.
    return ZvVmLogPutChar(static_cast<WCHAR>(character & 0xFF)) < 0 ? -1 : 0;
}

// ---- Class-loading checks --------------------------------------------------------------

namespace {

bool IsSystemJar(const char* jarName)
{
    if (std::strcmp(jarName, "/sys.jar") == 0)
        return true;
    // One character of any kind may stand between "/ext" and ".jar": "/ext1.jar" has the nine
    // characters, while "/ext10.jar" has ten and is refused. Testing the length first keeps
    // jarName + 5 inside the string.
    return std::strlen(jarName) == 9 && std::strncmp(jarName, "/ext", 4) == 0 &&
           std::strcmp(jarName + 5, ".jar") == 0;
}

bool IsSeparator(char c)
{
    return c == '/' || c == '.';
}

// Whether the first length characters of name start with prefix, a '.' or
// '/' of the prefix matching either separator in the name. With
// bothWays false only a '.' of the prefix stands for a '/' of the name.
bool StartsWithPackage(const char* name, size_t length, const char* prefix, bool bothWays)
{
    size_t i = 0;
    for (; prefix[i]; ++i) {
        // The name need not be terminated at length, so the limit is tested before name[i] is
        // read.
        if (i >= length)
            return false;
        char n = name[i];
        char p = prefix[i];
        if (n == p)
            continue;
        if (bothWays ? (IsSeparator(n) && IsSeparator(p)) : (p == '.' && n == '/'))
            continue;
        return false;
    }
    // An empty prefix matches nothing. "com.foo." matches "com/foo/Bar" in both modes, "com/foo/"
    // matches "com.foo.Bar" only with bothWays. The final separator matters: "com/foo" would also
    // match "com/foobar/A".
    return i > 0;
}

bool InLists(const char* const* const* lists, int count, const char* name, size_t length, bool bothWays)
{
    for (int l = 0; l < count; ++l) {
        // A null entry ends a list, and a null list counts as empty.
        for (const char* const* entry = lists[l]; entry && *entry; ++entry) {
            if (StartsWithPackage(name, length, *entry, bothWays))
                return true;
        }
    }
    return false;
}

}  // namespace

int32_t mxClassLoad_checkSystemPackage(const char* className, const char* jarName)
{
    if (!className)
        return 0;
    // A null jarName does not count as a system JAR, so the class is still checked.
    if (jarName && IsSystemJar(jarName))
        return 0;
    size_t length = std::strlen(className);
    bool system = false;
    for (const char* package : kSystemPackages)
        system = system || StartsWithPackage(className, length, package, false);
    system = system || InLists(g_mxPort.extPackages, g_mxPort.extPackageCount, className, length, false);
    if (system)
        mxVm_fatal("Cannot load system package from Jar");
    return 0;
}

// Restricts only classes from /app.jar; any other JAR, or a null jarName, passes. className is
// read up to length and needs no terminator.
int32_t mxClassAccess_checkAppReference(const char* className, int32_t length, const char* jarName)
{
    if (!className || length < 1 || !jarName || std::strcmp(jarName, "/app.jar") != 0)
        return 0;
    if (InLists(g_mxPort.internalPackages, g_mxPort.internalPackageCount, className, static_cast<size_t>(length),
                true))
        mxVm_fatal("Cannot use class in Moltra internal package");
    return 0;
}

void mxInternalClassAccessRestriction_registerPackageNames(const char* const* list)
{
    if (!list)
        return;
    // The whole list is checked before it is stored, so one java/ entry keeps all of it out. A
    // list without entries passes and still takes a place.
    for (const char* const* entry = list; *entry; ++entry) {
        const char* name = *entry;
        if (std::strlen(name) >= 5 &&
            (std::strncmp(name, "java/", 5) == 0 || std::strncmp(name, "java.", 5) == 0)) {
            mxTrace_error("mxInternalClassAccessRestriction_registerPackageNames(): java/ cannot be registered.\n");
            mxVm_jumpToStartFrame(-1);
        }
    }
    // Unlike in mxExtPackages_register, one list too many is only traced and dropped: the VM start
    // goes on without restricting its packages.
    if (g_mxPort.internalPackageCount >= kInternalPackageLists) {
        mxTrace_error("mxInternalClassAccessRestriction_registerPackageNames(): too many lists.\n");
        return;
    }
    g_mxPort.internalPackages[g_mxPort.internalPackageCount++] = list;
}

void mxExtPackages_register(const char* const* list)
{
    if (!list)
        return;
    if (g_mxPort.extPackageCount >= kExtPackageLists) {
        mxTrace_error("mxExtPackages_register(): too many lists.\n");
        // This jump does not return, so the store below is reached only while the array has a free
        // place.
        mxVm_jumpToStartFrame(-1);
    }
    g_mxPort.extPackages[g_mxPort.extPackageCount++] = list;
}

void mxClassAccess_reset()
{
    g_mxPort.extPackageCount = 0;
    g_mxPort.internalPackageCount = 0;
    // Stored directly in place 0, which is free because the count was just cleared.
    g_mxPort.internalPackages[g_mxPort.internalPackageCount++] = kBuiltinInternalPackages;
}

// ---- Native lookup, temporary resources -------------------------------------------------

void* mxNative_lookupNonRomMethod(const char* className, int32_t classLength, const char* methodName,
                                  int32_t methodLength)
{
    if (!className || !methodName || classLength < 0 || methodLength < 0 || classLength > 0x3FFFFFFF ||
        methodLength > 0x3FFFFFFF)
        return nullptr;
    // One block holds both names, each with its own terminator, since the caller passes lengths:
    // "a/B" and "run" take 3 + 3 + 2 = 8 bytes, with the method name at offset 4.
    char* names = static_cast<char*>(mxMemory_allocPointer(classLength + methodLength + 2));
    if (!names)
        return nullptr;
    std::memcpy(names, className, static_cast<size_t>(classLength));
    names[classLength] = '\0';
    char* method = names + classLength + 1;
    std::memcpy(method, methodName, static_cast<size_t>(methodLength));
    method[methodLength] = '\0';
    void* function = ZvExtLibFindNative(names, method);
    // The names serve only the lookup, so the block is freed whether or not a function was found.
    mxMemory_freePointer(names);
    return function;
}

// No native of this system takes temporary resources, so the list stays
// empty; the kit still calls both slots around every native call.
void mxTempResource_reset() {}
void mxTempResource_releaseAll() {}

// ---- The slot table ---------------------------------------------------------------------

namespace {

// Gives the plain pointer of the lookup the function type the slot needs; null stays null.
VmkitNativeFunction SlotLookupNative(const char* className, int32_t classLength, const char* methodName,
                                     int32_t methodLength)
{
    return reinterpret_cast<VmkitNativeFunction>(
        mxNative_lookupNonRomMethod(className, classLength, methodName, methodLength));
}
void SlotExit(int32_t code)
{
    mxPort_exitVm(code);
}
void SlotWaitForever()
{
    mxThread_waitForever();
}
void SlotInitCacheFlush()
{
    ZvSysInitCacheFlush();
}
void SlotFlushInstructionCache(void* address, int32_t size)
{
    ZvSysFlushInstructionCache(address, size);
}
void SlotNothing() {}
void* SlotMemoryCopy(void* destination, const void* source, size_t size)
{
    return std::memcpy(destination, source, size);
}
// Separate from SlotMemoryCopy because memmove allows the two ranges to overlap and memcpy does
// not.
void* SlotMemoryMove(void* destination, const void* source, size_t size)
{
    return std::memmove(destination, source, size);
}
int SlotStringCompare(const char* first, const char* second)
{
    return std::strcmp(first, second);
}
const char* SlotGetProperty(const char* key)
{
    return mxProperty_getUtf8(key);
}

}  // namespace

// slots must point to a table, as it is written without a test.
void mxPort_fillSlots(VmkitPortingSlots* slots)
{
    slots->resourceOpen = mxResource_open;
    slots->resourceClose = mxMemStream_close;
    slots->resourceRead = mxResource_read;
    slots->resourceGetSize = mxResource_getSize;
    slots->resourceExists = mxResource_exists;
    slots->resourceSeek = mxMemStream_seek;
    slots->exitVm = SlotExit;
    slots->waitForEvent = mxPort_waitForEvent;
    slots->getProperty = SlotGetProperty;
    slots->checkSystemPackage = mxClassLoad_checkSystemPackage;
    slots->checkAppReference = mxClassAccess_checkAppReference;
    slots->lookupNonRomMethod = SlotLookupNative;
    slots->consoleWrite = mxConsole_write;
    slots->tempResourceReset = mxTempResource_reset;
    slots->tempResourceReleaseAll = mxTempResource_releaseAll;
    slots->setStackTraceMode = mxConsole_setStackTraceMode;
    slots->partsInitializer = mxParts_Initializer;
    slots->prioritySchedule = mxPrioritySchedule_get;
    slots->getTimingParameters = mxPort_getTimingParameters;
    slots->writeError = mxConsole_writeError;
    slots->currentTimeMillis = mxTime_currentTimeMillis;
    slots->monotonicMillis = mxTime_monotonicMillis;
    slots->waitForever = SlotWaitForever;
    slots->startTicks = mxTimer_startTicks;
    slots->stopTicks = mxTimer_stopTicks;
    slots->suspendTicks = mxTimer_suspendTicks;
    slots->resumeTicks = mxTimer_resumeTicks;
    slots->startSlice = mxTimer_startSlice;
    slots->isSliceExpired = mxTimer_isSliceExpired;
    slots->initCacheFlush = SlotInitCacheFlush;
    slots->flushInstructionCache = SlotFlushInstructionCache;
    slots->allocStaticMemory = mxVm_allocStaticMemory;
    slots->nothing = SlotNothing;
    slots->memoryCopy = SlotMemoryCopy;
    slots->memoryMove = SlotMemoryMove;
    slots->stringCompare = SlotStringCompare;
    slots->putErrorChar = mxConsole_putErrorChar;
}

void mxPort_registerSlots()
{
    VmkitPortingSlots slots;
    // Cleared first so that a member mxPort_fillSlots leaves out would read as null, not as old
    // stack contents.
    std::memset(&slots, 0, sizeof slots);
    mxPort_fillSlots(&slots);
    vmkitSetPortingSlots(&slots);
}
