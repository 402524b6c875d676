/*
 * Gives the kit a porting layer that runs entirely in memory, so tests can steer it and look at
 * what it asked for. InstallFakeSlots creates one global FakeSlots and registers a table of plain
 * functions that read and record into it; it has to run before Fake() or any slot that uses it.
 * Time is a counter that waits move on, so no test really sleeps. Slots that would end or hang the
 * process throw KitExit instead, and ExitCodeOf turns that back into a code. MakeJar supplies the
 * bytes for JAR resources.
 */
#include "fake_slots.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kits::vmkit::testing {

namespace {

// Borrows its bytes from the resources map, so an entry must stay in place while a stream on it is
// open.
struct Stream {
    const std::vector<uint8_t>* data;
    int32_t position;
};

FakeSlots* g_fake = nullptr;

void* ResourceOpen(const char* name)
{
    auto it = Fake().resources.find(name);
    if (it == Fake().resources.end())
        return nullptr;
    // The caller owns the stream until ResourceClose deletes it.
    return new Stream{&it->second, 0};
}

int32_t ResourceClose(void* stream)
{
    delete static_cast<Stream*>(stream);
    return 0;
}

int32_t ResourceRead(void* stream, void* buffer, int32_t elementSize, int32_t count)
{
    auto* s = static_cast<Stream*>(stream);
    int32_t want = elementSize * count;
    int32_t left = static_cast<int32_t>(s->data->size()) - s->position;
    // The result counts bytes, not elements, and may end inside an element: 3 elements of 4 bytes
    // with 10 bytes left give 10. At the end of the data it is 0.
    int32_t n = want < left ? want : left;
    if (n <= 0)
        return 0;
    std::memcpy(buffer, s->data->data() + s->position, static_cast<size_t>(n));
    s->position += n;
    return n;
}

int32_t ResourceGetSize(void* stream)
{
    return static_cast<int32_t>(static_cast<Stream*>(stream)->data->size());
}

int32_t ResourceExists(const char* name)
{
    return Fake().resources.count(name) ? 1 : 0;
}

int32_t ResourceSeek(void* stream, int32_t offset, int32_t whence)
{
    auto* s = static_cast<Stream*>(stream);
    int32_t base = whence == 0 ? 0 : whence == 1 ? s->position : static_cast<int32_t>(s->data->size());
    // The end itself is a valid target, and a refused seek leaves the position as it was. In a
    // resource of 10 bytes, offset -4 from the end gives 6.
    int32_t target = base + offset;
    if (target < 0 || target > static_cast<int32_t>(s->data->size()))
        return -1;
    s->position = target;
    return 0;
}

void ExitVm(int32_t code)
{
    // Throwing unwinds through the kit's own frames, so nothing after the exit call runs and the
    // test process lives on.
    throw KitExit{code};
}

void WaitForEvent(VmkitBlockedThread* blocked, int32_t count, int64_t timeout)
{
    FakeSlots& f = Fake();
    // Recorded before the hook runs, so the hook already sees its own wait in the lists.
    f.waitTimeouts.push_back(timeout);
    f.waitCounts.push_back(count);
    // A hook replaces the clock step: it must move the clock itself if sleepers are to become due.
    // Without one, a wait of 50 moves the clock from 1000 to 1050, while 0 and -1 leave it
    // unchanged.
    if (f.onWait)
        f.onWait(blocked, count, timeout);
    else if (timeout > 0)
        f.clock += timeout;
}

const char* GetProperty(const char*)
{
    return nullptr;
}

// As the wrapper does: system packages may only come from the kit's own JARs.
int32_t CheckSystemPackage(const char* className, const char* jarName)
{
    // Recorded before the refusal below, so a rejected class shows up in the list too.
    Fake().systemPackageChecks.emplace_back(className, jarName);
    if (std::strncmp(className, "javax/", 6) == 0 && std::strcmp(jarName, "/app.jar") == 0)
        vmkitFatal("Cannot load system package from Jar");
    return 0;
}

int32_t CheckAppReference(const char* className, int32_t length, const char* jar)
{
    // The class name comes with a length, so the copy relies on that and not on a terminator.
    Fake().appReferenceChecks.emplace_back(std::string(className, static_cast<size_t>(length)), jar);
    return 0;
}

VmkitNativeFunction LookupNonRomMethod(const char* cls, int32_t clen, const char* method, int32_t mlen)
{
    std::string key = std::string(cls, static_cast<size_t>(clen)) + "." +
                      std::string(method, static_cast<size_t>(mlen));
    // Misses are recorded as well, which lets a test check what was asked for and in which order.
    Fake().lookups.push_back(key);
    auto it = Fake().lookupTable.find(key);
    return it == Fake().lookupTable.end() ? nullptr : it->second;
}

void ConsoleWrite(const char* bytes, int32_t length)
{
    Fake().log.append(bytes, static_cast<size_t>(length));
}

void Nothing() {}
void SetStackTraceMode(int32_t) {}

void PartsInitializer()
{
    ++Fake().partsInitialized;
    if (Fake().onPartsInitializer)
        Fake().onPartsInitializer();
}

int32_t PrioritySchedule()
{
    return 0;
}

void GetTimingParameters(int32_t* a, int32_t* b, int32_t* c)
{
    ++Fake().timingQueries;
    *a = 1;
    *b = 3000;
    *c = 180000;
}

int32_t WriteError(const char* text)
{
    Fake().log += text;
    return 0;
}

int64_t CurrentTimeMillis()
{
    return Fake().clock;
}

int64_t MonotonicMillis()
{
    return Fake().clock;
}

void WaitForever()
{
    // Throws instead of waiting, so a kit that stops for good ends the test and does not hang it.
    throw KitExit{0x7FFFFFFF};
}

int32_t StartTicks()
{
    ++Fake().ticksStarted;
    return 1;
}

void StopTicks()
{
    ++Fake().ticksStopped;
}

void StartSlice()
{
    // Starting again from 0 makes the expiry count apply to each slice on its own.
    Fake().sliceCalls = 0;
}

int32_t IsSliceExpired()
{
    FakeSlots& f = Fake();
    // With sliceEvery at 3, calls 1 and 2 report false and call 3 true. At 0 the first test stops
    // the expression, which also avoids a modulo by zero.
    return f.sliceEvery > 0 && ++f.sliceCalls % f.sliceEvery == 0 ? 1 : 0;
}

void FlushInstructionCache(void*, int32_t) {}

void* AllocStaticMemory(int32_t size)
{
    FakeSlots& f = Fake();
    // Rounding to multiples of 4 keeps each block's offset word-aligned: 5 bytes take 8.
    size_t rounded = (static_cast<size_t>(size) + 3) & ~size_t{3};
    // The room left is found by subtraction, which cannot wrap because staticUsed never passes the
    // buffer's size. A refused request uses up nothing.
    if (size < 0 || f.staticMemory.size() - f.staticUsed < rounded)
        return nullptr;
    void* p = f.staticMemory.data() + f.staticUsed;
    f.staticUsed += rounded;
    return p;
}

int32_t PutErrorChar(int32_t c)
{
    Fake().log += static_cast<char>(c);
    return 0;
}

}  // namespace

