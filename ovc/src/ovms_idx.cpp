// The suite index "gfs://java/suites.idx": a 256-byte header and pages of 15
// entries of 256 bytes. One page and the header are kept in memory; the
// page window moves over the file.

#include "ovms.h"

#include "ovc_lock.h"
#include "ovfs.h"
#include "ovms_file.h"

#include "utils/trace_log.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Meaningful only right after a call failed: success does not clear it, and calls that reject a
// bad slot or a null pointer return -1 without setting it.
int ovms_lastError = 0;

namespace {

constexpr int kHeaderSize = OVMS_IDX_HEADER_SIZE;
constexpr int kEntrySize = OVMS_IDX_ENTRY_SIZE;
constexpr int kEntriesPerPage = OVMS_IDX_ENTRIES_PER_PAGE;
constexpr int kPageSize = OVMS_IDX_PAGE_SIZE;
// 15 entries of 256 bytes. File offsets and ids are both computed from this size, so a change
// would make existing index files unreadable.
static_assert(kPageSize == 3840);

// Header fields.
constexpr int kPageCount = OVMS_IDX_PAGE_COUNT_AT;
// Raised by ovms_idx_addSuite and lowered by ovms_idx_deleteSuite, so that the total can be told
// without reading the pages.
constexpr int kSuiteCount = 12;
// The number the next added suite receives. It is a 16-bit value and wraps to 0 after 65535.
constexpr int kNextSequence = 14;
// Entry fields.
constexpr int kUsed = 0;
// The offsets follow from the field widths: 1 + 64 gives 65 for the vendor, + 64 gives 129 for the
// version, + 16 gives 145 for the folder, + 64 gives 209.
constexpr int kName = 1;
constexpr int kVendor = 65;
constexpr int kVersion = 129;
constexpr int kFolder = 145;
constexpr int kDomain = 209;
constexpr int kCategory = 210;
// Four bytes at an odd offset, hence read and written through the field helpers and not through a
// DWORD pointer.
constexpr int kJarSize = 211;
constexpr int kRomFlag = 215;
constexpr int kFurtherFlag = 216;
constexpr int kMidletCount = 218;
// Written by ovms_idx_addSuite alone; ovms_idx_encodeEntry leaves it, so an updated suite keeps
// its number.
constexpr int kSequence = 219;
constexpr int kPreinstalledOrigin = 221;

// -1 means that g_page holds nothing usable. g_header is not covered by this: it keeps its content
// after a save, and PageCount still relies on it then.
int g_cachedPage = -1;
BYTE g_header[kHeaderSize];
BYTE g_page[kPageSize];
// Stands for the page and the header together, since one save writes both.
bool g_dirty = false;

// Returns -1 so that a caller can record the error and leave in one statement.
int IoFailure()
{
    ovms_lastError = OVMS_ERR_IO;
    return -1;
}

void Trace(const char* format, int a = 0, int b = 0)
{
    TraceLog_PrintfA(TRACE_ERROR, nullptr, __LINE__, false, false, format, a, b);
}

WORD HeaderHalf(int offset)
{
    WORD value = 0;
    ovms_buf_readField(g_header, kHeaderSize, offset, OVMS_FIELD_HALF, &value, 2);
    return value;
}

void SetHeaderHalf(int offset, WORD value)
{
    ovms_buf_writeField(g_header, kHeaderSize, offset, OVMS_FIELD_HALF, &value, 2);
}

// Counts a page that was appended in memory before it reaches the file.
int PageCount()
{
    return HeaderHalf(kPageCount);
}

BYTE* EntryAt(int slot)
{
    return g_page + slot * kEntrySize;
}

bool IsUsed(int slot)
{
    return EntryAt(slot)[kUsed] == 1;
}

// The last byte is forced to zero, since a field filled to its width in the file would leave the
// text unterminated.
void ReadText(const BYTE* entry, int offset, char* out, int width)
{
    ovms_buf_readField(entry, kEntrySize, offset, OVMS_FIELD_RAW, out, width);
    out[width - 1] = 0;
}

void WriteText(BYTE* entry, int offset, const char* text, int width)
{
    // A record member filled to its width has no terminator: at most width - 1
    // bytes are taken, and the field's last byte stays zero.
    char field[64] = {};
    const char* end = std::find(text, text + (width - 1), '\0');
    std::memcpy(field, text, static_cast<size_t>(end - text));
    ovms_buf_writeField(entry, kEntrySize, offset, OVMS_FIELD_RAW, field, width);
}

// Saves a cached page before another one is brought in; nothing to do when
// no page is cached.
int SaveIfCached()
{
    return g_cachedPage == -1 ? 0 : ovms_idx_savePage();
}

// The id's page in the cache; ids beyond the index are not found, and never
// grow it.
int BringIn(int suiteId)
{
    // With three pages the ids 0 to 44 pass; 45 / 15 is 3, which is not below the page count.
    if (suiteId < 0 || suiteId / kEntriesPerPage >= PageCount()) {
        ovms_lastError = OVMS_ERR_NOT_FOUND;
        return -1;
    }
    int page = suiteId / kEntriesPerPage;
    if (page == g_cachedPage)
        return 0;
    // The save must come first, because ovms_idx_loadPage overwrites the page and the header
    // without writing them.
    if (SaveIfCached() != 0)
        return -1;
    return ovms_idx_loadPage(page);
}

// Stored texts hold at most 63 bytes, so a text of 64 or more never matches, even when its start
// equals the field. A null text matches nothing.
bool SameText(const char* field, const char* text)
{
    return text && std::strncmp(field, text, 64) == 0 && std::strlen(text) < 64;
}

}  // namespace

