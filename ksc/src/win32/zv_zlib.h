// The porting layer's zlib streams: a fixed table of eight slots, each a zlib
// stream with a public view that callers fill and read between calls.
#pragma once

#include <cstdint>

#include <zlib.h>

struct ZvZlibStreamView {
    const uint8_t* nextIn;
    uint32_t availIn;
    uint32_t totalIn;
    uint8_t* nextOut;
    uint32_t availOut;
    uint32_t totalOut;
    void* opaque;  // handed to the allocation callbacks
};

struct ZvZlibSlot {
    ZvZlibStreamView view;
    ZvZlibSlot* self;
    z_stream stream;
    int32_t inUse;
    int32_t started;  // inflateInit succeeded and inflateEnd has not run
};

constexpr int kZvZlibSlotCount = 8;

void ZvZlibSlotsReset();
void ZvZlibSlotsFree();
ZvZlibSlot* ZvZlibSlotAlloc(alloc_func zalloc, free_func zfree);
int ZvZlibSlotFree(ZvZlibSlot* slot);
int ZvZlibInflateInit(ZvZlibSlot* slot);
int ZvZlibInflate(ZvZlibSlot* slot, int flush);
int ZvZlibInflateEnd(ZvZlibSlot* slot);