FakeSlots& Fake()
{
    return *g_fake;
}

void InstallFakeSlots()
{
    // Static memory and resource bytes from the previous fake die with it, so nothing may still
    // use them at this point.
    delete g_fake;
    g_fake = new FakeSlots();
    // Value-initialized, so a slot without an assignment below is null rather than garbage.
    VmkitPortingSlots slots{};
    slots.resourceOpen = ResourceOpen;
    slots.resourceClose = ResourceClose;
    slots.resourceRead = ResourceRead;
    slots.resourceGetSize = ResourceGetSize;
    slots.resourceExists = ResourceExists;
    slots.resourceSeek = ResourceSeek;
    slots.exitVm = ExitVm;
    slots.waitForEvent = WaitForEvent;
    slots.getProperty = GetProperty;
    slots.checkSystemPackage = CheckSystemPackage;
    slots.checkAppReference = CheckAppReference;
    slots.lookupNonRomMethod = LookupNonRomMethod;
    slots.consoleWrite = ConsoleWrite;
    slots.tempResourceReset = Nothing;
    slots.tempResourceReleaseAll = Nothing;
    slots.setStackTraceMode = SetStackTraceMode;
    slots.partsInitializer = PartsInitializer;
    slots.prioritySchedule = PrioritySchedule;
    slots.getTimingParameters = GetTimingParameters;
    slots.writeError = WriteError;
    slots.currentTimeMillis = CurrentTimeMillis;
    slots.monotonicMillis = MonotonicMillis;
    slots.waitForever = WaitForever;
    slots.startTicks = StartTicks;
    slots.stopTicks = StopTicks;
    slots.suspendTicks = Nothing;
    slots.resumeTicks = Nothing;
    slots.startSlice = StartSlice;
    slots.isSliceExpired = IsSliceExpired;
    slots.initCacheFlush = Nothing;
    slots.flushInstructionCache = FlushInstructionCache;
    slots.allocStaticMemory = AllocStaticMemory;
    slots.nothing = Nothing;
    slots.memoryCopy = std::memcpy;
    slots.memoryMove = std::memmove;
    slots.stringCompare = std::strcmp;
    slots.putErrorChar = PutErrorChar;
    vmkitSetPortingSlots(&slots);
}

std::vector<uint8_t> MakeJar(const std::vector<std::string>& names)
{
    std::vector<uint8_t> jar;
    // ZIP fields are little-endian, so the low byte goes first: 0x1234 becomes 34 12.
    auto u16 = [&](uint32_t v) {
        jar.push_back(static_cast<uint8_t>(v));
        jar.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    for (const std::string& name : names) {
        // Signature of a central directory entry. Each entry takes 46 bytes plus its name, so a
        // name of 9 characters makes 55.
        u32(0x02014b50);
        for (int i = 0; i < 6; ++i)
            u16(0);  // versions, flags, method, time, date
        u32(0);      // crc
        u32(0);
        u32(0);  // sizes
        u16(static_cast<uint32_t>(name.size()));
        u16(0);
        u16(0);  // extra, comment
        u16(0);
        u16(0);  // disk, internal attributes
        u32(0);  // external attributes
        u32(0);  // local header offset
        jar.insert(jar.end(), name.begin(), name.end());
    }
    // Taken before the end record is appended, because the size must cover the entries alone.
    uint32_t dirSize = static_cast<uint32_t>(jar.size());
    u32(0x06054b50);
    u16(0);
    u16(0);
    // The count appears twice: entries on this disk and entries in total, equal for an archive in
    // one piece.
    u16(static_cast<uint32_t>(names.size()));
    u16(static_cast<uint32_t>(names.size()));
    u32(dirSize);
    // The directory starts at offset 0, as no file data comes before it.
    u32(0);
    u16(0);
    return jar;
}

int32_t ExitCodeOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const KitExit& e) {
        return e.code;
    }
    // An ASSERT macro would not compile here, since it returns without a value; this one records
    // the failure and lets the function return a code.
    ADD_FAILURE() << "the run did not end through the exit slot";
    return 0x7FFFFFFF;
}

}  // namespace kits::vmkit::testing
