// Record-store files with their write cache and the suite's quota.
#include "zv_file.h"

#include "kve_run_services.h"
#include "ovfs.h"
#include "ovmm.h"
#include "ovms.h"
#include "ovms_vm.h"

#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Serves record-store files through slots kept in one list, with a handle being the address of its
// slot. Unless its suffix is rs3, a file is loaded whole into memory at open; reads and writes
// then work on that copy, and it goes back to the device after a number of writes, when it must
// grow, at the last close or at the end of the run. Growth is paid from bytes reserved for the
// slot and then from one quota shared by the slots. The order of calls matters: initialize_zv_fs
// sets the quota, ZvFileGetNameBySuite registers the suite, ZvFileOpen ties the slot to that
// registration, and writes and truncations pass only between ZvFileBeginCommit and
// ZvFileEndCommit. finalize_zv_fs writes back what is left and frees both lists.
#define ZV_ERROR(function, ...) TraceLog_PrintfA(TRACE_ERROR, function, __LINE__, false, true, __VA_ARGS__)

// The ovfs "end of file" error of a read.
constexpr int kOvfsEndOfFile = 9;

// A registered suite. Slots point at these records, so a record must outlive them: only
// finalize_zv_fs frees records, after the slots are gone.
struct ZvFileSuiteRecord {
    WCHAR* vendor;  // zero-terminated copies
    WCHAR* suite;
    uint32_t suiteId;
    // A flag, not a count: one ZvFileEndCommit clears it however many begins came before. Slots
    // already open see the change at once through their pointer.
    uint32_t committed;
    ZvFileSuiteRecord* next;
};

// One open file, shared by everyone who opened the same name. The slot owns its name, cache and
// ovfs handle, but not the suite record.
struct ZvFileHandleSlot {
    int ovfsHandle;
    char* name;  // UTF-8, zero-terminated
    // The length passed to ZvFileOpen, in WCHAR units, so it can differ from the byte length of
    // name.
    int nameLength;
    // The length callers see. While the cache is dirty, the file on the device may be shorter or
    // longer.
    int size;
    // Bytes already taken out of g_quota for this file and not used yet.
    int reserved;
    int position;
    // Null when the file name led to no registered suite; writes and truncations are then refused.
    ZvFileSuiteRecord* suite;
    uint32_t cached;
    BYTE* cache;
    // At least size while the slot is cached, since a write-back reads size bytes from the cache.
    int cacheCapacity;
    uint32_t writeBackBusy;
    // Writes and truncations since the last write-back that succeeded; ZvFileWrite compares it
    // with its limit.
    int writeCount;
    // Openers of this slot still to close it.
    int openCount;
    // The cache holds data the file does not have yet.
    uint32_t dirty;
    ZvFileHandleSlot* next;
};

// State of one MIDlet run.
int g_quota = 0;
ZvFileSuiteRecord* g_suites = nullptr;
ZvFileHandleSlot* g_slots = nullptr;

// The handle is looked up by comparing addresses and is not dereferenced, so one that was closed
// or never given out ends in null and a log line.
ZvFileHandleSlot* FindSlot(ZvFileHandle handle, const char* function)
{
    for (ZvFileHandleSlot* s = g_slots; s; s = s->next)
        if (reinterpret_cast<ZvFileHandle>(s) == handle)
            return s;
    ZV_ERROR(function, "error: invalid file handle 0x%08X", static_cast<unsigned>(handle));
    return nullptr;
}

// A copy in an ovmm block; null when it cannot be had.
template <typename Char>
Char* CopyText(const Char* text, int length, const char* function, int line)
{
    // One unit more than the text for the terminator, so an empty text still gives a real string
    // and null can only mean failure.
    Char* copy = static_cast<Char*>(
        ovmm_malloc_impl(static_cast<DWORD>((length + 1) * sizeof(Char)), function, line));
    if (!copy)
        return nullptr;
    if (length > 0)
        std::memcpy(copy, text, length * sizeof(Char));
    copy[length] = 0;
    return copy;
}

// UTF-8 of the first length units; null when it cannot be had.
char* ToUtf8(const WCHAR* text, int length, const char* function, int line)
{
    char* utf8 = StringUtil::WideToUtf8Alloc(text, length);
    if (!utf8)
        return nullptr;
    // Copied a second time because the converter's block is released with std::free, while the
    // callers release theirs with ovmm_free.
    char* copy = CopyText(utf8, static_cast<int>(std::strlen(utf8)), function, line);
    std::free(utf8);
    return copy;
}

