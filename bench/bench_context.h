// A graphics context of the porting layer drawing into a benchmark's pixels.
// The context and its target live in the VM's native memory, whose
// addresses the porting layer takes as 32-bit handles (in the native build
// too, where that memory lies below 2 GB).
#pragma once

#include "bench_native_memory.h"
#include "km_service.h"
#include "raster.h"
#include "zv_graphics.h"

#include <cstdint>

namespace bench {

// A surface record of the given pixels in native memory; its handle is the
// record's address.
inline RasterSurface* NativeSurface(uint16_t* pixels, int width, int height)
{
    BenchUseNativeMemory();
    auto* surface = static_cast<RasterSurface*>(KmMemAllocPointer(int(sizeof(RasterSurface))));
    *surface = {pixels, width, height, RASTER_ALPHA_OPAQUE, 1, nullptr};
    return surface;
}

inline int32_t HandleOf(const void* record)
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(record));
}

class Context {
public:
    Context(uint16_t* pixels, int width, int height) : target_(NativeSurface(pixels, width, height))
    {
        context_ = static_cast<ZvGraphics*>(KmMemAllocPointer(int(sizeof(ZvGraphics))));
        context_->surface = target_;
        context_->clipWidth = width;
        context_->clipHeight = height;
    }
    ~Context()
    {
        KmMemFreePointer(context_);
        KmMemFreePointer(target_);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    int Handle() const { return HandleOf(context_); }

private:
    RasterSurface* target_;
    ZvGraphics* context_ = nullptr;
};

}  // namespace bench
