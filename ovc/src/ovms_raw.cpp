// The resource file of one suite (".raw"): up to 20 named entries (manifest,
// descriptor, icons) behind a directory of 256-byte records. A new file is
// built beside the old one and replaces it at the end.

#include "ovms.h"

#include "ovc_lock.h"
#include "ovfs.h"
#include "ovms_file.h"
#include "ovms_internal.h"

#include "utils/trace_log.h"

#include <cstring>
#include <string>

namespace {

// Caps the fixed sizes array of a build, and a stored file whose count byte is above it is refused
// when an entry is loaded.
constexpr int kMaxEntries = 20;
constexpr int kRecordSize = 256;
constexpr int kNameSize = 200;
constexpr int kExtraSize = 48;
// Size of the zero block that ovms_raw_init writes over and over to fill a new file.
constexpr int kReservePiece = 200;
// Record fields, relative to the record.
constexpr int kSize = 0;
// The name field spans bytes 4 to 203 of the record, the offset word 204 to 207, and the extra
// bytes 208 to 255.
constexpr int kName = 4;
constexpr int kOffset = 204;
constexpr int kExtra = 208;
static_assert(kExtra + kExtraSize == kRecordSize);

// The one build in progress. A suiteId of -1 means none is open. The sizes are fixed by
// ovms_raw_init, because every content offset is computed from them.
struct Build {
    int suiteId = -1;
    int count = 0;
    DWORD sizes[kMaxEntries] = {};
};

// Decoded copy of the record loaded last. It stays at suiteId -1 unless a load passed all its
// checks.
struct EntryInfo {
    int suiteId = -1;
    int index = -1;
    DWORD size = 0;
    char name[kNameSize] = {};
    DWORD offset = 0;
    BYTE extra[kExtraSize] = {};
};

Build g_build;
EntryInfo g_info;
BYTE g_transfer[kReservePiece];

void Trace(const char* function, const char* format, int value = 0)
{
    TraceLog_PrintfA(TRACE_ERROR, function, __LINE__, false, true, format, value);
}

int Failure(int error)
{
    ovms_lastError = error;
    return -1;
}

// Derived from g_build.suiteId, so it has to be called after the id is set and before g_build is
// reset.
std::string TempName()
{
    return ovms_getTempFileName(g_build.suiteId, OVMS_FILE_RAW);
}

// Contents follow the directory back to back in index order. With three entries of 100, 50 and 30
// bytes the directory ends at 1 + 3 * 256 = 769, so entry 2 starts at 769 + 100 + 50 = 919.
DWORD ContentOffset(int index)
{
    DWORD offset = 1 + kRecordSize * g_build.count;
    for (int i = 0; i < index; ++i)
        offset += g_build.sizes[i];
    return offset;
}

}  // namespace

// Forgets the state in memory only; a temporary file already written stays where it is.
void ovms_raw_reset()
{
    OvcLockGuard lock;
    g_build = Build{};
    g_info = EntryInfo{};
}

// Starts a build by writing the count byte and zeros for the directory and contents, so that
// ovms_raw_updateEntry can later fill entries in any order. Starting again drops the build in
// progress, and each failure path leaves no build open.
int ovms_raw_init(int suiteId, int entryCount, const DWORD* entrySizes)
{
    OvcLockGuard lock;
    g_build = Build{};
    g_build.suiteId = suiteId;
    std::memset(g_transfer, 0, sizeof(g_transfer));
    const std::string temp = TempName();
    if (entryCount >= kMaxEntries + 1 || entryCount < 1 || !entrySizes) {
        Trace("ovms_raw_init", "error, entryCount is greater than the max allowable size");
        if (ovms_file_exists(temp.c_str()))
            ovfs_remove(temp.c_str());
        g_build = Build{};
        return Failure(OVMS_ERR_IO);
    }
    // Summed in 64 bits, since twenty DWORD sizes could wrap a 32-bit total and pass the limit
    // below.
    unsigned long long total = 1;
    for (int i = 0; i < entryCount; ++i)
        total += static_cast<unsigned long long>(entrySizes[i]) + kRecordSize;
    // Under this limit each size fits the int given to ovfs_write, and each offset fits a signed
    // 32-bit seek position.
    if (total > 0x7FFFFFF0ull) {
        Trace("ovms_raw_init", "error, Could not reserve enough space for temp RAW file");
        g_build = Build{};
        return Failure(OVMS_ERR_IO);
    }
    const OVFS_Mode mode = {OVFS_ACCESS_WRITE, OVFS_CREATE};
    int h = ovfs_open(temp.c_str(), &mode);
    if (h < 0) {
        Trace("ovms_raw_init", "Could not open the temp RAW file");
        g_build = Build{};
        return Failure(OVMS_ERR_IO);
    }
    BYTE count = static_cast<BYTE>(entryCount);
    bool ok = ovfs_write(h, &count, 1) == 1;
    for (unsigned long long left = total; ok && left > 0;) {
        // The last piece is shorter: 450 bytes left are written as 200, 200 and 50.
        int piece = left < kReservePiece ? static_cast<int>(left) : kReservePiece;
        ok = ovfs_write(h, g_transfer, piece) == piece;
        left -= piece;
    }
    ovfs_close(h);
    if (!ok) {
        Trace("ovms_raw_init", "error, Could not reserve enough space for temp RAW file");
        ovfs_remove(temp.c_str());
        g_build = Build{};
        return Failure(OVMS_ERR_IO);
    }
    // Set only once the space is reserved; until then a count of 0 would make ovms_raw_updateEntry
    // refuse any index.
    g_build.count = entryCount;
    std::memcpy(g_build.sizes, entrySizes, sizeof(DWORD) * entryCount);
    if (g_info.suiteId == suiteId)
        g_info = EntryInfo{};
    return 0;
}

