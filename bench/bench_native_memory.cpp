/*
 * Backs the VM's native memory with a static array; repeat calls return early.
 */
#include "bench_native_memory.h"

#include "mx_native_memory.h"

namespace {

// 48 * 1048576 = 50331648 bytes, within int's range.
constexpr int kAreaSize = 48 << 20;
alignas(8) unsigned char g_area[kAreaSize];

}  // namespace

void BenchUseNativeMemory()
{
    static bool ready = false;
    if (ready)
        return;
    mxMemory_setNativeRange(g_area, kAreaSize);
    mxMemory_initialize(g_area, kAreaSize);
    ready = true;
}
