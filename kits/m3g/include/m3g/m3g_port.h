// What the 3D engine expects of the runtime it runs in: memory, the exit for
// a failure outside any operation, Adler-32 and a zlib inflater for the
// loader's compressed sections, and the slot that keeps the engine's
// context. The runtime provides these by link name.
#pragma once

#include <stdint.h>

extern "C" {

// Zeroed memory; null for a size below 1 or when memory is short.
void* SWV_Malloc(int32_t size);
// Null is ignored.
void SWV_Free(void* pointer);
void SWV_Memset(void* pointer, int32_t value, int32_t size);
// Ends the process with exit code 1.
[[noreturn]] void SWV_Exit(void);
uint32_t SWV_Adler32(uint32_t adler, const uint8_t* data, int32_t length);

// The decompressor tag of SWV_InflateOpen: 'ZLIB' read most significant
// byte first.
enum { SWV_INFLATE_TAG = 0x5A4C4942 };
struct SWV_Inflater;
// Output goes to m3gLoader_inflateSink (m3g_engine.h) with callbackContext.
// 1, or 0 with *handle cleared or (when only the stream state could not be
// had) holding a record the caller closes.
int32_t SWV_InflateOpen(uint32_t tag, void* callbackContext, SWV_Inflater** handle);
int32_t SWV_InflateData(const uint8_t* data, int32_t length, SWV_Inflater** handle);
int32_t SWV_InflateClose(SWV_Inflater** handle);
void SWV_InflateAbort(SWV_Inflater** handle);

void SWV_SetEngineContext(void* context);
void* SWV_GetEngineContext(void);
}
