#include "kernel/address_layout.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace platform::kernel {

uintptr_t ReserveLowAddressSpace()
{
    // mmap without a hint hands out the lowest free range on one kernel and
    // the highest on another; taking ranges of ever smaller sizes until each
    // size comes back at or above the boundary (or not at all) fills every
    // gap below it, whichever way the kernel searches. The ranges are never
    // released: they are the point.
    uintptr_t reserved = 0;
    constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    for (size_t size = size_t{256} << 20; size >= 4096; size /= 2) {
        for (;;) {
            void* p = mmap(nullptr, size, PROT_NONE, kFlags, -1, 0);
            if (p == MAP_FAILED)
                break;
            const auto address = reinterpret_cast<uintptr_t>(p);
            if (address >= kHighAddressBoundary) {
                munmap(p, size);
                break;
            }
            if (address + size > kHighAddressBoundary) {
                // Keep only the part below the boundary.
                munmap(reinterpret_cast<void*>(kHighAddressBoundary), address + size - kHighAddressBoundary);
                reserved += kHighAddressBoundary - address;
                continue;
            }
            reserved += size;
        }
    }
    return reserved;
}

uintptr_t ApplyAddressLayout()
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer lays out its shadow and its allocator's regions
    // itself and fails when the space below 2 GB is taken from it: the mode
    // is for the plain build.
    return 0;
#endif
    const char* value = std::getenv("MOLTRA_HIGH_ADDRESSES");
    if (!value || !*value || std::strcmp(value, "0") == 0)
        return 0;
    return ReserveLowAddressSpace();
}

}  // namespace platform::kernel