// Makes one page the cached one: it is already there, it is read from the file, or, when its
// number equals the page count, it is appended empty in memory. Changes not yet saved are lost, so
// callers that have some go through SaveIfCached first.
int ovms_idx_loadPage(int page)
{
    OvcLockGuard lock;
    // The range check and the appending are done only while a page is cached. Without one the page
    // is looked for in the file, and a page beyond its end fails as a short read.
    if (g_cachedPage != -1) {
        int n = PageCount();
        if (page == g_cachedPage) {
            Trace("[ovms_idx_loadPage] leave, page %d is already in cache\n", page);
            return 0;
        }
        if (page < 0 || page > n) {
            Trace("[ovms_idx_loadPage] leave, page %d/%d is not valid\n", page, n);
            return IoFailure();
        }
        if (g_dirty) {
            TraceLog_PrintfA(TRACE_WARN, "ovms_idx_loadPage", __LINE__, false, false,
                             "unsaved changes of page %d dropped\n", g_cachedPage);
        }
        if (page == n) {
            // 65535 / 15 is 4369, so page 4368 is the last that can be added, and its last id is
            // 4368 * 15 + 14 = 65534.
            if (n >= 0xFFFF / kEntriesPerPage)
                return IoFailure();  // ids must stay below 65535
            // Clearing the used byte is enough to empty a slot, since searches, counts and lists
            // skip unused ones.
            for (int s = 0; s < kEntriesPerPage; ++s)
                EntryAt(s)[kUsed] = 0;
            // With two pages, asking for page 2 sets the count to 3. The file itself grows at the
            // next save.
            SetHeaderHalf(kPageCount, static_cast<WORD>(n + 1));
            g_cachedPage = page;
            return 0;
        }
    }
    if (page < 0)
        return IoFailure();
    const OVFS_Mode mode = {OVFS_ACCESS_READ, OVFS_OPEN_EXISTING};
    OvmsFileLock fileLock;  // the index is shared with the other programs
    int h = ovfs_open(OVMS_INDEX_URI, &mode);
    if (h < 0) {
        Trace("[ovms_idx_loadPage] leave, could not open idx file\n");
        return IoFailure();
    }
    // Read into scratch images so that a failed read leaves the cache as it was.
    BYTE header[kHeaderSize];
    std::vector<BYTE> pageImage(kPageSize);
    bool headerOk = ovfs_read(h, header, kHeaderSize) == kHeaderSize;
    // Page 2 starts at 256 + 2 * 3840 = 7936. The header is read first, so a failure can be told
    // as one of the header or of the page.
    bool pageOk = headerOk && ovfs_seek(h, kHeaderSize + static_cast<long>(kPageSize) * page, 0) == 0 &&
                  ovfs_read(h, pageImage.data(), kPageSize) == kPageSize;
    ovfs_close(h);
    if (!headerOk) {
        Trace("[ovms_idx_loadPage] leave, invalid header in IDX file\n");
        return IoFailure();
    }
    if (!pageOk) {
        Trace("[ovms_idx_loadPage] leave, invalid page IDX file\n");
        return IoFailure();
    }
    // The header is taken again with each page read, so the counts in memory come from the same
    // state of the file as the page.
    std::memcpy(g_header, header, kHeaderSize);
    std::memcpy(g_page, pageImage.data(), kPageSize);
    g_cachedPage = page;
    g_dirty = false;
    return 0;
}

