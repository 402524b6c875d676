// Kams JAR archive reader: MIDlet-suite JARs (ZIP archives) read from a
// buffer in memory or through the caller's read callback. Every offset and
// length taken from the archive is checked against the archive's size before
// it is used; ZIP64 archives are refused. All memory comes from the caller's
// allocation environment.
#pragma once

#include <cstdint>

struct mxEnv;

// Places up to size bytes from offset of the JAR into buffer and returns how
// many (0 means try again), or a negative value on failure.
typedef int (*KamsJarReadFunc)(uint8_t* buffer, uint32_t offset, uint32_t size);

struct KamsJar {
    const uint8_t* buffer;   // memory mode
    KamsJarReadFunc reader;  // callback mode
    uint32_t archiveStart;   // offset of the first local header
    uint32_t centralStart;   // offset of the central directory
    uint32_t centralEnd;     // offset of the end record
    uint32_t size;           // archive size
    int mode;                // 1 through the callback, 0 in memory
};

typedef intptr_t KamsHandle;
constexpr KamsHandle KAMS_INVALID_HANDLE = -1;

// Results and errors.
enum {
    KAMS_ERR_NO_MEMORY = -1,
    KAMS_ERR_NOT_FOUND = -2,  // absent, unreadable, damaged
    KAMS_ERR_BAD_ARGUMENT = -3,
    KAMS_ERR_NOT_A_JAR = -4,
    KAMS_ERR_BAD_SIZE = -5,
};

KamsHandle KamsJarOpen(mxEnv* env, int size, const uint8_t* buffer, KamsJarReadFunc reader, int* err);
int KamsJarClose(mxEnv* env, KamsHandle jar);
int KamsJarGetEntrySize(mxEnv* env, KamsHandle jar, const char* name, int nameLength);
int KamsJarReadEntry(mxEnv* env, KamsHandle jar, const char* name, int nameLength, uint8_t* buffer, int bufferSize);
// The entry named by the descriptor's "MIDlet-Icon" (one leading '/'
// removed); the descriptor's errors (-17 no icon, -3) come back as they are.
int KamsJarGetIconSize(mxEnv* env, KamsHandle descriptor, KamsHandle jar);
int KamsJarReadIcon(mxEnv* env, KamsHandle descriptor, KamsHandle jar, uint8_t* buffer, int bufferSize);
// The uncompressed "META-INF/MANIFEST.MF" (name matched without regard to
// case) in a block of the environment, or null; *size is -1 when the entry
// does not exist.
uint8_t* mxJar_readManifest(mxEnv* env, KamsHandle jar, int32_t* size);
// The same with the reason of a failure in *status: -2 absent or damaged,
// -1 no memory, -3 bad handles.
uint8_t* mxJar_readManifestBlock(mxEnv* env, KamsHandle jar, int32_t* size, int* status);
// Reads size bytes at offset through the callback: zero results are retried,
// more than 10000 of them in a row fail, as does any negative one.
bool mxJar_readFully(KamsJarReadFunc reader, uint8_t* buffer, uint32_t offset, uint32_t size);

// CRC-32 (reflected, polynomial 0xEDB88320, initial value and final
// complement 0xFFFFFFFF).
uint32_t mxJar_crc32(const uint8_t* data, uint32_t length);
