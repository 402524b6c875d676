// In-memory JAR streams: the application, test and extension JARs are byte
// ranges in memory or byte sources behind a reader callback. Each gets a name
// ("/app.jar", "/tck.jar", "/ext0.jar") and the kit opens, reads, seeks and
// closes it through the resource slots below. Reader-backed streams share a
// small read cache so that the kit's many small reads of a JAR's directory do
// not each become a callback call.
#pragma once

#include <cstdint>

// Reads up to size bytes at offset into buffer; returns the number of bytes
// read or a negative value.
typedef int (*mxMemStreamReader)(void* buffer, int offset, int size);

// A stream handle is the address of its slot in the stream table.
constexpr int kMxMemStreamSlots = 9;
// Handle value of a failed open.
inline void* const kMxMemStreamInvalid = reinterpret_cast<void*>(-1);

struct mxMemStreamStat {
    int32_t mode;  // 0x8100: a regular file its owner may read
    int32_t size;
};

// Slot number 1-9; -2 null or empty name, -3 name already registered, -4 no
// free slot, -1 neither address nor reader (the slot stays registered).
int mxMemStream_register(const char* name, const void* address, mxMemStreamReader reader, int length);
// With a name: clears every slot of that name; with null: the slot numbered slot.
void mxMemStream_unregister(const char* name, int slot);
// The stream, or kMxMemStreamInvalid. A name that is open already gets a copy
// of its slot with a position of its own.
void* mxMemStream_open(const char* name);
int mxMemStream_close(void* stream);
// whence 0 start, 1 current position, 2 end; 0 or -1.
int mxMemStream_seek(void* stream, int offset, int whence);
int mxMemStream_tell(void* stream);
// Bytes read (and the position advanced by them), 0 when a reader delivered
// nothing, or -1.
int mxMemStream_read(void* buffer, int elementSize, int elementCount, void* stream);
int mxMemStream_stat(const char* name, mxMemStreamStat* out);

// The kit's resource slots.
void* mxResource_open(const char* name);                                             // null when absent
int mxResource_read(void* stream, void* buffer, int elementSize, int elementCount);  // 0 on error
int mxResource_exists(const char* name);                                             // 1 or 0
int mxResource_seek(void* stream, int offset, int whence);
int mxResource_getSize(void* stream);