int WideLength(const WCHAR* text)
{
    int n = 0;
    while (text[n])
        ++n;
    return n;
}

bool SameName(const WCHAR* stored, const WCHAR* given, int length)
{
    // The length is compared first, which keeps memcmp inside the stored copy; the given name
    // needs no terminator.
    return WideLength(stored) == length && std::memcmp(stored, given, length * sizeof(WCHAR)) == 0;
}

// The growth of a file past its size: first from the slot's reserved bytes,
// the rest from the quota.
void ChargeGrowth(ZvFileHandleSlot& s, int growth)
{
    // With growth 100 and reserved 30, reserved drops to 0 and the quota pays 70. Nothing is
    // checked here, so callers must have made sure that the growth fits.
    int fromReserved = growth < s.reserved ? growth : s.reserved;
    s.reserved -= fromReserved;
    g_quota -= growth - fromReserved;
}

// Whether the file may grow to end bytes: the growth past its size must fit
// the slot's reserved bytes and the suite's quota, cached or not, so the
// suite's files never outgrow their allowance.
bool GrowthFits(const ZvFileHandleSlot& s, int64_t end)
{
    // Summed in 64 bits so that large values cannot wrap. With size 1000, reserved 200 and quota
    // 300, an end of 1500 fits and 1501 does not.
    return end <= s.size || end - s.size <= static_cast<int64_t>(s.reserved) + g_quota;
}

void ConsumeReserved(ZvFileHandleSlot& s, int length)
{
    s.reserved = s.reserved > length ? s.reserved - length : 0;
}

// Also switches the slot to direct file access by clearing cached. Unsaved data is dropped, so
// write back first if it matters.
void FreeCache(ZvFileHandleSlot& s)
{
    ovmm_free(s.cache);
    s.cache = nullptr;
    s.cacheCapacity = 0;
    s.cached = 0;
}

// Needs size and ovfsHandle to be set already. On failure the slot stays usable, only without a
// cache.
int CacheInit(ZvFileHandleSlot& s)
{
    s.cached = 1;
    s.position = 0;
    s.writeBackBusy = 0;
    s.writeCount = 0;
    // An empty file gets one zeroed unit, so that its first small writes need no growth. Any other
    // file gets a cache of exactly its size, so its first append does grow it.
    if (s.size == 0) {
        s.cache = static_cast<BYTE*>(ovmm_malloc(ZV_FILE_ALLOCATION_UNIT));
        if (!s.cache) {
            ZV_ERROR("_ZvFileCacheInit", "error: could not allocate memory for cache");
            FreeCache(s);
            return -1;
        }
        std::memset(s.cache, 0, ZV_FILE_ALLOCATION_UNIT);
        s.cacheCapacity = ZV_FILE_ALLOCATION_UNIT;
        return 0;
    }
    s.cache = static_cast<BYTE*>(ovmm_malloc(static_cast<DWORD>(s.size)));
    if (!s.cache) {
        ZV_ERROR("_ZvFileCacheInit", "error: could not allocate memory for cache");
        FreeCache(s);
        return -1;
    }
    s.cacheCapacity = s.size;
    int done = 0;
    // A read may return fewer bytes than asked, so it is repeated until the file is complete; an
    // error or an early end leaves done short and is caught below.
    while (done < s.size) {
        int n = ovfs_read(s.ovfsHandle, s.cache + done, s.size - done);
        if (n <= 0)
            break;
        done += n;
    }
    if (done != s.size) {
        ZV_ERROR("_ZvFileCacheInit", "error: could not read file content into cache");
        FreeCache(s);
        // The file is read directly from now on, from its start.
        ovfs_seek(s.ovfsHandle, 0, 0);
        return -1;
    }
    return 0;
}