// Writes the record and content of one entry into the temporary file. No content length is passed:
// content must hold at least the number of bytes announced for this index to ovms_raw_init.
int ovms_raw_updateEntry(int index, const char* name, const void* content, const void* extra, int extraLength)
{
    OvcLockGuard lock;
    if (g_build.suiteId == -1) {
        Trace("ovms_raw_updateEntry", "called without begin");
        return Failure(OVMS_ERR_IO);
    }
    if (index < 0 || index >= g_build.count) {
        Trace("ovms_raw_updateEntry", "invalid entry id %d", index);
        return Failure(OVMS_ERR_IO);
    }
    // A name has at most 199 bytes, which leaves a zero at the end of its field. Null content is
    // accepted only for an entry of size 0, and null extra only with length 0.
    if (!name || std::strlen(name) >= kNameSize || extraLength < 0 || extraLength > kExtraSize ||
        (extraLength > 0 && !extra) || (g_build.sizes[index] > 0 && !content)) {
        Trace("ovms_raw_updateEntry", "invalid argument for entry %d", index);
        return Failure(OVMS_ERR_IO);
    }
    const std::string temp = TempName();
    const OVFS_Mode mode = {OVFS_ACCESS_WRITE, OVFS_OPEN_EXISTING};
    int h = ovfs_open(temp.c_str(), &mode);
    if (h < 0) {
        Trace("ovms_raw_updateEntry", "could not open temp RAW file");
        return Failure(OVMS_ERR_IO);
    }
    // Starts zeroed, so the name is terminated and unused extra bytes read back as 0.
    BYTE record[kRecordSize] = {};
    DWORD size = g_build.sizes[index];
    DWORD offset = ContentOffset(index);
    ovms_buf_writeField(record, kRecordSize, kSize, OVMS_FIELD_WORD, &size, 4);
    ovms_buf_writeField(record, kRecordSize, kName, OVMS_FIELD_RAW, name, static_cast<int>(std::strlen(name)));
    ovms_buf_writeField(record, kRecordSize, kOffset, OVMS_FIELD_WORD, &offset, 4);
    if (extraLength > 0)
        ovms_buf_writeField(record, kRecordSize, kExtra, OVMS_FIELD_RAW, extra, extraLength);
    bool ok = ovfs_seek(h, 1 + kRecordSize * index, 0) == 0;
    ok = ok && ovfs_write(h, record, kRecordSize) == kRecordSize;
    if (ok && ovfs_seek(h, static_cast<long>(offset), 0) != 0) {
        Trace("ovms_raw_updateEntry", "could not seek temp RAW file");
        ok = false;
    } else if (ok && size > 0) {
        ok = ovfs_write(h, content, static_cast<int>(size)) == static_cast<int>(size);
    }
    ovfs_close(h);
    if (!ok)
        return Failure(OVMS_ERR_IO);
    return 0;
}

// Ends the build: commit 1 puts the temporary file in place of the suite's file, any other value
// deletes it. The build is closed even when the commit fails, so another attempt has to begin with
// ovms_raw_init.
int ovms_raw_fini(int commit)
{
    OvcLockGuard lock;
    if (g_build.suiteId == -1) {
        Trace("ovms_raw_fini", "called without begin");
        return Failure(OVMS_ERR_IO);
    }
    const std::string temp = TempName();
    int result = 0;
    if (commit == 1) {
        const std::string target = ovms_getSuiteFileName(g_build.suiteId, OVMS_FILE_RAW);
        // The built file reaches the device before it replaces the old one.
        const OVFS_Mode mode = {OVFS_ACCESS_READWRITE, OVFS_OPEN_EXISTING};
        int h = ovfs_open(temp.c_str(), &mode);
        bool ok = h >= 0 && ovfs_flush(h) == 0;
        if (h >= 0)
            ovfs_close(h);
        ok = ok && !target.empty();
        // The old file is removed only after the flush succeeded, and before the rename so that
        // the target name is free. A suite's first build has no old file, which is not an error.
        if (ok && ovms_file_exists(target.c_str()))
            ok = ovfs_remove(target.c_str()) == 0;
        ok = ok && ovfs_rename(temp.c_str(), target.c_str()) == 0;
        if (!ok)
            result = Failure(OVMS_ERR_IO);
    } else if (ovms_file_exists(temp.c_str())) {
        ovfs_remove(temp.c_str());
    }
    // A cached record of this suite may describe the file just replaced.
    if (g_info.suiteId == g_build.suiteId)
        g_info = EntryInfo{};
    g_build = Build{};
    return result;
}