// Writes the cached page and header if they changed, and in either case leaves no page cached: a
// caller must load a page before it touches an entry again. A failed write returns earlier and
// keeps both the cache and the dirty mark, so the save can be repeated.
int ovms_idx_savePage()
{
    OvcLockGuard lock;
    if (g_cachedPage == -1)
        return IoFailure();
    if (g_dirty) {
        // The whole file is rewritten through a replacement, so a process that
        // dies here leaves the old index or the new one, never a mix. Another
        // program's save cannot come between the read and the replacement.
        OvmsFileLock fileLock;
        const OVFS_Mode mode = {OVFS_ACCESS_READ, OVFS_OPEN_EXISTING};
        int h = ovfs_open(OVMS_INDEX_URI, &mode);
        if (h < 0)
            return IoFailure();
        OVFS_Stat st = {};
        bool ok = ovfs_stat(h, &st) == 0;
        std::vector<BYTE> file(ok ? st.size : 0);
        ok = ok && (file.empty() ||
                    ovfs_read(h, file.data(), static_cast<int>(file.size())) == static_cast<int>(file.size()));
        // Closed before the replacement, since the storage's files are opened without sharing and
        // the rename would meet an open target.
        ovfs_close(h);
        if (!ok)
            return IoFailure();
        // Page 1 starts at 4096 and ends at 7936. A shorter file is extended with zeros, which
        // read as unused slots.
        size_t pageOffset = kHeaderSize + static_cast<size_t>(kPageSize) * g_cachedPage;
        if (file.size() < pageOffset + kPageSize)
            file.resize(pageOffset + kPageSize, 0);
        std::memcpy(file.data(), g_header, kHeaderSize);
        std::memcpy(file.data() + pageOffset, g_page, kPageSize);
        // The replacement takes the file lock a second time; a Windows mutex allows that to the
        // thread that already owns it.
        if (ovms_file_replace(OVMS_INDEX_URI, file.data(), static_cast<int>(file.size())) != OvmsReplaceResult::Ok)
            return IoFailure();
    }
    g_cachedPage = -1;
    g_dirty = false;
    return 0;
}

// The cache is emptied first, so that page 0 comes from the file and is not answered from an
// earlier session's memory.
int ovms_idx_init()
{
    OvcLockGuard lock;
    g_dirty = false;
    g_cachedPage = -1;
    return ovms_idx_loadPage(0);
}

// Only the value 1 saves. Without it, unsaved changes are dropped and the call still succeeds.
int ovms_idx_fini(int save)
{
    OvcLockGuard lock;
    if (save == 1 && g_dirty && g_cachedPage != -1)
        return ovms_idx_savePage();
    g_cachedPage = -1;
    g_dirty = false;
    return 0;
}

// Works on the cached page and does not look at the used mark; callers test it before. The record
// is built in a local, so out is untouched on failure.
int ovms_idx_decodeEntry(int slot, OVMS_SuiteInfo* out)
{
    OvcLockGuard lock;
    if (slot < 0 || slot >= kEntriesPerPage || !out || g_cachedPage == -1)
        return -1;
    const BYTE* e = EntryAt(slot);
    OVMS_SuiteInfo r = {};
    ReadText(e, kName, r.name, sizeof(r.name));
    ReadText(e, kVendor, r.vendor, sizeof(r.vendor));
    ReadText(e, kVersion, r.version, sizeof(r.version));
    ReadText(e, kFolder, r.folder, sizeof(r.folder));
    ovms_buf_readField(e, kEntrySize, kDomain, OVMS_FIELD_BYTE, &r.domainId, 1);
    ovms_buf_readField(e, kEntrySize, kCategory, OVMS_FIELD_BYTE, &r.category, 1);
    ovms_buf_readField(e, kEntrySize, kJarSize, OVMS_FIELD_WORD, &r.jarSize, 4);
    ovms_buf_readField(e, kEntrySize, kRomFlag, OVMS_FIELD_BOOLEAN, &r.romFlag, 1);
    ovms_buf_readField(e, kEntrySize, kFurtherFlag, OVMS_FIELD_BOOLEAN, &r.furtherFlag, 1);
    ovms_buf_readField(e, kEntrySize, kMidletCount, OVMS_FIELD_BYTE, &r.midletCount, 1);
    ovms_buf_readField(e, kEntrySize, kPreinstalledOrigin, OVMS_FIELD_BOOLEAN, &r.preinstalledOrigin, 1);
    // Readers size their tables by OVMS_MAX_MIDLETS, so a larger count is treated as damage to the
    // entry.
    if (r.midletCount > OVMS_MAX_MIDLETS) {
        TraceLog_PrintfA(TRACE_ERROR, "ovms_idx_decodeEntry", __LINE__, false, false,
                         "entry %d of page %d is corrupt (%d MIDlets)\n", slot, g_cachedPage, r.midletCount);
        return IoFailure();
    }
    // Ids are not stored but follow from the position: slot 3 of page 2 is suite 2 * 15 + 3 = 33.
    r.suiteId = g_cachedPage * kEntriesPerPage + slot;
    *out = r;
    return 0;
}

