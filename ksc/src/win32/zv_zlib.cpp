// Eight zlib stream slots shared by the decoders of the porting layer. The
// stream record goes to zlib with the installed library's own version text
// and record size, so a zlib of another build is refused rather than misread.
//
// Images are decoded by the VM's execution thread and by the application
// manager's threads, so taking and giving back a slot is guarded; a slot
// once taken belongs to its one decode until it is given back.
#include "zv_zlib.h"

#include <cstring>
#include <mutex>

namespace {

ZvZlibSlot g_slots[kZvZlibSlotCount];
std::mutex g_slotLock;

void ViewToStream(ZvZlibSlot* s)
{
    s->stream.next_in = const_cast<Bytef*>(s->view.nextIn);
    s->stream.avail_in = s->view.availIn;
    s->stream.total_in = s->view.totalIn;
    s->stream.next_out = s->view.nextOut;
    s->stream.avail_out = s->view.availOut;
    s->stream.total_out = s->view.totalOut;
    s->stream.opaque = s->view.opaque;
}

void StreamToView(ZvZlibSlot* s)
{
    s->view.nextIn = s->stream.next_in;
    s->view.availIn = s->stream.avail_in;
    s->view.totalIn = uint32_t(s->stream.total_in);
    s->view.nextOut = s->stream.next_out;
    s->view.availOut = s->stream.avail_out;
    s->view.totalOut = uint32_t(s->stream.total_out);
}

bool IsSlot(const ZvZlibSlot* slot)
{
    for (const ZvZlibSlot& s : g_slots)
        if (&s == slot)
            return true;
    return false;
}

void Clear(ZvZlibSlot* s)
{
    std::memset(s, 0, sizeof(*s));
    s->self = s;
}

}  // namespace

void ZvZlibSlotsReset()
{
    std::lock_guard<std::mutex> hold(g_slotLock);
    for (ZvZlibSlot& s : g_slots)
        Clear(&s);
}

void ZvZlibSlotsFree()
{
    // A stream still open at shut-down is ended first so that zlib's own
    // state goes back to the heap.
    std::lock_guard<std::mutex> hold(g_slotLock);
    for (ZvZlibSlot& s : g_slots) {
        if (!s.inUse)
            continue;
        if (s.started)
            inflateEnd(&s.stream);
        Clear(&s);
    }
}

ZvZlibSlot* ZvZlibSlotAlloc(alloc_func zalloc, free_func zfree)
{
    std::lock_guard<std::mutex> hold(g_slotLock);
    for (ZvZlibSlot& s : g_slots) {
        if (s.inUse)
            continue;
        Clear(&s);
        s.inUse = 1;
        s.stream.zalloc = zalloc;
        s.stream.zfree = zfree;
        return &s;
    }
    return nullptr;
}

int ZvZlibSlotFree(ZvZlibSlot* slot)
{
    if (!IsSlot(slot))
        return -1;
    // The stream is ended by its owner, outside the lock (zlib frees through
    // the owner's callbacks); only the hand-back is guarded.
    if (slot->started)
        inflateEnd(&slot->stream);
    std::lock_guard<std::mutex> hold(g_slotLock);
    Clear(slot);
    return 0;
}

int ZvZlibInflateInit(ZvZlibSlot* slot)
{
    if (!IsSlot(slot) || !slot->inUse)
        return Z_STREAM_ERROR;
    ViewToStream(slot);
    int result = inflateInit_(&slot->stream, ZLIB_VERSION, int(sizeof(z_stream)));
    StreamToView(slot);
    slot->started = result == Z_OK;
    return result;
}

int ZvZlibInflate(ZvZlibSlot* slot, int flush)
{
    if (!IsSlot(slot) || !slot->started)
        return Z_STREAM_ERROR;
    ViewToStream(slot);
    int result = inflate(&slot->stream, flush);
    StreamToView(slot);
    return result;
}

int ZvZlibInflateEnd(ZvZlibSlot* slot)
{
    if (!IsSlot(slot) || !slot->started)
        return Z_STREAM_ERROR;
    ViewToStream(slot);
    int result = inflateEnd(&slot->stream);
    StreamToView(slot);
    slot->started = 0;
    return result;
}
