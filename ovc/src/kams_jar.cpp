/*
 * Reads single entries out of a ZIP/JAR archive held either in a memory buffer (mode 0) or behind
 * a caller-supplied read function (mode 1). Opening finds the end record and stores the bounds of
 * the central directory in a KamsJar, whose address becomes the handle. A lookup then walks that
 * directory for a name, and extraction goes from the matching header to the local header, copies
 * or inflates the data and checks its CRC. Nothing found is remembered between calls, so a size
 * query followed by a read walks the directory twice. Working blocks come from the mxEnv allocator
 * and are released before the function using them returns.
 */
#include "kams_jar.h"

#include "kams_descriptor.h"

#include "mx_env.h"
#include "mx_jar_inflate.h"

#include <cstring>

namespace {

constexpr uint32_t kEndRecordSize = 22;
constexpr uint32_t kCentralHeaderSize = 46;
constexpr uint32_t kLocalHeaderSize = 30;
// The comment length is a 16-bit field, so an end record that closes the file starts at most 22 +
// 65535 = 65557 bytes before its end.
constexpr uint32_t kLongestComment = 65535;
constexpr uint32_t kSmallestArchive = 76;  // one local and one central header
constexpr int kWindowSize = 512;
constexpr int kCacheSize = 128;
// Counts consecutive empty reads; any progress starts the count again.
constexpr int kMaxZeroReads = 10000;

// Archive numbers are little-endian and may be unaligned, so they are put together byte by byte:
// 16 00 gives 22.
uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const uint8_t* p)
{
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool BadEnv(mxEnv* env)
{
    return !env || env == reinterpret_cast<mxEnv*>(-1);
}

// A handle is the address of the KamsJar itself. Only 0 and the invalid value are turned away
// here, so a handle must not be used after KamsJarClose.
KamsJar* FromHandle(KamsHandle handle)
{
    return handle == KAMS_INVALID_HANDLE || handle == 0 ? nullptr : reinterpret_cast<KamsJar*>(handle);
}

void SetErr(int* err, int value)
{
    if (err)
        *err = value;
}

// Copies [offset, offset + length) of the archive, which must lie inside it.
bool Fetch(const KamsJar* jar, uint32_t offset, uint32_t length, uint8_t* out)
{
    // Compares by subtraction because offset + length could wrap around. With size 100 and offset
    // 90, a length of 20 fails since only 10 bytes remain.
    if (offset > jar->size || length > jar->size - offset)
        return false;
    if (jar->mode == 0) {
        std::memcpy(out, jar->buffer + offset, length);
        return true;
    }
    return mxJar_readFully(jar->reader, out, offset, length);
}

// The tail of the archive during the search for the end record: the buffer
// itself in memory mode, a 512-byte window of the environment otherwise.
struct Tail {
    const KamsJar* jar;
    uint8_t* window = nullptr;
    // Both bounds start at 0, an empty window, so the first request in reader mode always loads
    // one.
    uint32_t windowStart = 0;
    uint32_t windowEnd = 0;
    // Lowest offset the search may visit; the window is not filled from below it.
    uint32_t lower = 0;

    // Makes [position, position + length) readable; false when a read fails.
    bool Have(uint32_t position, uint32_t length)
    {
        if (jar->mode == 0)
            return true;
        // The search moves downwards, so a new window is needed only once a position drops below
        // windowStart. For a 1000-byte file the first window covers 488 to 1000 and serves
        // positions 978 down to 488.
        if (position >= windowStart && position + length <= windowEnd)
            return true;
        // Move the window down: it ends with the end record that could start
        // here and takes in up to 490 bytes below, never below the bound.
        uint32_t end = position + kEndRecordSize;
        uint32_t start = end > static_cast<uint32_t>(kWindowSize) ? end - kWindowSize : 0;
        if (start < lower)
            start = lower;
        if (!mxJar_readFully(jar->reader, window, start, end - start))
            return false;
        windowStart = start;
        windowEnd = end;
        return true;
    }

    const uint8_t* At(uint32_t position) const
    {
        return jar->mode == 0 ? jar->buffer + position : window + (position - windowStart);
    }
};

// Finds the end record and fills the directory offsets. 0, or -1, -2, -4.
int mxJar_locateCentralDirectory(mxEnv* env, KamsJar* jar)
{
    // Also keeps the subtraction of the end record size below from wrapping.
    if (jar->size < kSmallestArchive)
        return KAMS_ERR_NOT_A_JAR;
    Tail tail{jar};
    uint32_t top = jar->size - kEndRecordSize;
    uint32_t lower = jar->size > kEndRecordSize + kLongestComment ? jar->size - kEndRecordSize - kLongestComment
                                                                  : 0;
    // A local and a central header must fit before the end record. A file of 76 to 97 bytes
    // therefore leaves top below lower, the loop does not run and the result is "not a JAR".
    if (lower < kSmallestArchive)
        lower = kSmallestArchive;
    tail.lower = lower;
    if (jar->mode == 1) {
        tail.window = static_cast<uint8_t*>(mxEnv_alloc(env, kWindowSize));
        if (!tail.window)
            return KAMS_ERR_NO_MEMORY;
    }
    int result = KAMS_ERR_NOT_A_JAR;
    bool found = false;
    // An end record followed by bytes beyond its comment (archives padded by
    // tools or servers) is taken when nothing better turns up: the highest
    // such record whose directory starts where the file starts. One that
    // ends exactly at the end of the file wins, even below it (the padded
    // candidate then lies in that record's comment).
    bool padded = false;
    uint32_t paddedAt = 0, paddedSize = 0;
    int64_t position = top;
    // Searches backwards for the signature P K 5 6, looking at one byte and skipping as far as
    // that byte allows. The byte tells where a signature containing it would start: K one lower, 5
    // two lower, 6 three lower. Any other byte cannot be part of one, so the next possible start
    // is four lower.
    while (position >= lower) {
        uint32_t p = static_cast<uint32_t>(position);
        if (!tail.Have(p, 1)) {
            result = KAMS_ERR_NOT_FOUND;
            break;
        }
        uint8_t byte = *tail.At(p);
        if (byte == 'P') {
            if (!tail.Have(p, kEndRecordSize)) {
                result = KAMS_ERR_NOT_FOUND;
                break;
            }
            const uint8_t* record = tail.At(p);
            // The record ends after its fixed 22 bytes plus the comment, whose length is at offset
            // 20.
            const uint32_t recordEnd = p + kEndRecordSize + Le16(record + 20);
            if (record[1] == 'K' && record[2] == 5 && record[3] == 6 && recordEnd <= jar->size) {
                uint32_t centralSize = Le32(record + 12);
                uint32_t centralOffset = Le32(record + 16);
                // ZIP64 archives mark these fields with all ones; the
                // directory must lie inside the archive, before the record.
                const bool inside = centralSize != 0xffffffffu && centralOffset != 0xffffffffu &&
                                    centralSize <= p && centralOffset <= p - centralSize;
                // A record ending exactly at the end of the file settles the search either way: if
                // its directory bounds are bad, an earlier padded candidate is dropped too and the
                // open fails.
                if (recordEnd == jar->size) {
                    padded = false;
                    if (inside) {
                        jar->centralEnd = p;
                        jar->centralStart = p - centralSize;
                        // The directory is located from the record backwards, not from its stored
                        // offset, so bytes put in front of the archive are tolerated. With the
                        // record at 1000, a directory size of 200 and a stored offset of 700, the
                        // directory starts at 800 and the archive at 100.
                        jar->archiveStart = jar->centralStart - centralOffset;
                        found = true;
                    }
                    break;
                }
                if (inside && !padded && centralOffset == p - centralSize) {
                    padded = true;
                    paddedAt = p;
                    paddedSize = centralSize;
                }
            }
            // P occurs only once in the signature, so a lower match cannot overlap this byte and
            // the full step of four is allowed.
            position -= 4;
        } else if (byte == 'K') {
            position -= 1;
        } else if (byte == 5) {
            position -= 2;
        } else if (byte == 6) {
            position -= 3;
        } else {
            position -= 4;
        }
    }
    mxEnv_free(env, tail.window);
    if (!found && padded) {
        jar->centralEnd = paddedAt;
        jar->centralStart = paddedAt - paddedSize;
        jar->archiveStart = 0;
        found = true;
    }
    if (!found)
        return result;
    uint8_t signature[4];
    // Confirms the computed start: a local file header must stand there, otherwise the offsets are
    // not believed.
    if (!Fetch(jar, jar->archiveStart, 4, signature))
        return KAMS_ERR_NOT_A_JAR;
    if (std::memcmp(signature, "PK\3\4", 4) != 0)
        return KAMS_ERR_NOT_A_JAR;
    return 0;
}

// The raw fixed part of a central directory header, left undecoded; its users pick fields out by
// offset, such as the uncompressed size at 24.
struct Entry {
    uint8_t header[kCentralHeaderSize];
};

// Capitals in the expected name b match either case in the archive, and other characters must be
// equal. An expected M accepts M and m, while a slash accepts only a slash.
bool ManifestByte(uint8_t a, char b)
{
    return a == static_cast<uint8_t>(b) || (b >= 'A' && b <= 'Z' && a == static_cast<uint8_t>(b - 'A' + 'a'));
}

// Walks the central directory for name; fills entry. 0, or -1 / -2.
int mxJar_findEntry(mxEnv* env, const KamsJar* jar, const char* name, uint32_t nameLength, bool manifest,
                    Entry* entry)
{
    uint8_t* nameBlock = nullptr;
    if (jar->mode == 1) {
        // In reader mode the name is copied into a 512-byte block, and names over 512 - 46 = 466
        // bytes are reported as not found. Memory mode compares in place and has no such limit.
        if (nameLength > kWindowSize - kCentralHeaderSize)
            return KAMS_ERR_NOT_FOUND;
        nameBlock = static_cast<uint8_t*>(mxEnv_alloc(env, kWindowSize));
        if (!nameBlock)
            return KAMS_ERR_NO_MEMORY;
    }
    int result = KAMS_ERR_NOT_FOUND;
    uint32_t at = jar->centralStart;
    // The first matching entry wins when a name occurs twice. A bad signature, a failed read or a
    // header running past centralEnd ends the walk as not found, so entries behind it are not
    // reached.
    while (at <= jar->centralEnd && jar->centralEnd - at >= kCentralHeaderSize) {
        if (!Fetch(jar, at, kCentralHeaderSize, entry->header) || std::memcmp(entry->header, "PK\1\2", 4) != 0)
            break;
        uint32_t length = Le16(entry->header + 28);
        // Name, extra field and comment follow the fixed header, and their total is the step to
        // the next one. A 20-byte name with no extra field or comment puts the next header 66
        // bytes on.
        uint32_t following = length + Le16(entry->header + 30) + Le16(entry->header + 32);
        if (following > jar->centralEnd - at - kCentralHeaderSize)
            break;
        if (length == nameLength) {
            const uint8_t* candidate;
            if (jar->mode == 0) {
                candidate = jar->buffer + at + kCentralHeaderSize;
            } else {
                if (!Fetch(jar, at + kCentralHeaderSize, length, nameBlock))
                    break;
                candidate = nameBlock;
            }
            bool match = true;
            for (uint32_t i = 0; i < length && match; ++i)
                match = manifest ? ManifestByte(candidate[i], name[i])
                                 : candidate[i] == static_cast<uint8_t>(name[i]);
            if (match) {
                result = 0;
                break;
            }
        }
        at += kCentralHeaderSize + following;
    }
    mxEnv_free(env, nameBlock);
    return result;
}

struct ByteCache {
    int start;  // offset of the cached block, -1 when empty
    int end;    // end offset of the compressed data
    int filled;
    uint8_t bytes[kCacheSize];
};

// Byte source handed to the inflater in reader mode: source is the read function passed as a plain
// pointer, and position is an absolute archive offset. Up to 128 bytes are fetched at a time, cut
// off at the end of the compressed data. Returns the byte and advances position, or returns -1 and
// leaves it unchanged at the end or after a failed read.
int mxJar_readerByte(void* record, const void* source, int* position)
{
    auto* cache = static_cast<ByteCache*>(record);
    int p = *position;
    if (cache->start < 0 || p < cache->start || p >= cache->start + cache->filled) {
        int count = cache->end - p;
        if (count > kCacheSize)
            count = kCacheSize;
        if (count <= 0 || !mxJar_readFully(reinterpret_cast<KamsJarReadFunc>(const_cast<void*>(source)),
                                           cache->bytes, static_cast<uint32_t>(p), static_cast<uint32_t>(count))) {
            // A failed read may have overwritten part of the block, so the cache is marked empty.
            cache->start = -1;
            return -1;
        }
        cache->start = p;
        cache->filled = count;
    }
    ++*position;
    return cache->bytes[p - cache->start];
}

// Reads the entry's data into buffer (which holds its uncompressed size).
// 0, or -2.
int mxJar_extractEntry(mxEnv* env, const KamsJar* jar, const Entry& entry, uint8_t* buffer)
{
    const uint8_t* h = entry.header;
    uint16_t flags = Le16(h + 8);
    uint16_t method = Le16(h + 10);
    uint32_t crc = Le32(h + 16);
    uint32_t compressed = Le32(h + 20);
    uint32_t uncompressed = Le32(h + 24);
    uint32_t localOffset = Le32(h + 42);
    // Bit 0 marks an encrypted entry, which is refused.
    if (flags & 1)
        return KAMS_ERR_NOT_FOUND;
    // The local header and the data lie between the archive start and the
    // central directory.
    uint32_t span = jar->centralStart - jar->archiveStart;
    // The stored offset counts from archiveStart, not from the start of the file, so it is checked
    // against the span between there and the directory.
    if (localOffset > span || span - localOffset < kLocalHeaderSize)
        return KAMS_ERR_NOT_FOUND;
    uint8_t local[kLocalHeaderSize];
    uint32_t localAt = jar->archiveStart + localOffset;
    if (!Fetch(jar, localAt, kLocalHeaderSize, local) || std::memcmp(local, "PK\3\4", 4) != 0)
        return KAMS_ERR_NOT_FOUND;
    // Name and extra lengths are taken from the local header, because its extra field may differ
    // in length from the one in the central directory.
    uint32_t dataAt = localAt + kLocalHeaderSize + Le16(local + 26) + Le16(local + 28);
    // Checked before the casts to int below, and it keeps the compressed data from running into
    // the central directory.
    if (dataAt > jar->centralStart || compressed > jar->centralStart - dataAt || compressed > 0x7fffffffu ||
        uncompressed > 0x7fffffffu)
        return KAMS_ERR_NOT_FOUND;

    // Method 0 is stored data, so both sizes must agree, and method 8 is deflate. Other methods
    // are refused.
    if (method == 0) {
        if (compressed != uncompressed || !Fetch(jar, dataAt, compressed, buffer))
            return KAMS_ERR_NOT_FOUND;
    } else if (method == 8) {
        int done;
        if (jar->mode == 0) {
            // The data lies in the buffer (checked above): the inflater
            // reads the range directly.
            done = mxJar_inflateRange(env, jar->buffer + dataAt, static_cast<int>(compressed), buffer,
                                      static_cast<int>(uncompressed));
        } else {
            auto* cache = static_cast<ByteCache*>(mxEnv_alloc(env, sizeof(ByteCache)));
            // Running out of memory is reported as not found, since this function has a single
            // failure code.
            if (!cache)
                return KAMS_ERR_NOT_FOUND;
            cache->start = -1;
            cache->end = static_cast<int>(dataAt + compressed);
            cache->filled = 0;
            done = mxJar_inflate(env, reinterpret_cast<const void*>(jar->reader), cache, mxJar_readerByte,
                                 static_cast<int>(compressed), buffer, static_cast<int>(uncompressed),
                                 static_cast<int>(dataAt));
            mxEnv_free(env, cache);
        }
        if (done != 1)
            return KAMS_ERR_NOT_FOUND;
    } else {
        return KAMS_ERR_NOT_FOUND;
    }
    // The checksum is taken after the data is written, so buffer may already hold data when this
    // fails. An empty entry has checksum 0, and its header must say so.
    return mxJar_crc32(buffer, uncompressed) == crc ? 0 : KAMS_ERR_NOT_FOUND;
}

const char kManifestName[] = "META-INF/MANIFEST.MF";

}  // namespace