// Changes the cached page only; a later save brings it to the file. The count is checked before
// the first byte is written, so a refused record leaves the entry whole. The used mark is the
// caller's task.
int ovms_idx_encodeEntry(int slot, const OVMS_SuiteInfo* record)
{
    OvcLockGuard lock;
    if (slot < 0 || slot >= kEntriesPerPage || !record || g_cachedPage == -1)
        return -1;
    if (record->midletCount < 0 || record->midletCount > OVMS_MAX_MIDLETS)
        return IoFailure();
    BYTE* e = EntryAt(slot);
    WriteText(e, kName, record->name, sizeof(record->name));
    WriteText(e, kVendor, record->vendor, sizeof(record->vendor));
    WriteText(e, kVersion, record->version, sizeof(record->version));
    WriteText(e, kFolder, record->folder, sizeof(record->folder));
    ovms_buf_writeField(e, kEntrySize, kDomain, OVMS_FIELD_BYTE, &record->domainId, 1);
    ovms_buf_writeField(e, kEntrySize, kCategory, OVMS_FIELD_BYTE, &record->category, 1);
    ovms_buf_writeField(e, kEntrySize, kJarSize, OVMS_FIELD_WORD, &record->jarSize, 4);
    ovms_buf_writeField(e, kEntrySize, kRomFlag, OVMS_FIELD_BOOLEAN, &record->romFlag, 1);
    ovms_buf_writeField(e, kEntrySize, kFurtherFlag, OVMS_FIELD_BOOLEAN, &record->furtherFlag, 1);
    ovms_buf_writeField(e, kEntrySize, kMidletCount, OVMS_FIELD_BYTE, &record->midletCount, 1);
    ovms_buf_writeField(e, kEntrySize, kPreinstalledOrigin, OVMS_FIELD_BOOLEAN, &record->preinstalledOrigin, 1);
    g_dirty = true;
    return 0;
}

// May save the cached page and bring in another, so pointers from EntryAt do not survive this
// call.
int ovms_idx_getSuiteInfo(int suiteId, OVMS_SuiteInfo* out)
{
    OvcLockGuard lock;
    if (!out || BringIn(suiteId) != 0)
        return -1;
    int slot = suiteId - g_cachedPage * kEntriesPerPage;
    if (!IsUsed(slot)) {
        ovms_lastError = OVMS_ERR_NOT_FOUND;
        return -1;
    }
    return ovms_idx_decodeEntry(slot, out);
}

// Looks through the cached page first, then through the whole index from page 0. Both name and
// vendor must match; the first match gives the id, and its page stays cached.
int ovms_idx_findSuite(const char* name, const char* vendor)
{
    OvcLockGuard lock;
    auto search = [&]() -> int {
        for (int s = 0; s < kEntriesPerPage; ++s) {
            const BYTE* e = EntryAt(s);
            if (IsUsed(s) && SameText(reinterpret_cast<const char*>(e + kName), name) &&
                SameText(reinterpret_cast<const char*>(e + kVendor), vendor))
                return g_cachedPage * kEntriesPerPage + s;
        }
        return -1;
    };
    if (g_cachedPage != -1) {
        int id = search();
        if (id >= 0)
            return id;
    }
    int n = PageCount();
    // Pending changes are saved before the scan moves the page window; they would be dropped by
    // the first load.
    if (SaveIfCached() != 0)
        return -1;
    for (int p = 0; p < n; ++p) {
        if (ovms_idx_loadPage(p) != 0)
            return -1;
        int id = search();
        if (id >= 0)
            return id;
    }
    ovms_lastError = OVMS_ERR_NOT_FOUND;
    return -1;
}

int ovms_idx_getSuiteCount(int category)
{
    OvcLockGuard lock;
    // -1 stands for all categories and is answered from the header, without reading a page.
    if (category == -1)
        return HeaderHalf(kSuiteCount);
    int n = PageCount();
    int count = 0;
    for (int p = 0; p < n; ++p) {
        if (ovms_idx_loadPage(p) != 0)
            return -1;
        for (int s = 0; s < kEntriesPerPage; ++s)
            if (IsUsed(s) && EntryAt(s)[kCategory] == static_cast<BYTE>(category))
                ++count;
    }
    return count;
}