// Rewrites the whole file from offset 0 and then cuts it to size. On failure dirty keeps its
// value, so data not yet saved is tried again later.
int CacheWriteBack(ZvFileHandleSlot& s)
{
    if (!s.cached || !s.cache) {
        s.writeCount = 0;
        s.writeBackBusy = 0;
        return 0;
    }
    if (ovfs_seek(s.ovfsHandle, 0, 0) < 0) {
        ZV_ERROR("_ZvFileCacheWriteBack", "seek to begin of file was failed");
        return -1;
    }
    // The wait is bounded: 50 rounds of 20 ms, about one second, after which the write goes ahead.
    for (int i = 0; i < 50 && s.writeBackBusy; ++i)
        Sleep(20);
    s.writeBackBusy = 1;
    bool ok = true;
    // With size 0 there is nothing to write, and the truncation alone empties the file. It is also
    // what removes the old tail after the file became shorter.
    if (s.size > 0 && ovfs_write(s.ovfsHandle, s.cache, s.size) != s.size) {
        ZV_ERROR("_ZvFileCacheWriteBack", "flush cache failed");
        ok = false;
    } else if (ovfs_truncate(s.ovfsHandle, s.size) != 0) {
        ZV_ERROR("_ZvFileCacheWriteBack", "truncate file failed");
        ok = false;
    }
    s.writeBackBusy = 0;
    if (!ok) {
        // Stepping back by one makes the next write reach the limit again and so retry, instead of
        // waiting for a whole new round of writes.
        --s.writeCount;
        return -1;
    }
    s.writeCount = 0;
    s.dirty = 0;
    return 0;
}

// Leaves the cache for direct file access at the slot's position.
int DropCache(ZvFileHandleSlot& s)
{
    // The callers have just written the cache back. That moved the ovfs position, hence the seek
    // to where the slot logically stands.
    FreeCache(s);
    if (ovfs_seek(s.ovfsHandle, s.position, 0) < 0) {
        ZV_ERROR("ZvFileWrite", "seek to offset after flushing was failed");
        return -1;
    }
    return 0;
}

// Saves nothing and does not touch the list: callers write back and unlink first. The slot pointer
// is dead afterwards.
void ReleaseSlot(ZvFileHandleSlot* s)
{
    // Negative after a failed ovfs_open, when there is nothing to close.
    if (s->ovfsHandle >= 0)
        ovfs_close(s->ovfsHandle);
    FreeCache(*s);
    ovmm_free(s->name);
    ovmm_free(s);
}

void Unlink(ZvFileHandleSlot* slot)
{
    // Walks the links rather than the slots, so removing the head needs no special case.
    for (ZvFileHandleSlot** p = &g_slots; *p; p = &(*p)->next) {
        if (*p == slot) {
            *p = slot->next;
            return;
        }
    }
}

// The suite id of a file name ".../<id>.<suffix>", and the suffix.
ZvFileSuiteRecord* SuiteOfName(const char* name, std::string& suffix)
{
    // For "/a/12.rs1" the suffix is "rs1" and the id text is "12", which is looked up as suite 12.
    // The suffix is set even when the result is null, and ZvFileOpen relies on that.
    std::string text(name);
    size_t dot = text.find_last_of("/.");
    suffix = dot == std::string::npos ? text : text.substr(dot + 1);
    if (dot == std::string::npos || text[dot] != '.')
        return nullptr;
    size_t start = text.find_last_of("/.", dot == 0 ? std::string::npos : dot - 1);
    std::string id = text.substr(start == std::string::npos ? 0 : start + 1,
                                 dot - (start == std::string::npos ? 0 : start + 1));
    // Nine digits at most keep the number within an int for atoi; the largest is 999999999.
    if (id.empty() || id.size() > 9 || id.find_first_not_of("0123456789") != std::string::npos)
        return nullptr;
    uint32_t suiteId = static_cast<uint32_t>(std::atoi(id.c_str()));
    for (ZvFileSuiteRecord* r = g_suites; r; r = r->next)
        if (r->suiteId == suiteId)
            return r;
    return nullptr;
}

bool IsCommitted(const ZvFileHandleSlot& s)
{
    // A slot without a suite counts as not committed.
    return s.suite && s.suite->committed == 1;
}

ZvFileSuiteRecord* FindSuiteRecord(const WCHAR* vendor, int vendorLength, const WCHAR* suite, int suiteLength)
{
    if (!vendor || !suite || vendorLength < 0 || suiteLength < 0)
        return nullptr;
    // Takes the first match, as SuiteOfName does, so repeated registrations of one suite under the
    // same id all lead to the same record.
    for (ZvFileSuiteRecord* r = g_suites; r; r = r->next)
        if (SameName(r->vendor, vendor, vendorLength) && SameName(r->suite, suite, suiteLength))
            return r;
    return nullptr;
}

