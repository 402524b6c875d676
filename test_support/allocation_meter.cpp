#include "allocation_meter.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator interface (GCC installs no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* block);
}
#endif

namespace {

// Bytes held now and the most held since the last meter started; one meter
// at a time is the tests' use, so a later meter simply restarts the peak.
std::atomic<int64_t> g_held{0};
std::atomic<int64_t> g_peak{0};

void Took(size_t bytes)
{
    const int64_t now = g_held.fetch_add(int64_t(bytes), std::memory_order_relaxed) + int64_t(bytes);
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void Gave(size_t bytes)
{
    g_held.fetch_sub(int64_t(bytes), std::memory_order_relaxed);
}

#if defined(__SANITIZE_ADDRESS__)

void OnMalloc(const volatile void* block, size_t size)
{
    if (block)
        Took(size);
}

void OnFree(const volatile void* block)
{
    if (block)
        Gave(__sanitizer_get_allocated_size(block));
}

// The hooks are in place before any test runs.
const bool g_hooked = [] {
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    return true;
}();

#endif

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)

// The C library's own allocator under its exported second names; the
// definitions below take the place of its malloc family for the whole
// process, the shared libraries included.
extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t size)
{
    void* block = __libc_malloc(size);
    if (block)
        Took(malloc_usable_size(block));
    return block;
}

void free(void* block)
{
    if (!block)
        return;
    Gave(malloc_usable_size(block));
    __libc_free(block);
}

void* calloc(size_t count, size_t size)
{
    void* block = __libc_calloc(count, size);
    if (block)
        Took(malloc_usable_size(block));
    return block;
}

void* realloc(void* block, size_t size)
{
    if (!block)
        return malloc(size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    const size_t before = malloc_usable_size(block);
    void* moved = __libc_realloc(block, size);
    if (!moved)
        return nullptr;
    // Both blocks may exist for a moment: the new one counts first.
    Took(malloc_usable_size(moved));
    Gave(before);
    return moved;
}

// The C library's own reallocarray would reach its realloc directly, past
// the count.
void* reallocarray(void* block, size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, count * size);
}

void* memalign(size_t alignment, size_t size)
{
    void* block = __libc_memalign(alignment, size);
    if (block)
        Took(malloc_usable_size(block));
    return block;
}

void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* block = memalign(alignment, size);
    if (!block)
        return ENOMEM;
    *out = block;
    return 0;
}
}

#endif

namespace test_support {

AllocationMeter::AllocationMeter() : start_(g_held.load())
{
    g_peak.store(start_);
}

int64_t AllocationMeter::Peak() const
{
    const int64_t peak = g_peak.load() - start_;
    return peak > 0 ? peak : 0;
}

}  // namespace test_support