// Fills rows in id order and stops at the capacity, so the result is the number of rows written,
// which may be less than the number of suites. One corrupt entry fails the whole list.
int ovms_idx_listSuites(OVMS_SuiteInfo* rows, int category, int capacity)
{
    OvcLockGuard lock;
    if (!rows && capacity > 0)
        return -1;
    int n = PageCount();
    int written = 0;
    for (int p = 0; p < n && written < capacity; ++p) {
        if (ovms_idx_loadPage(p) != 0)
            return -1;
        for (int s = 0; s < kEntriesPerPage && written < capacity; ++s) {
            if (!IsUsed(s))
                continue;
            if (category != -1 && EntryAt(s)[kCategory] != static_cast<BYTE>(category))
                continue;
            if (ovms_idx_decodeEntry(s, &rows[written]) != 0)
                return -1;
            ++written;
        }
    }
    return written;
}

// Takes the first free slot of the cached page, or else of the first page that has one, so ids of
// deleted suites are used again. The new entry is in memory until the index is saved.
int ovms_idx_addSuite(const OVMS_SuiteInfo* record, int* suiteId)
{
    OvcLockGuard lock;
    if (!record || !suiteId || record->midletCount < 0 || record->midletCount > OVMS_MAX_MIDLETS)
        return IoFailure();
    auto freeSlot = [] {
        for (int s = 0; s < kEntriesPerPage; ++s)
            if (!IsUsed(s))
                return s;
        return -1;
    };
    int slot = g_cachedPage != -1 ? freeSlot() : -1;
    if (slot < 0) {
        int n = PageCount();
        if (SaveIfCached() != 0)
            return -1;
        // The loop includes n itself, since loading that page appends it. With two full pages it
        // tries 0 and 1, then adds page 2 and gives id 30.
        for (int p = 0; p <= n && slot < 0; ++p) {
            if (ovms_idx_loadPage(p) != 0)
                return -1;
            slot = freeSlot();
        }
        if (slot < 0)
            return IoFailure();
    }
    BYTE* e = EntryAt(slot);
    // The mark is taken back when the record is refused, and the sequence and the suite count move
    // only after the entry is in place.
    e[kUsed] = 1;
    if (ovms_idx_encodeEntry(slot, record) != 0) {
        e[kUsed] = 0;
        return -1;
    }
    WORD sequence = HeaderHalf(kNextSequence);
    ovms_buf_writeField(e, kEntrySize, kSequence, OVMS_FIELD_HALF, &sequence, 2);
    SetHeaderHalf(kNextSequence, static_cast<WORD>(sequence + 1));
    SetHeaderHalf(kSuiteCount, static_cast<WORD>(HeaderHalf(kSuiteCount) + 1));
    g_dirty = true;
    *suiteId = g_cachedPage * kEntriesPerPage + slot;
    return 0;
}

// Overwrites the entry at its place, so the suite keeps its id and its sequence number.
int ovms_idx_updateSuite(const OVMS_SuiteInfo* record, int suiteId)
{
    OvcLockGuard lock;
    if (!record || BringIn(suiteId) != 0)
        return -1;
    int slot = suiteId - g_cachedPage * kEntriesPerPage;
    // Kept so that a refused record leaves the slot used or free as it was.
    BYTE used = EntryAt(slot)[kUsed];
    EntryAt(slot)[kUsed] = 1;
    if (ovms_idx_encodeEntry(slot, record) != 0) {
        EntryAt(slot)[kUsed] = used;
        return -1;
    }
    g_dirty = true;
    return 0;
}

// Only the used mark is cleared: the entry's other bytes stay until the slot is taken again, and
// the suite's files are not touched here.
int ovms_idx_deleteSuite(int suiteId)
{
    OvcLockGuard lock;
    if (BringIn(suiteId) != 0) {
        // An id beyond the index is reported like a free slot, as not in use; an I/O error keeps
        // its own code.
        if (ovms_lastError == OVMS_ERR_NOT_FOUND)
            ovms_lastError = OVMS_ERR_NOT_IN_USE;
        return -1;
    }
    int slot = suiteId - g_cachedPage * kEntriesPerPage;
    if (!IsUsed(slot)) {
        ovms_lastError = OVMS_ERR_NOT_IN_USE;
        return -1;
    }
    EntryAt(slot)[kUsed] = 0;
    SetHeaderHalf(kSuiteCount, static_cast<WORD>(HeaderHalf(kSuiteCount) - 1));
    g_dirty = true;
    return 0;
}