// Calls reader until size bytes have arrived, as it may deliver fewer than asked. A negative
// count, or one larger than the request, is a failure. Zero means try again, up to 10000 times in
// a row. A size of 0 succeeds without calling reader.
bool mxJar_readFully(KamsJarReadFunc reader, uint8_t* buffer, uint32_t offset, uint32_t size)
{
    int zeros = 0;
    while (size > 0) {
        int got = reader(buffer, offset, size);
        if (got < 0 || static_cast<uint32_t>(got) > size)
            return false;
        if (got == 0) {
            if (++zeros > kMaxZeroReads)
                return false;
            continue;
        }
        zeros = 0;
        buffer += got;
        offset += static_cast<uint32_t>(got);
        size -= static_cast<uint32_t>(got);
    }
    return true;
}

// The CRC-32 used by ZIP, processed low bit first. The table is built on the first call and kept
// for later ones.
uint32_t mxJar_crc32(const uint8_t* data, uint32_t length)
{
    static uint32_t table[256];
    static bool made = false;
    if (!made) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        made = true;
    }
    uint32_t crc = 0xffffffffu;
    for (uint32_t i = 0; i < length; ++i)
        crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

// When both buffer and reader are given, buffer wins and reader is ignored. The buffer is
// referenced, not copied, so it must stay valid and unchanged until KamsJarClose. err may be null.
KamsHandle KamsJarOpen(mxEnv* env, int size, const uint8_t* buffer, KamsJarReadFunc reader, int* err)
{
    if (BadEnv(env) || (!buffer && !reader)) {
        SetErr(err, KAMS_ERR_BAD_ARGUMENT);
        return KAMS_INVALID_HANDLE;
    }
    if (size < 0) {
        SetErr(err, KAMS_ERR_BAD_SIZE);
        return KAMS_INVALID_HANDLE;
    }
    auto* jar = static_cast<KamsJar*>(mxEnv_alloc(env, sizeof(KamsJar)));
    if (!jar) {
        SetErr(err, KAMS_ERR_NO_MEMORY);
        return KAMS_INVALID_HANDLE;
    }
    jar->buffer = buffer;
    jar->reader = buffer ? nullptr : reader;
    jar->mode = buffer ? 0 : 1;
    jar->size = static_cast<uint32_t>(size);
    // The allocated block has no constructor run on it, so the fields are set here, before the
    // search fills in these three.
    jar->archiveStart = jar->centralStart = jar->centralEnd = 0;
    int located = mxJar_locateCentralDirectory(env, jar);
    if (located != 0) {
        mxEnv_free(env, jar);
        SetErr(err, located);
        return KAMS_INVALID_HANDLE;
    }
    SetErr(err, 0);
    return reinterpret_cast<KamsHandle>(jar);
}