int WriteDirect(ZvFileHandleSlot& s, const void* buffer, int length)
{
    // An uncached write arrives without the GrowthFits check of the cached route, so the room is
    // checked here.
    if (static_cast<int64_t>(s.position) + length > static_cast<int64_t>(s.size) + s.reserved + g_quota) {
        ZV_ERROR("ZvFileWrite", "file space is not available");
        return -1;
    }
    if (ovfs_write(s.ovfsHandle, buffer, length) != length) {
        ZV_ERROR("ZvFileWrite", "ovfs write failed");
        return -1;
    }
    // The size follows the real ovfs position after the write; an overwrite that ends inside the
    // file leaves it as it was.
    long p = ovfs_tell(s.ovfsHandle);
    s.position += length;
    if (p <= s.size) {
        ConsumeReserved(s, length);
    } else {
        ChargeGrowth(s, static_cast<int>(p) - s.size);
        s.size = static_cast<int>(p);
    }
    // Success is the byte count here but 0 for a write that stays in the cache, so callers should
    // test for a negative result.
    return length;
}

}  // namespace

void initialize_zv_fs()
{
    int suiteId = ovms_vm_getRunningSuiteId();
    if (suiteId < 0) {
        // The quota keeps its former value on this path.
        ZV_ERROR("initialize_zv_fs", "error: could not get current running midlet suite id");
        return;
    }
    int64_t used = 0;
    for (int kind : {OVMS_FILE_RS1, OVMS_FILE_RS2, OVMS_FILE_RS3}) {
        OVFS_Stat st{};
        // A store file that cannot be examined, such as one not created yet, counts as 0 bytes.
        if (ovfs_stat2(ovms_getSuiteFileName(suiteId, kind), &st) == 0)
            used += st.size;
    }
    // Held at 0 when the files already exceed the allowance. With an allowance of 1000, 400 used
    // leaves 600 and 1200 used leaves 0.
    g_quota = used >= ZV_FILE_QUOTA ? 0 : static_cast<int>(ZV_FILE_QUOTA - used);
}

void finalize_zv_fs()
{
    // Data still in a cache is written back first: the record stores keep
    // what the MIDlet wrote even when it never closed the file.
    while (g_slots) {
        ZvFileHandleSlot* s = g_slots;
        g_slots = s->next;
        if (s->dirty && CacheWriteBack(*s) != 0)
            ZV_ERROR("finalize_zv_fs", "error: could not write back cache of \"%s\"", s->name);
        ReleaseSlot(s);
    }
    // Only after the slots, which point into these records.
    while (g_suites) {
        ZvFileSuiteRecord* r = g_suites;
        g_suites = r->next;
        ovmm_free(r->vendor);
        ovmm_free(r->suite);
        ovmm_free(r);
    }
}

int ZvFileGetNameBySuite(const WCHAR* vendor, int vendorLength, const WCHAR* suite, int suiteLength, int type,
                         WCHAR* out)
{
    static const char kFunction[] = "ZvFileGetNameBySuite";
    if (!vendor || !suite || vendorLength < 0 || suiteLength < 0) {
        ZV_ERROR(kFunction, "error: invalid suite name");
        return -1;
    }
    char* utf8Suite = ToUtf8(suite, suiteLength, kFunction, __LINE__);
    char* utf8Vendor = ToUtf8(vendor, vendorLength, kFunction, __LINE__);
    // Every exit from here on goes through this, so both conversions are freed on each path;
    // either may be null.
    auto done = [&](int result) {
        ovmm_free(utf8Suite);
        ovmm_free(utf8Vendor);
        return result;
    };
    if (!utf8Suite || !utf8Vendor) {
        ZV_ERROR(kFunction, "error: allocate memory failed");
        return done(-1);
    }
    int suiteId = -1;
    if (ovms_vm_getRunningSuiteId() == OVMS_TRANSIENT_SUITE_ID) {
        // The test-run loader of the program host knows the transient suite;
        // a program without it finds no suite while that suite runs.
        suiteId = kve_runServices().host.findTransientSuiteId(utf8Suite, utf8Vendor);
    } else {
        suiteId = ovms_idx_findSuite(utf8Suite, utf8Vendor);
    }
    if (suiteId < 0) {
        ZV_ERROR(kFunction, "error: can not find midlet suite");
        return done(-1);
    }
    int kind = 0;
    switch (type) {
    case ZV_FILE_RMS_RS1: kind = OVMS_FILE_RS1; break;
    case ZV_FILE_RMS_RS2: kind = OVMS_FILE_RS2; break;
    case ZV_FILE_RMS_RS3: kind = OVMS_FILE_RS3; break;
    default: ZV_ERROR(kFunction, "error: invalid rms file type"); return done(-1);
    }
    std::u16string name = StringUtil::Utf8ToWString(ovms_getSuiteFileName(suiteId, kind), -1);
    if (name.empty()) {
        ZV_ERROR(kFunction, "error: convert path name failed");
        return done(-1);
    }
    // Without a buffer the call only answers the length in WCHAR units and registers nothing. A
    // caller needs a second call with a buffer before the suite can be committed.
    if (!out)
        return done(static_cast<int>(name.size()));
    // No terminator is written: the caller must use the length from the first call. The buffer is
    // already filled if a later allocation fails and the result is -1.
    std::memcpy(out, name.data(), name.size() * sizeof(WCHAR));

    auto* record = static_cast<ZvFileSuiteRecord*>(ovmm_malloc(sizeof(ZvFileSuiteRecord)));
    if (!record) {
        ZV_ERROR(kFunction, "error: allocate memory for pRecordStore failed");
        return done(-1);
    }
    std::memset(record, 0, sizeof(*record));
    record->vendor = CopyText(vendor, vendorLength, kFunction, __LINE__);
    if (!record->vendor) {
        ZV_ERROR(kFunction, "error: allocate memory for pUniVendor failed");
        ovmm_free(record);
        return done(-1);
    }
    record->suite = CopyText(suite, suiteLength, kFunction, __LINE__);
    if (!record->suite) {
        ZV_ERROR(kFunction, "error: allocate memory for pUniSuite failed");
        ovmm_free(record->vendor);
        ovmm_free(record);
        return done(-1);
    }
    record->suiteId = static_cast<uint32_t>(suiteId);
    // Added at the end, so an earlier record for the same suite stays the one that lookups find.
    ZvFileSuiteRecord** tail = &g_suites;
    while (*tail)
        tail = &(*tail)->next;
    *tail = record;
    return done(0);
}

