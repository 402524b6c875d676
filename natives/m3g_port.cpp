// The functions the 3D engine expects of the runtime: memory from the VM's
// native heaps, the exit, Adler-32, the zlib inflater of the loader's
// compressed sections and the engine context slot.
#include "km_service.h"
#include "mx_sections.h"

#include <m3g/m3g_engine.h>
#include <m3g/m3g_port.h>

#include <windows.h>
#include <zlib.h>

#include <cstddef>
#include <cstring>

// With 4-byte pointers the record takes 4 + 4 + 4 + 1024 = 1036 bytes, which the assertion below
// holds it to.
struct SWV_Inflater {
    uint32_t tag;
    void* callbackContext;
    z_stream* stream;
    // Refilled from its start on each pass of SWV_InflateData, so the sink can rely on the bytes
    // only during its call.
    uint8_t output[1024];
};
DEVICE_LAYOUT_ASSERT(sizeof(SWV_Inflater) == 1036);

namespace {

// A single slot: setting it again replaces the earlier context without freeing it.
MX_VMBSS(void*, g_m3gEngineContext);

}  // namespace

extern "C" {

void* SWV_Malloc(int32_t size)
{
    // Sizes of zero or less give null, which a caller cannot tell from a lack of memory.
    return size < 1 ? nullptr : KmMemAllocPointer(size);
}

void SWV_Free(void* pointer)
{
    if (pointer)
        KmMemFreePointer(pointer);
}

void SWV_Memset(void* pointer, int32_t value, int32_t size)
{
    if (pointer && size > 0)
        std::memset(pointer, value, static_cast<size_t>(size));
}

void SWV_Exit(void)
{
    // ExitProcess does not return; the loop makes sure that this function cannot either.
    ExitProcess(1);
    for (;;) {
    }
}

uint32_t SWV_Adler32(uint32_t adler, const uint8_t* data, int32_t length)
{
    // A negative length counts as 0 instead of becoming a huge unsigned one.
    return static_cast<uint32_t>(adler32(adler, data, length > 0 ? static_cast<uInt>(length) : 0));
}

int32_t SWV_InflateOpen(uint32_t tag, void* callbackContext, SWV_Inflater** handle)
{
    *handle = nullptr;
    if (tag != SWV_INFLATE_TAG)
        return 0;
    auto* record = static_cast<SWV_Inflater*>(SWV_Malloc(sizeof(SWV_Inflater)));
    if (!record)
        return 0;
    *handle = record;
    // The record is already in *handle, so if the stream below cannot be allocated the answer is
    // 0, yet the caller must still close or abort the handle to free the record.
    record->tag = tag;
    record->callbackContext = callbackContext;
    std::memset(record->output, 0, sizeof record->output);
    record->stream = static_cast<z_stream*>(SWV_Malloc(sizeof(z_stream)));
    if (!record->stream)
        return 0;
    z_stream* stream = record->stream;
    stream->next_in = nullptr;
    stream->avail_in = 0;
    // Null hooks select zlib's default allocator, so only the z_stream itself comes from
    // SWV_Malloc. They must be set before inflateInit_ reads them.
    stream->zalloc = nullptr;
    stream->zfree = nullptr;
    stream->opaque = nullptr;
    return inflateInit_(stream, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) == Z_OK ? 1 : 0;
}

int32_t SWV_InflateData(const uint8_t* data, int32_t length, SWV_Inflater** handle)
{
    SWV_Inflater* record = handle ? *handle : nullptr;
    if (!record || record->tag != SWV_INFLATE_TAG || !record->stream || length < 0)
        return 0;
    z_stream* stream = record->stream;
    stream->next_in = const_cast<Bytef*>(data);
    stream->avail_in = static_cast<uInt>(length);
    // Each pass hands at most 1024 bytes to the sink: 1500 bytes of output arrive as 1024 and then
    // 476. A sink that answers 0 stops the whole call.
    for (;;) {
        stream->next_out = record->output;
        stream->avail_out = sizeof record->output;
        const int result = inflate(stream, Z_SYNC_FLUSH);
        const int32_t produced = static_cast<int32_t>(sizeof record->output - stream->avail_out);
        if (produced > 0 && !m3gLoader_inflateSink(record->callbackContext, produced, record->output))
            return 0;
        if (result == Z_OK) {
            // A full buffer may have more output waiting.
            if (stream->avail_out > 0)
                return 1;
            continue;
        }
        // Input after the end of the stream is ignored.
        if (result == Z_STREAM_END)
            return 1;
        // Comes up when the previous pass filled the buffer exactly and nothing was left. Output
        // of 2048 bytes makes two full passes, then a third without progress, which counts as
        // success.
        if (result == Z_BUF_ERROR)
            return produced == 0 ? 1 : 0;
        return 0;
    }
}

int32_t SWV_InflateClose(SWV_Inflater** handle)
{
    SWV_Inflater* record = handle ? *handle : nullptr;
    if (!record)
        return 0;
    // Stays 0 for a record without a stream, though the record itself is still freed.
    int32_t result = 0;
    if (record->tag == SWV_INFLATE_TAG && record->stream) {
        result = inflateEnd(record->stream) == Z_OK ? 1 : 0;
        SWV_Free(record->stream);
    }
    SWV_Free(record);
    *handle = nullptr;
    return result;
}

// Frees the same things as SWV_InflateClose but reports nothing.
void SWV_InflateAbort(SWV_Inflater** handle)
{
    SWV_Inflater* record = handle ? *handle : nullptr;
    if (!record)
        return;
    if (record->tag == SWV_INFLATE_TAG && record->stream) {
        inflateEnd(record->stream);
        SWV_Free(record->stream);
    }
    SWV_Free(record);
    *handle = nullptr;
}

void SWV_SetEngineContext(void* context)
{
    g_m3gEngineContext = context;
}

void* SWV_GetEngineContext(void)
{
    return g_m3gEngineContext;
}
}