int KamsJarClose(mxEnv* env, KamsHandle handle)
{
    KamsJar* jar = FromHandle(handle);
    if (BadEnv(env) || !jar)
        return KAMS_ERR_BAD_ARGUMENT;
    // Frees only the KamsJar; the archive buffer remains the caller's.
    mxEnv_free(env, jar);
    return 0;
}

// Takes the size from the central directory without reading the data, so a size returned here does
// not promise that KamsJarReadEntry will succeed. An empty entry gives 0.
int KamsJarGetEntrySize(mxEnv* env, KamsHandle handle, const char* name, int nameLength)
{
    KamsJar* jar = FromHandle(handle);
    if (BadEnv(env) || !jar || !name || nameLength < 0)
        return KAMS_ERR_BAD_ARGUMENT;
    Entry entry;
    int found = mxJar_findEntry(env, jar, name, static_cast<uint32_t>(nameLength), false, &entry);
    // Lack of memory is folded into not found; other results pass through.
    if (found != 0)
        return found == KAMS_ERR_NO_MEMORY ? KAMS_ERR_NOT_FOUND : found;
    uint32_t size = Le32(entry.header + 24);
    return size > 0x7fffffffu ? KAMS_ERR_NOT_FOUND : static_cast<int>(size);
}

int KamsJarReadEntry(mxEnv* env, KamsHandle handle, const char* name, int nameLength, uint8_t* buffer,
                     int bufferSize)
{
    KamsJar* jar = FromHandle(handle);
    if (BadEnv(env) || !jar || !name || nameLength < 0 || !buffer || bufferSize < 0)
        return KAMS_ERR_BAD_ARGUMENT;
    Entry entry;
    if (mxJar_findEntry(env, jar, name, static_cast<uint32_t>(nameLength), false, &entry) != 0)
        return KAMS_ERR_NOT_FOUND;
    uint32_t size = Le32(entry.header + 24);
    // Checked before extraction, so a buffer that is too small is left untouched. A larger one is
    // fine, and the return value tells how much of it was filled.
    if (size > static_cast<uint32_t>(bufferSize))
        return KAMS_ERR_BAD_ARGUMENT;
    if (mxJar_extractEntry(env, jar, entry, buffer) != 0)
        return KAMS_ERR_NOT_FOUND;
    return static_cast<int>(size);
}