ZvFileHandle ZvFileOpen(const WCHAR* name, int nameLength, int mode)
{
    static const char kFunction[] = "ZvFileOpen";
    if (!name || nameLength < 1) {
        ZV_ERROR(kFunction, "invalid file name");
        return -1;
    }
    char* utf8Name = ToUtf8(name, nameLength, kFunction, __LINE__);
    if (!utf8Name) {
        ZV_ERROR(kFunction, "error: could not allocate memory for bpUtf8Name!!");
        return -1;
    }
    for (ZvFileHandleSlot* s = g_slots; s; s = s->next) {
        // A name already open gives back the same slot: its openers share one position, one cache
        // and the access of the first open, and mode is not looked at.
        if (std::strcmp(s->name, utf8Name) == 0) {
            ovmm_free(utf8Name);
            ++s->openCount;
            return reinterpret_cast<ZvFileHandle>(s);
        }
    }
    OVFS_Stat st{};
    bool exists = ovfs_stat2(utf8Name, &st) == 0;
    OVFS_Mode ovfsMode{};
    switch (mode) {
    case ZV_FILE_R: ovfsMode.access = OVFS_ACCESS_READ; break;
    case ZV_FILE_W: ovfsMode.access = OVFS_ACCESS_WRITE; break;
    case ZV_FILE_RW: ovfsMode.access = OVFS_ACCESS_READWRITE; break;
    default:
        ZV_ERROR(kFunction, "error: unknown mode %d", mode);
        ovmm_free(utf8Name);
        return -1;
    }
    // Only ZV_FILE_W may create a file; the other two modes need one that exists.
    if (!exists && mode != ZV_FILE_W) {
        ZV_ERROR(kFunction, "error: mode = %s, but file \"%s\" does not exist",
                 mode == ZV_FILE_R ? "ZV_FILE_R" : "ZV_FILE_RW", utf8Name);
        ovmm_free(utf8Name);
        return -1;
    }
    ovfsMode.disposition = exists ? OVFS_OPEN_EXISTING : OVFS_CREATE;

    auto* s = static_cast<ZvFileHandleSlot*>(ovmm_malloc(sizeof(ZvFileHandleSlot)));
    if (!s) {
        ZV_ERROR(kFunction, "error: could not allocate memory for ZvFileHandleSlot");
        ovmm_free(utf8Name);
        return -1;
    }
    // Zeroed so that ReleaseSlot finds a null cache if the open fails.
    std::memset(s, 0, sizeof(*s));
    // The slot owns the name from here on. ReleaseSlot frees it, so the error below is logged
    // before that call.
    s->name = utf8Name;
    s->ovfsHandle = ovfs_open(utf8Name, &ovfsMode);
    if (s->ovfsHandle < 0) {
        ZV_ERROR(kFunction, "error: could not open file \"%s\"", utf8Name);
        ReleaseSlot(s);
        return -1;
    }
    s->nameLength = nameLength;
    // Must come before CacheInit, which takes the cache size from it.
    s->size = exists ? static_cast<int>(st.size) : 0;
    s->openCount = 1;

    std::string suffix;
    s->suite = SuiteOfName(utf8Name, suffix);
    // Files ending in rs3, in either case, are always accessed directly. Setting bit 0x20 turns
    // 'R' (0x52) into 'r' (0x72).
    if (!(suffix.size() == 3 && (suffix[0] | 0x20) == 'r' && (suffix[1] | 0x20) == 's' && suffix[2] == '3')) {
        if (CacheInit(*s) != 0)
            ZV_ERROR(kFunction, "error: initialize cache failed, fall back to file access");
    }
    // Linked only once the open has succeeded, so no failure path has to take the slot out again.
    ZvFileHandleSlot** tail = &g_slots;
    while (*tail)
        tail = &(*tail)->next;
    *tail = s;
    return reinterpret_cast<ZvFileHandle>(s);
}

