#include "services_kit_fixture.h"

#include "mx_native_memory.h"
#include "mx_property.h"

#include <cstring>

// Bounds of the zero-initialised VM data section, reset before every test as
// the VM start resets it before every run.
extern "C" {
// For a section whose name is a valid C identifier the linker supplies these symbols; only their
// addresses matter, and the distance between them is the section's size.
extern char __start_vmbss[];
extern char __stop_vmbss[];
}

namespace {

alignas(8) unsigned char g_area[ServicesKit::kAreaSize];
unsigned char* g_staticNext = nullptr;
int g_staticLeft = 0;
std::string g_log;

// Bump allocator over the part of the area behind the native share. Blocks are not given back
// singly; the next SetUp rewinds the pointer.
void* AllocStatic(int32_t size)
{
    // Rounds up to a multiple of four, so 5 takes 8 bytes and 8 stays 8. A size of zero yields the
    // current position without advancing it.
    int rounded = (size + 3) & ~3;
    if (size < 0 || rounded > g_staticLeft)
        return nullptr;
    void* result = g_staticNext;
    g_staticNext += rounded;
    g_staticLeft -= rounded;
    return result;
}

[[noreturn]] void ExitVm(int32_t code)
{
    throw KitExit{code};
}

int32_t PutErrorChar(int32_t character)
{
    // Keeps the low byte only and appends to the same log as WriteError, so both kinds of output
    // stay in order.
    g_log.push_back(static_cast<char>(character));
    return 0;
}

void Nothing() {}
void* OpenNothing(const char*)
{
    return nullptr;
}
int32_t CloseNothing(void*)
{
    return -1;
}
int32_t ReadNothing(void*, void*, int32_t, int32_t)
{
    return 0;
}
int32_t SizeNothing(void*)
{
    return -1;
}
int32_t ExistsNothing(const char*)
{
    return 0;
}
int32_t SeekNothing(void*, int32_t, int32_t)
{
    return -1;
}
void WaitNothing(VmkitBlockedThread*, int32_t, int64_t) {}
int32_t CheckClass(const char*, const char*)
{
    return 0;
}
int32_t CheckReference(const char*, int32_t, const char*)
{
    return 0;
}
VmkitNativeFunction LookupNothing(const char*, int32_t, const char*, int32_t)
{
    return nullptr;
}
void ConsoleNothing(const char*, int32_t) {}
void FlagNothing(int32_t) {}
int32_t Zero()
{
    return 0;
}
void Timing(int32_t* a, int32_t* b, int32_t* c)
{
    *a = 1;
    *b = 3000;
    *c = 180000;
}
int32_t WriteError(const char* text)
{
    g_log += text;
    return 0;
}
// Time stands still at zero for both clock slots, so a difference between two readings is zero.
int64_t Millis()
{
    return 0;
}
[[noreturn]] void WaitForever()
{
    throw KitExit{-1};
}
void FlushNothing(void*, int32_t) {}

VmkitPortingSlots MakeSlots()
{
    // Value-initialised, so a slot not assigned below is null.
    VmkitPortingSlots slots{};
    slots.resourceOpen = OpenNothing;
    slots.resourceClose = CloseNothing;
    slots.resourceRead = ReadNothing;
    slots.resourceGetSize = SizeNothing;
    slots.resourceExists = ExistsNothing;
    slots.resourceSeek = SeekNothing;
    slots.exitVm = ExitVm;
    slots.waitForEvent = WaitNothing;
    slots.getProperty = mxProperty_getUtf8;
    slots.checkSystemPackage = CheckClass;
    slots.checkAppReference = CheckReference;
    slots.lookupNonRomMethod = LookupNothing;
    slots.consoleWrite = ConsoleNothing;
    slots.tempResourceReset = Nothing;
    slots.tempResourceReleaseAll = Nothing;
    slots.setStackTraceMode = FlagNothing;
    slots.partsInitializer = Nothing;
    slots.prioritySchedule = Zero;
    slots.getTimingParameters = Timing;
    slots.writeError = WriteError;
    slots.currentTimeMillis = Millis;
    slots.monotonicMillis = Millis;
    slots.waitForever = WaitForever;
    slots.startTicks = Zero;
    slots.stopTicks = Nothing;
    slots.suspendTicks = Nothing;
    slots.resumeTicks = Nothing;
    slots.startSlice = Nothing;
    slots.isSliceExpired = Zero;
    slots.initCacheFlush = Nothing;
    slots.flushInstructionCache = FlushNothing;
    slots.allocStaticMemory = AllocStatic;
    slots.nothing = Nothing;
    slots.memoryCopy = std::memcpy;
    slots.memoryMove = std::memmove;
    slots.stringCompare = std::strcmp;
    slots.putErrorChar = PutErrorChar;
    return slots;
}

void (*g_native)() = nullptr;

void RunStoredNative()
{
    g_native();
}

}  // namespace

void ServicesKit::SetUp()
{
    std::memset(__start_vmbss, 0, static_cast<size_t>(__stop_vmbss - __start_vmbss));
    std::memset(g_area, 0, sizeof g_area);
    g_log.clear();
    VmkitPortingSlots slots = MakeSlots();
    vmkitSetPortingSlots(&slots);
    // Set before standalone mode starts, so AllocStatic can serve requests from then on: 3145728 -
    // 65536 leaves 3080192 bytes.
    g_staticNext = g_area + kNativeShare;
    g_staticLeft = kAreaSize - kNativeShare;
    mxMemory_setNativeRange(g_area, kAreaSize);
    mxMemory_initialize(g_area, kNativeShare);
    mxMemory_resetHandlePages();
    // A failure here leaves SetUp at once; GoogleTest then skips the test body but still runs
    // TearDown.
    ASSERT_EQ(vmkitBeginStandalone(), 0);
    mxProperty_initBuffer();
}

void ServicesKit::TearDown()
{
    vmkitEndStandalone();
    // Undoes settings a test may have changed, so they don't carry over into the next one.
    vmkitSetHeapLimit(0);
    vmkitFailAllocations(0, 0);
    vmkitSetMovingCollections(0);
    vmkitSetPortingSlots(nullptr);
}

const std::string& ServicesKit::Log()
{
    return g_log;
}

void ServicesKit::ClearLog()
{
    g_log.clear();
}

unsigned char* ServicesKit::Area()
{
    return g_area;
}

int32_t ServicesKit::RunAsNative(void (*fn)(), VmkitCallResult* result)
{
    // Must be stored before the invoke, because the registered function takes no argument and
    // finds fn through this variable.
    g_native = fn;
    vmkitRegisterNative("Test", "run", nullptr, RunStoredNative);
    VmkitCall call{"Test", "run", nullptr, nullptr, nullptr, 0};
    return vmkitInvoke(&call, result);
}

std::string ServicesKit::ExceptionClass(const VmkitCallResult& result)
{
    if (!result.exception)
        return "";
    const char* name = vmkitClassName(vmkitObjectClass(result.exception));
    return name ? name : "";
}