// Reads one directory record into g_info, which the size and content getters then use. The cache
// is cleared first, so a failed load never leaves the record of an earlier entry behind.
int ovms_raw_loadEntryInfo(int suiteId, int index)
{
    OvcLockGuard lock;
    g_info = EntryInfo{};
    const std::string uri = ovms_getSuiteFileName(suiteId, OVMS_FILE_RAW);
    const OVFS_Mode mode = {OVFS_ACCESS_READ, OVFS_OPEN_EXISTING};
    int h = uri.empty() ? -1 : ovfs_open(uri.c_str(), &mode);
    if (h < 0) {
        Trace("ovms_raw_loadEntryInfo", "error, RAW file does not exist");
        return Failure(OVMS_ERR_NOT_FOUND);
    }
    BYTE count = 0;
    OVFS_Stat st = {};
    if (ovfs_read(h, &count, 1) != 1 || ovfs_stat(h, &st) != 0) {
        ovfs_close(h);
        Trace("ovms_raw_loadEntryInfo", "error, could not read RAW file");
        return Failure(OVMS_ERR_IO);
    }
    if (index < 0 || index >= count || count > kMaxEntries) {
        ovfs_close(h);
        Trace("ovms_raw_loadEntryInfo", "error, entry id %d is not valid", index);
        return Failure(OVMS_ERR_IO);
    }
    BYTE record[kRecordSize];
    bool ok = ovfs_seek(h, 1 + kRecordSize * index, 0) == 0 && ovfs_read(h, record, kRecordSize) == kRecordSize;
    ovfs_close(h);
    if (!ok) {
        Trace("ovms_raw_loadEntryInfo", "error, could not read RAW file");
        return Failure(OVMS_ERR_IO);
    }
    // Decoded into a local and copied to g_info only after the bounds check.
    EntryInfo info;
    ovms_buf_readField(record, kRecordSize, kSize, OVMS_FIELD_WORD, &info.size, 4);
    ovms_buf_readField(record, kRecordSize, kName, OVMS_FIELD_RAW, info.name, kNameSize);
    // Ends the name even if the stored field fills all 200 bytes without a zero.
    info.name[kNameSize - 1] = 0;
    ovms_buf_readField(record, kRecordSize, kOffset, OVMS_FIELD_WORD, &info.offset, 4);
    ovms_buf_readField(record, kRecordSize, kExtra, OVMS_FIELD_RAW, info.extra, kExtraSize);
    // The content must lie inside the file.
    if (static_cast<unsigned long long>(info.offset) + info.size > st.size) {
        Trace("ovms_raw_loadEntryInfo", "error, entry %d lies outside the RAW file", index);
        return Failure(OVMS_ERR_IO);
    }
    info.suiteId = suiteId;
    info.index = index;
    g_info = info;
    return 0;
}

// Takes the lock that ovms_raw_loadEntryInfo takes again, so the guard must allow nesting on one
// thread. An empty entry gives 0, a failure -1.
int ovms_raw_getEntrySize(int suiteId, int index)
{
    OvcLockGuard lock;
    if (ovms_raw_loadEntryInfo(suiteId, index) != 0)
        return -1;
    return static_cast<int>(g_info.size);
}

// Reloads the record on each call, then copies the start of the content. No terminator is added. A
// bufferSize of 0 with a null buffer is allowed and only checks that the entry can be loaded.
int ovms_raw_getEntryContent(int suiteId, int index, void* buffer, int bufferSize)
{
    OvcLockGuard lock;
    if (bufferSize < 0 || (bufferSize > 0 && !buffer))
        return Failure(OVMS_ERR_IO);
    if (ovms_raw_loadEntryInfo(suiteId, index) != 0)
        return -1;
    const std::string uri = ovms_getSuiteFileName(suiteId, OVMS_FILE_RAW);
    const OVFS_Mode mode = {OVFS_ACCESS_READ, OVFS_OPEN_EXISTING};
    int h = ovfs_open(uri.c_str(), &mode);
    if (h < 0) {
        Trace("ovms_raw_getEntryContent", "could not open raw file");
        return Failure(OVMS_ERR_NOT_FOUND);
    }
    // The smaller of the two: a 100-byte buffer for a 250-byte entry gets the first 100 bytes.
    int want = static_cast<DWORD>(bufferSize) < g_info.size ? bufferSize : static_cast<int>(g_info.size);
    int got = 0;
    if (want > 0 && ovfs_seek(h, static_cast<long>(g_info.offset), 0) == 0)
        got = ovfs_read(h, buffer, want);
    ovfs_close(h);
    if (got != want) {
        TraceLog_PrintfA(TRACE_ERROR, "ovms_raw_getEntryContent", __LINE__, false, false,
                         "ovfs_read(), request is %d bytes, actually reads %d bytes\n", want, got);
    }
    return 0;
}