int ZvFileClose(ZvFileHandle handle)
{
    ZvFileHandleSlot* s = FindSlot(handle, "ZvFileClose");
    if (!s)
        return -1;
    // Other openers remain: the slot, its cache and its reservation stay as they are.
    if (--s->openCount > 0)
        return 0;
    Unlink(s);
    if (s->dirty)
        CacheWriteBack(*s);
    // Reserved bytes that were never used return to the shared quota.
    g_quota += s->reserved;
    ReleaseSlot(s);
    return 0;
}

int ZvFileRead(ZvFileHandle handle, void* buffer, int length)
{
    ZvFileHandleSlot* s = FindSlot(handle, "ZvFileRead");
    if (!s)
        return -1;
    if (length < 0 || (length > 0 && !buffer) || s->position < 0) {
        ZV_ERROR("ZvFileRead", "error: invalid read of %d bytes at %d", length, s->position);
        return -1;
    }
    if (length == 0)
        return 0;
    if (s->cached) {
        // A cached read is all or nothing: with size 10 and position 8, asking for 4 bytes gives 0
        // and leaves the position at 8. A direct read may return a shorter count.
        if (static_cast<int64_t>(s->position) + length > s->size)
            return 0;
        std::memcpy(buffer, s->cache + s->position, length);
        s->position += length;
        return length;
    }
    int n = ovfs_read(s->ovfsHandle, buffer, length);
    if (n >= 0) {
        s->position += n;
        return n;
    }
    // Running into the end of the file is reported as 0 bytes, not as a failure.
    return ovfs_getLastError() == kOvfsEndOfFile ? 0 : -1;
}