// Returns the manifest in a new block that the caller must free through env. size and status must
// not be null. Judge success by the returned pointer or status, because size already holds the
// length when the allocation or the extraction fails.
uint8_t* mxJar_readManifestBlock(mxEnv* env, KamsHandle handle, int32_t* size, int* status)
{
    *size = -1;
    KamsJar* jar = FromHandle(handle);
    if (BadEnv(env) || !jar) {
        *status = KAMS_ERR_BAD_ARGUMENT;
        return nullptr;
    }
    Entry entry;
    // sizeof counts the closing NUL, so one is taken off to give 20. The name is all capitals, so
    // any mix of cases in the archive matches.
    int found = mxJar_findEntry(env, jar, kManifestName, sizeof kManifestName - 1, true, &entry);
    if (found != 0) {
        *status = found;
        return nullptr;
    }
    uint32_t length = Le32(entry.header + 24);
    if (length > 0x7fffffffu) {
        *status = KAMS_ERR_NOT_FOUND;
        return nullptr;
    }
    *size = static_cast<int32_t>(length);
    // An empty manifest still gets a block, so that the caller owns one.
    auto* block = static_cast<uint8_t*>(mxEnv_alloc(env, length > 0 ? static_cast<int>(length) : 1));
    if (!block) {
        *status = KAMS_ERR_NO_MEMORY;
        return nullptr;
    }
    if (mxJar_extractEntry(env, jar, entry, block) != 0) {
        mxEnv_free(env, block);
        *status = KAMS_ERR_NOT_FOUND;
        return nullptr;
    }
    *status = 0;
    return block;
}

