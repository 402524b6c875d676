// Native stand-ins for what the measured code needs of the runtime around
// it. The porting layer passes the VM's native memory as 32-bit handles
// (graphics contexts, images, surfaces), so the memory comes from an area
// mapped in the lowest two gigabytes, where every address fits an int.
#include "bench_native_memory.h"
#include "km_service.h"
#include "mx_trace.h"
#include "raster.h"
#include "utils/trace_log.h"

#include <sys/mman.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Blocks of power-of-two sizes, each after a header that names its class;
// freed blocks wait in their class's list for the next request.
constexpr size_t kAreaSize = size_t(256) << 20;
constexpr size_t kHeader = 16;
constexpr int kClasses = 31;

struct Area {
    std::mutex lock;
    unsigned char* next = nullptr;
    unsigned char* end = nullptr;
    std::vector<unsigned char*> free[kClasses];
};

Area& TheArea()
{
    static Area* area = [] {
        auto* a = new Area;
        void* p = mmap(nullptr, kAreaSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        if (p == MAP_FAILED) {
            std::fprintf(stderr, "bench: cannot map the native memory below 2 GB\n");
            std::exit(1);
        }
        a->next = static_cast<unsigned char*>(p);
        a->end = a->next + kAreaSize;
        return a;
    }();
    return *area;
}

int ClassOf(size_t size)
{
    int c = 4;
    while ((size_t(1) << c) < size)
        ++c;
    return c;
}

}  // namespace

void BenchUseNativeMemory() {}

void* KmMemAllocPointer(int size)
{
    if (size < 1)
        return nullptr;
    const int c = ClassOf(size_t(size));
    if (c >= kClasses)
        return nullptr;
    Area& a = TheArea();
    unsigned char* block = nullptr;
    {
        std::lock_guard<std::mutex> guard(a.lock);
        if (!a.free[c].empty()) {
            block = a.free[c].back();
            a.free[c].pop_back();
        } else if (size_t(a.end - a.next) >= kHeader + (size_t(1) << c)) {
            block = a.next;
            a.next += kHeader + (size_t(1) << c);
        }
    }
    if (!block)
        return nullptr;
    std::memcpy(block, &c, sizeof c);
    // The VM's native memory comes cleared.
    std::memset(block + kHeader, 0, size_t(size));
    return block + kHeader;
}

void KmMemFreePointer(void* pointer)
{
    if (!pointer)
        return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
    int c = 0;
    std::memcpy(&c, block, sizeof c);
    Area& a = TheArea();
    std::lock_guard<std::mutex> guard(a.lock);
    a.free[c].push_back(block);
}

// The VM's virtual screen: the benchmarks draw into surfaces of their own,
// this one only answers the calls that name no surface.
RasterSurface* kjava_gfx_getScreenSurface()
{
    static std::vector<uint16_t> pixels(240 * 320);
    static RasterSurface screen = {pixels.data(), 240, 320, RASTER_ALPHA_OPAQUE, 1, nullptr};
    return &screen;
}

// The traces go to standard error.
namespace {
int Trace(const char* format, va_list args)
{
    std::vfprintf(stderr, format, args);
    return 0;
}
}  // namespace

int mxTrace_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Trace(format, args);
    va_end(args);
    return 0;
}

int mxTrace_warn(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Trace(format, args);
    va_end(args);
    return 0;
}

void TraceLog_PrintfA(int, const char* function, int, bool, bool, const char* format, ...)
{
    std::fprintf(stderr, "[%s] ", function);
    va_list args;
    va_start(args, format);
    Trace(format, args);
    va_end(args);
    std::fputc('\n', stderr);
}