int ZvFileWrite(ZvFileHandle handle, const void* buffer, int length)
{
    static const char kFunction[] = "ZvFileWrite";
    ZvFileHandleSlot* s = FindSlot(handle, kFunction);
    if (!s)
        return -1;
    // Tested before the arguments, so an uncommitted suite gets its own result code whatever is
    // being written.
    if (!IsCommitted(*s)) {
        ZV_ERROR(kFunction, "file is not committed yet");
        return ZV_FILE_NOT_COMMITTED;
    }
    // The margin of one unit below INT_MAX lets the capacity be rounded up later without
    // overflowing an int.
    if (length < 0 || (length > 0 && !buffer) || s->position < 0 ||
        static_cast<int64_t>(s->position) + length > INT_MAX - ZV_FILE_ALLOCATION_UNIT) {
        ZV_ERROR(kFunction, "error: invalid write of %d bytes at %d", length, s->position);
        return -1;
    }
    if (!s->cached)
        return length == 0 ? 0 : WriteDirect(*s, buffer, length);
    // Refused before anything changes, so the cache, position and quota stay intact.
    if (!GrowthFits(*s, static_cast<int64_t>(s->position) + length)) {
        ZV_ERROR(kFunction, "file space is not available");
        return -1;
    }

    ++s->writeCount;
    const int end = s->position + length;
    if (end <= s->cacheCapacity) {
        // Bytes between the size and the position read as zero, as they
        // would from the file.
        if (s->position > s->size)
            std::memset(s->cache + s->size, 0, s->position - s->size);
        std::memcpy(s->cache + s->position, buffer, length);
        if (end <= s->size) {
            ConsumeReserved(*s, length);
        } else {
            ChargeGrowth(*s, end - s->size);
            s->size = end;
        }
        s->position = end;
        s->dirty = 1;
    } else {
        const int oldSize = s->size;
        const int oldCapacity = s->cacheCapacity;
        // Adds the fewest whole units that hold end. Taking a unit of 100, capacity 250 and
        // position 240, writing 110 bytes (end 350) gives 350, and 111 bytes gives 450.
        const int capacity = oldCapacity +
                             ZV_FILE_ALLOCATION_UNIT *
                                 (((s->position - oldCapacity + length - 1) / ZV_FILE_ALLOCATION_UNIT) + 1);
        auto* grown = static_cast<BYTE*>(ovmm_realloc(s->cache, static_cast<DWORD>(capacity)));
        bool direct = false;
        if (grown) {
            s->cache = grown;
            s->cacheCapacity = capacity;
            // Clears everything past the old data, which covers a gap before the position and
            // keeps stray memory out of the file.
            std::memset(s->cache + oldSize, 0, capacity - oldSize);
            // The storage takes the whole new capacity at once, so a full
            // volume shows here and not at a later write-back.
            s->size = capacity;
            if (CacheWriteBack(*s) == 0) {
                std::memcpy(s->cache + s->position, buffer, length);
                s->position = end;
                // Back from the padded capacity to the real end. The device file is longer until
                // the next write-back cuts it, so dirty must be set.
                s->size = end;
                s->dirty = 1;
                // Only the data is charged, not the padding up to the capacity.
                ChargeGrowth(*s, end - oldSize);
            } else {
                ZV_ERROR(kFunction, "flush new allocated cache failed");
                // With the old size restored, this write-back puts the former content in place and
                // cuts off any padding, before the cache is given up.
                s->size = oldSize;
                if (CacheWriteBack(*s) != 0) {
                    ZV_ERROR(kFunction, "flush orginal cache failed");
                    return -1;
                }
                direct = true;
            }
        } else {
            // The cache could not grow, but the old block is still in use; its content must reach
            // the file before direct access takes over.
            if (CacheWriteBack(*s) != 0) {
                ZV_ERROR(kFunction, "flush orginal cache failed");
                return -1;
            }
            direct = true;
        }
        if (direct) {
            // Only ZvFileOpen sets up a cache, so this slot stays uncached until it is closed for
            // good and opened again.
            if (DropCache(*s) != 0)
                return -1;
            return WriteDirect(*s, buffer, length);
        }
    }
    // A failure here is only logged: the data is still in the cache and dirty, and the next write
    // tries again.
    if (s->writeCount >= ZV_FILE_WRITES_PER_WRITE_BACK && CacheWriteBack(*s) != 0)
        ZV_ERROR(kFunction, "flush orginal cache failed");
    return 0;
}

int ZvFileSeek(ZvFileHandle handle, int offset, int origin)
{
    static const char kFunction[] = "ZvFileSeek";
    ZvFileHandleSlot* s = FindSlot(handle, kFunction);
    if (!s)
        return -1;
    int64_t position = 0;
    switch (origin) {
    case ZV_FILE_SEEK_SET: position = offset; break;
    case ZV_FILE_SEEK_CUR: position = static_cast<int64_t>(s->position) + offset; break;
    // An offset past the end is held at the end: with size 100, -10 gives 90 and 10 gives 100. The
    // other two origins may go beyond it.
    case ZV_FILE_SEEK_END: position = offset < 0 ? static_cast<int64_t>(s->size) + offset : s->size; break;
    default: ZV_ERROR(kFunction, "error, unknown origin type %d", origin); return -1;
    }
    if (position < 0 || position > INT_MAX) {
        ZV_ERROR(kFunction, "error, seek file error");
        return -1;
    }
    // Only the number changes. The ovfs position needs no update, because a write-back starts with
    // its own seek and DropCache restores it.
    if (s->cached) {
        s->position = static_cast<int>(position);
        return s->position;
    }
    if (ovfs_seek(s->ovfsHandle, static_cast<long>(position), 0) < 0) {
        ZV_ERROR(kFunction, "error, seek file error");
        return -1;
    }
    long p = ovfs_tell(s->ovfsHandle);
    if (p < 0) {
        ZV_ERROR(kFunction, "error, seek file error");
        return -1;
    }
    s->position = static_cast<int>(p);
    return s->position;
}