// The same block and ownership as mxJar_readManifestBlock, for callers that do not need the reason
// for a failure. size may be null here.
uint8_t* mxJar_readManifest(mxEnv* env, KamsHandle handle, int32_t* size)
{
    int32_t length = -1;
    int status = 0;
    uint8_t* block = mxJar_readManifestBlock(env, handle, &length, &status);
    if (size)
        *size = length;
    return block;
}

// Both handles have the same type, so the compiler accepts them swapped: the descriptor comes
// first, then the JAR. Without an icon path the descriptor's error is returned and the JAR is not
// consulted.
int KamsJarGetIconSize(mxEnv* env, KamsHandle descriptor, KamsHandle jar)
{
    uint32_t length = 0;
    int err = 0;
    const char* path = KamsDescriptorGetIconPath(env, descriptor, &length, &err);
    if (!path)
        return err;
    return KamsJarGetEntrySize(env, jar, path, static_cast<int>(length));
}

int KamsJarReadIcon(mxEnv* env, KamsHandle descriptor, KamsHandle jar, uint8_t* buffer, int bufferSize)
{
    uint32_t length = 0;
    int err = 0;
    const char* path = KamsDescriptorGetIconPath(env, descriptor, &length, &err);
    if (!path)
        return err;
    // The path must match an entry name exactly, including case; the looser comparison is kept for
    // the manifest.
    return KamsJarReadEntry(env, jar, path, static_cast<int>(length), buffer, bufferSize);
}