int ZvFileTruncate(ZvFileHandle handle, int size)
{
    static const char kFunction[] = "ZvFileTruncate";
    ZvFileHandleSlot* s = FindSlot(handle, kFunction);
    if (!s)
        return -1;
    if (!IsCommitted(*s)) {
        ZV_ERROR(kFunction, "not committed yet");
        return ZV_FILE_NOT_COMMITTED;
    }
    // The same margin as in ZvFileWrite, for the rounding up to whole units below.
    if (size < 0 || size > INT_MAX - ZV_FILE_ALLOCATION_UNIT) {
        ZV_ERROR(kFunction, "error: invalid size %d", size);
        return -1;
    }
    if (!GrowthFits(*s, size)) {
        ZV_ERROR(kFunction, "file space is not available");
        return -1;
    }
    if (s->cached) {
        if (size > s->cacheCapacity) {
            // Lengthening past the cache: it grows in whole units so that a
            // write-back never reads past its end.
            int capacity = ((size + ZV_FILE_ALLOCATION_UNIT - 1) / ZV_FILE_ALLOCATION_UNIT) *
                           ZV_FILE_ALLOCATION_UNIT;
            // Size 250 with a unit of 100 would ask for 300 bytes. On failure the slot keeps its
            // old cache and size.
            auto* grown = static_cast<BYTE*>(ovmm_realloc(s->cache, static_cast<DWORD>(capacity)));
            if (!grown) {
                ZV_ERROR(kFunction, "truncate file failed");
                return -1;
            }
            s->cache = grown;
            s->cacheCapacity = capacity;
        }
        // Shortening leaves the old bytes in the cache, so lengthening again must clear them or
        // they would reappear as file content.
        if (size > s->size)
            std::memset(s->cache + s->size, 0, size - s->size);
        // Only memory has changed so far; the device file gets its new length at the next
        // write-back.
        ++s->writeCount;
        s->dirty = 1;
    } else if (ovfs_truncate(s->ovfsHandle, size) != 0) {
        ZV_ERROR(kFunction, "truncate file failed");
        return -1;
    }
    // Bytes given up go to the shared quota, not to the slot's reservation: from 500 to 200
    // returns 300. The position is left alone and may now lie past the end.
    if (size > s->size)
        ChargeGrowth(*s, size - s->size);
    else
        g_quota += s->size - size;
    s->size = size;
    return 0;
}

int ZvFileReserveSpace(ZvFileHandle handle, int bytes)
{
    ZvFileHandleSlot* s = FindSlot(handle, "ZvFileReserveSpace");
    if (!s)
        return -1;
    if (bytes < 1)
        return 0;
    if (bytes > g_quota) {
        ZV_ERROR("ZvFileReserveSpace", "try to reserve %d but free = %d", bytes, g_quota);
        return -1;
    }
    // Moved from the shared quota to this slot, so that other files cannot use up the room before
    // the write comes.
    g_quota -= bytes;
    s->reserved += bytes;
    return 0;
}

void ZvFileReleaseSpace(ZvFileHandle handle, int bytes)
{
    ZvFileHandleSlot* s = FindSlot(handle, "ZvFileReleaseSpace");
    if (!s || bytes < 1)
        return;
    // No more than is still reserved can come back: releasing 50 with 30 left returns 30.
    int n = bytes < s->reserved ? bytes : s->reserved;
    s->reserved -= n;
    g_quota += n;
}

int ZvFileGetAvailableSpace()
{
    long free = ovfs_getFreeSpace(ovms_getSuiteFileName(ovms_vm_getRunningSuiteId(), OVMS_FILE_FOLDER));
    // The smaller of the volume's free space and the quota. Bytes reserved by slots are already
    // out of the quota and not counted.
    return free < g_quota ? static_cast<int>(free) : g_quota;
}

void ZvFileBeginCommit(const WCHAR* vendor, int vendorLength, const WCHAR* suite, int suiteLength)
{
    // Finds only suites that ZvFileGetNameBySuite registered in a call with an output buffer.
    ZvFileSuiteRecord* r = FindSuiteRecord(vendor, vendorLength, suite, suiteLength);
    if (!r) {
        ZV_ERROR("ZvFileBeginCommit", "can not find matched MIDlet Suite ID ");
        return;
    }
    r->committed = 1;
}

void ZvFileEndCommit(const WCHAR* vendor, int vendorLength, const WCHAR* suite, int suiteLength)
{
    ZvFileSuiteRecord* r = FindSuiteRecord(vendor, vendorLength, suite, suiteLength);
    if (!r) {
        ZV_ERROR("ZvFileEndCommit", "can not find matched MIDlet Suite ID ");
        return;
    }
    // Nothing is written back here. Cached data stays dirty until a later write-back, and closing
    // the file still saves it although the suite is no longer committed.
    r->committed = 0;
}

int ZvFileGetAllocationUnit()
{
    return ZV_FILE_ALLOCATION_UNIT;
}
