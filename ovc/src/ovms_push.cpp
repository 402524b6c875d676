/*
 * Keeps the push registrations of installed suites in one file, a 24-byte header with the record
 * count followed by fixed-size records. The add, delete and query operations take the lock, open
 * the file through PushFile, which compares the count with the file's size, and then work on
 * records by index. Deleting moves the last record into the hole, so the order of records means
 * nothing and an index is good only while the lock is held. The install check reads the push
 * attributes of a descriptor, adds each one to the file and then starts it in the push system,
 * taking its record out again if the start fails. It holds the lock while calling the add and
 * delete functions, so OvcLockGuard must allow nesting on one thread.
 */
#include "ovms_push.h"

#include "ovc_lock.h"
#include "ovfs.h"
#include "ovmm.h"

#include "utils/reg_util.h"
#include "utils/trace_log.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

const char OVMS_PUSH_URI[] = "gfs://java/push_conn.dat";

namespace {

// The count is the only header field used here; the 20 bytes before it are written as zeros in a
// new file and not looked at when reading.
constexpr int kCountOffset = 20;
constexpr int kHeaderSize = 24;
// This size is part of the file format: Encode and Decode use fixed offsets that end at byte 332,
// so a change to OVMS_PushConnection changes which existing files are accepted.
constexpr int kRecordSize = static_cast<int>(sizeof(OVMS_PushConnection));
constexpr int kPrefixField = 64;
constexpr int kFilterField = 256;
// Serves both for attribute names, where "MIDlet-Push-" and a number fit easily, and for the
// prefix that ParsePushUrl writes without being told the buffer's size.
constexpr int kBufferSize = 64;
constexpr int kMaxSchemeLength = 59;  // scheme + "://:" + terminator fit the prefix field
const char kPortMark[] = "://:";

// Going through unsigned makes the shifts well defined for negative values; -1 is stored as four
// FF bytes.
void PutLe32(uint8_t* p, int32_t value)
{
    auto v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

int32_t GetLe32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// The image is cleared first so that a byte no field covers does not carry stack contents into the
// file.
void Encode(const OVMS_PushConnection& record, uint8_t* image)
{
    std::memset(image, 0, kRecordSize);
    PutLe32(image + 0, record.suiteId);
    PutLe32(image + 4, record.midletIndex);
    std::memcpy(image + 8, record.prefix, kPrefixField);
    PutLe32(image + 72, record.port);
    std::memcpy(image + 76, record.filter, kFilterField);
}

// Texts from the file always come out terminated.
void Decode(const uint8_t* image, OVMS_PushConnection* record)
{
    record->suiteId = GetLe32(image + 0);
    record->midletIndex = GetLe32(image + 4);
    std::memcpy(record->prefix, image + 8, kPrefixField);
    record->prefix[kPrefixField - 1] = 0;
    record->port = GetLe32(image + 72);
    std::memcpy(record->filter, image + 76, kFilterField);
    record->filter[kFilterField - 1] = 0;
}

// A connection is identified by prefix and port alone. Suite, MIDlet and filter play no part, so
// two suites cannot both register the same port of a scheme.
bool SameConnection(const OVMS_PushConnection& record, const char* prefix, int port)
{
    return record.port == port && std::strncmp(record.prefix, prefix, kPrefixField) == 0;
}

// The field is always terminated and zero-filled to its end; a null text becomes an empty one. A
// longer text is cut, so the 64-byte prefix field keeps at most 63 characters.
void CopyText(char* field, int fieldSize, const char* text)
{
    std::memset(field, 0, static_cast<size_t>(fieldSize));
    if (text)
        std::strncpy(field, text, static_cast<size_t>(fieldSize - 1));
}

// The open push file with its size and record count; every operation goes
// through one and closes it before it returns.
class PushFile {
public:
    // Closes the file on the early returns of the callers; handle_ is -1 when nothing is open.
    ~PushFile()
    {
        if (handle_ >= 0)
            ovfs_close(handle_);
    }

    // Missing is a normal state that means no registrations yet, while Invalid makes the
    // operations refuse the file and leave it alone.
    enum class Opened { Ok, Missing, Invalid };

    // Must return Ok before records are read or written. The size is taken before opening and
    // later serves as the mark for Restore.
    Opened Open(unsigned char access)
    {
        OVFS_Stat st;
        if (ovfs_stat2(OVMS_PUSH_URI, &st) != 0)
            return Opened::Missing;
        size_ = st.size;
        // The header length is tested first so that the subtraction cannot wrap. With 332-byte
        // records, 24 + 2 * 332 = 688 bytes pass and 700 do not.
        if (size_ < static_cast<DWORD>(kHeaderSize) || (size_ - kHeaderSize) % kRecordSize != 0)
            return Opened::Invalid;
        const OVFS_Mode mode = {access, OVFS_OPEN_EXISTING};
        handle_ = ovfs_open(OVMS_PUSH_URI, &mode);
        uint8_t word[4];
        if (handle_ < 0 || !ReadAt(kCountOffset, word, 4))
            return Opened::Invalid;
        count_ = static_cast<uint32_t>(GetLe32(word));
        // The count may be lower than the number of slots in the file, since deleting lowers the
        // count without shortening the file. It must not be higher, or reads would run past the
        // end.
        if (static_cast<uint64_t>(count_) * kRecordSize > size_ - kHeaderSize)
            return Opened::Invalid;
        return Opened::Ok;
    }

    uint32_t Count() const { return count_; }
    DWORD Size() const { return size_; }

    bool Read(uint32_t index, OVMS_PushConnection* record)
    {
        uint8_t image[kRecordSize];
        if (!ReadAt(RecordOffset(index), image, kRecordSize))
            return false;
        Decode(image, record);
        return true;
    }

    // An index equal to Count() is allowed: it fills a slot left over from a deletion or makes the
    // file longer. The record does not count until WriteCount follows.
    bool Write(uint32_t index, const OVMS_PushConnection& record)
    {
        uint8_t image[kRecordSize];
        Encode(record, image);
        return WriteAt(RecordOffset(index), image, kRecordSize);
    }

    // The count in memory changes only after the write succeeded, so it does not run ahead of the
    // file.
    bool WriteCount(uint32_t count)
    {
        uint8_t word[4];
        PutLe32(word, static_cast<int32_t>(count));
        if (!WriteAt(kCountOffset, word, 4))
            return false;
        count_ = count;
        return true;
    }

    // Puts the file back to its size at open (after a failed append).
    void Restore() { ovfs_truncate(handle_, static_cast<long>(size_)); }

    // A new file holding one record.
    bool Create(const OVMS_PushConnection& record)
    {
        const OVFS_Mode mode = {OVFS_ACCESS_WRITE, OVFS_CREATE};
        handle_ = ovfs_open(OVMS_PUSH_URI, &mode);
        if (handle_ < 0)
            return false;
        uint8_t image[kHeaderSize + kRecordSize] = {};
        PutLe32(image + kCountOffset, 1);
        Encode(record, image + kHeaderSize);
        bool ok = WriteAt(0, image, sizeof image);
        // The handle is closed before a failed file is removed, and set to -1 so that the
        // destructor does not close it again.
        ovfs_close(handle_);
        handle_ = -1;
        // A half-written file would be refused by every later operation.
        if (!ok)
            ovfs_remove(OVMS_PUSH_URI);
        return ok;
    }

private:
    static long RecordOffset(uint32_t index) { return kHeaderSize + static_cast<long>(index) * kRecordSize; }

    bool ReadAt(long offset, void* buffer, int size)
    {
        // Offsets count from the start of the file, and a transfer shorter than asked for is a
        // failure.
        return ovfs_seek(handle_, offset, 0) == 0 && ovfs_read(handle_, buffer, size) == size;
    }
    bool WriteAt(long offset, const void* buffer, int size)
    {
        return ovfs_seek(handle_, offset, 0) == 0 && ovfs_write(handle_, buffer, size) == size;
    }

    int handle_ = -1;
    DWORD size_ = 0;
    uint32_t count_ = 0;
};

// The meaning of key depends on the query: the port for a connection, the suite id for a MIDlet or
// a suite. The default branch is the suite query, because ovms_push_query has already refused
// numbers outside the range. A connection query without a prefix matches nothing.
bool Matches(int query, const OVMS_PushConnection& record, int key, int midletIndex, const char* prefix)
{
    switch (query) {
    case OVMS_PUSH_QUERY_ALL: return true;
    case OVMS_PUSH_QUERY_MIDLET: return record.suiteId == key && record.midletIndex == midletIndex;
    case OVMS_PUSH_QUERY_CONNECTION: return prefix && SameConnection(record, prefix, key);
    default: return record.suiteId == key;
    }
}

// Element index of a comma-separated value in a new NUL-terminated block of
// ovmm, or null (*missing tells a missing element from no memory).
char* CopyElement(const char* value, uint32_t length, int index, bool* missing)
{
    uint32_t elementLength = 0;
    const char* element = KamsGetListElement(value, static_cast<int>(length), index, &elementLength, nullptr);
    *missing = element == nullptr;
    if (!element)
        return nullptr;
    // The element lies inside the longer attribute value without its own terminator, hence the
    // extra byte. The caller frees the copy with ovmm_free.
    auto* copy = static_cast<char*>(ovmm_malloc(elementLength + 1));
    if (copy) {
        std::memcpy(copy, element, elementLength);
        copy[elementLength] = 0;
    }
    return copy;
}

// Splits "<scheme>://:<port>" into the prefix "<scheme>://:" and the port.
bool ParsePushUrl(const char* url, char* prefix, int* port)
{
    const char* mark = std::strstr(url, kPortMark);
    const char* colon = std::strchr(url, ':');
    if (!mark || colon != mark || colon - url > kMaxSchemeLength)
        return false;
    // The sizeof includes the terminating zero, so one is taken off to land on the first digit.
    const char* digits = mark + sizeof kPortMark - 1;
    int length = static_cast<int>(std::strlen(digits));
    int err = 0;
    int number = KamsStringToInt(digits, length, &err);
    if (err != 0 || number < 0 || number > 65535)
        return false;
    int schemeLength = static_cast<int>(colon - url);
    std::memcpy(prefix, url, static_cast<size_t>(schemeLength));
    // Copies the terminator along with the mark, so the prefix is complete without a further step.
    std::memcpy(prefix + schemeLength, kPortMark, sizeof kPortMark);
    *port = number;
    return true;
}

bool PushAvailable(const char* prefix, int port)
{
    return kjava_push_isAvailable(prefix, port) != 0;
}

bool PushStart(int suiteId, int index, const char* prefix, int port, const char* filter, const char* midletClass,
               const char* suiteName, const char* vendor)
{
    return kjava_push_startConn(suiteId, index, prefix, port, filter, midletClass, suiteName, vendor) != 0;
}

}  // namespace

// Returns OVMS_PUSH_ALREADY_REGISTERED for a known prefix and port whichever suite owns it, and
// creates the file on the first registration.
int ovms_push_addConnection(int suiteId, int midletIndex, const char* prefix, int port, const char* filter)
{
    OvcLockGuard lock;
    OVMS_PushConnection record;
    record.suiteId = suiteId;
    record.midletIndex = midletIndex;
    CopyText(record.prefix, kPrefixField, prefix);
    record.port = port;
    CopyText(record.filter, kFilterField, filter);

    PushFile file;
    switch (file.Open(OVFS_ACCESS_READWRITE)) {
    case PushFile::Opened::Missing: return file.Create(record) ? OVMS_PUSH_OK : OVMS_PUSH_FILE_INVALID;
    case PushFile::Opened::Invalid: return OVMS_PUSH_FILE_INVALID;
    case PushFile::Opened::Ok: break;
    }
    // The comparison uses record.prefix and not the argument, so that an overlong prefix is
    // compared in the cut form in which it would be stored.
    for (uint32_t i = 0; i < file.Count(); ++i) {
        OVMS_PushConnection existing;
        if (!file.Read(i, &existing))
            return OVMS_PUSH_FILE_INVALID;
        if (SameConnection(existing, record.prefix, port))
            return OVMS_PUSH_ALREADY_REGISTERED;
    }
    // The record goes in before the count that makes it part of the file, so
    // that a failed write leaves the file as it was.
    uint32_t n = file.Count();
    if (!file.Write(n, record) || !file.WriteCount(n + 1)) {
        file.Restore();
        return OVMS_PUSH_FILE_INVALID;
    }
    return OVMS_PUSH_OK;
}

// A missing file counts as success, but a file that lacks the connection gives
// OVMS_PUSH_NOT_REGISTERED.
int ovms_push_deleteConnection(const char* prefix, int port)
{
    OvcLockGuard lock;
    if (!prefix)
        return OVMS_PUSH_NOT_REGISTERED;
    PushFile file;
    switch (file.Open(OVFS_ACCESS_READWRITE)) {
    case PushFile::Opened::Missing: return OVMS_PUSH_OK;
    case PushFile::Opened::Invalid: return OVMS_PUSH_FILE_INVALID;
    case PushFile::Opened::Ok: break;
    }
    uint32_t n = file.Count();
    for (uint32_t i = 0; i < n; ++i) {
        OVMS_PushConnection record;
        if (!file.Read(i, &record))
            return OVMS_PUSH_FILE_INVALID;
        if (!SameConnection(record, prefix, port))
            continue;
        // With three records and a hit at index 0, record 2 is copied to slot 0 and the count
        // becomes 2. The old bytes stay in slot 2, outside the count, until an add overwrites
        // them.
        if (i != n - 1) {
            OVMS_PushConnection last;
            if (!file.Read(n - 1, &last) || !file.Write(i, last))
                return OVMS_PUSH_FILE_INVALID;
        }
        return file.WriteCount(n - 1) ? OVMS_PUSH_OK : OVMS_PUSH_FILE_INVALID;
    }
    return OVMS_PUSH_NOT_REGISTERED;
}

int ovms_push_deleteSuite(int suiteId)
{
    OvcLockGuard lock;
    PushFile file;
    switch (file.Open(OVFS_ACCESS_READWRITE)) {
    case PushFile::Opened::Missing: return OVMS_PUSH_OK;
    case PushFile::Opened::Invalid: return OVMS_PUSH_FILE_INVALID;
    case PushFile::Opened::Ok: break;
    }
    uint32_t n = file.Count();
    const uint32_t before = n;
    // Deleting suite 7 from the records 7, 5, 7 first copies the last 7 into slot 0, which is
    // tested again and replaced by the 5; then slot 0 is kept and the count ends at 1. Stepping on
    // after the move would have missed the second 7.
    for (uint32_t i = 0; i < n;) {
        OVMS_PushConnection record;
        if (!file.Read(i, &record))
            return OVMS_PUSH_FILE_INVALID;
        if (record.suiteId != suiteId) {
            ++i;
            continue;
        }
        // The last record moves into the hole and is looked at again.
        if (i != n - 1) {
            OVMS_PushConnection last;
            if (!file.Read(n - 1, &last) || !file.Write(i, last))
                return OVMS_PUSH_FILE_INVALID;
        }
        --n;
    }
    // The count is written once, after all moves, and a suite without registrations causes no
    // write at all.
    if (n != before && !file.WriteCount(n))
        return OVMS_PUSH_FILE_INVALID;
    return OVMS_PUSH_OK;
}

// Returns the number of matches. With a null out it only counts, so a caller can size the array
// first; out itself is filled without a limit. A read error may come after some records have
// already been copied.
int ovms_push_query(int query, int key, int midletIndex, const char* prefix, OVMS_PushConnection* out)
{
    OvcLockGuard lock;
    if (query < OVMS_PUSH_QUERY_ALL || query > OVMS_PUSH_QUERY_SUITE)
        return OVMS_PUSH_BAD_QUERY;
    PushFile file;
    switch (file.Open(OVFS_ACCESS_READ)) {
    case PushFile::Opened::Missing: return 0;
    case PushFile::Opened::Invalid: return OVMS_PUSH_FILE_INVALID;
    case PushFile::Opened::Ok: break;
    }
    int found = 0;
    for (uint32_t i = 0; i < file.Count(); ++i) {
        OVMS_PushConnection record;
        if (!file.Read(i, &record))
            return OVMS_PUSH_FILE_INVALID;
        if (!Matches(query, record, key, midletIndex, prefix))
            continue;
        if (out)
            out[found] = record;
        ++found;
        if (query == OVMS_PUSH_QUERY_CONNECTION)
            break;  // prefix and port are unique
    }
    return found;
}

// Only SMS connections have a registry value to remove; for other prefixes there is nothing to do
// and the answer is true. A value that is already gone also counts as removed.
bool ovms_push_unregister(const char* prefix, int port)
{
    if (!prefix || std::strcmp(prefix, "sms://:") != 0)
        return true;
    const std::u16string key = MOLTRA_PUSH_SMS_KEY;
    const std::string name = std::to_string(port);
    // The name is the decimal port, such as "5000", so widening it character by character is
    // enough.
    const std::u16string value(name.begin(), name.end());
    return !RegUtil::ValueExists(HKEY_CURRENT_USER, key, value) ||
           RegUtil::DeleteValue(HKEY_CURRENT_USER, key, value);
}

// Returns the number of registrations made, or an error code with *status set to
// OVMS_PUSH_STATUS_FAILED. A failure takes back only the entry being worked on; entries registered
// before it stay in the file and stay started.
int ovms_ota_checkPush(mxEnv* env, KamsHandle descriptor, int suiteId, int midletCount,
                       const OVMS_MidletInfo* midlets, const char* suiteName, int* status)
{
    OvcLockGuard lock;
    *status = OVMS_PUSH_STATUS_OK;
    char* key = static_cast<char*>(ovmm_malloc(kBufferSize));
    char* prefix = static_cast<char*>(ovmm_malloc(kBufferSize));
    char* url = nullptr;
    char* midletClass = nullptr;
    char* sender = nullptr;
    char* vendor = nullptr;
    int result = 0;
    // Sets status and result together; each failing step then breaks out of the loop, so that all
    // paths share the freeing at the end.
    auto fail = [&](int code) {
        *status = OVMS_PUSH_STATUS_FAILED;
        result = code;
    };
    if (!key || !prefix) {
        fail(OVMS_PUSH_NO_MEMORY);
    } else {
        // The numbering must have no gaps: with MIDlet-Push-1, -2 and -4 the loop stops at the
        // absent 3 and returns 2.
        for (int k = 1;; ++k) {
            std::snprintf(key, kBufferSize, "MIDlet-Push-%d", k);
            uint32_t length = 0;
            const char* value = KamsDescriptorGetValueByKey(env, descriptor, key,
                                                            static_cast<int>(std::strlen(key)), &length, nullptr);
            if (!value) {
                result = k - 1;
                break;
            }
            bool missing[3];
            // All three elements are fetched before any is judged, so a malformed value is
            // reported as such even if memory ran out for another element.
            url = CopyElement(value, length, 0, &missing[0]);
            midletClass = CopyElement(value, length, 1, &missing[1]);
            sender = CopyElement(value, length, 2, &missing[2]);
            if (missing[0] || missing[1] || missing[2]) {
                fail(OVMS_PUSH_MALFORMED);
                break;
            }
            if (!url || !midletClass || !sender) {
                fail(OVMS_PUSH_NO_MEMORY);
                break;
            }
            int port = 0;
            if (!ParsePushUrl(url, prefix, &port)) {
                fail(OVMS_PUSH_MALFORMED);
                break;
            }
            // The push system is asked before the record is written, so a refusal at this point
            // leaves nothing to undo.
            if (!PushAvailable(prefix, port)) {
                fail(OVMS_PUSH_REFUSED);
                break;
            }
            int index = -1;
            // The class must be one of the suite's MIDlets; its zero-based position becomes the
            // stored MIDlet index.
            for (int m = 0; m < midletCount && index < 0; ++m) {
                if (std::strncmp(midlets[m].className, midletClass, sizeof midlets[m].className) == 0)
                    index = m;
            }
            if (index < 0) {
                fail(OVMS_PUSH_MALFORMED);
                break;
            }
            // The reason for a failure is not passed on: a descriptor that names the same URL
            // twice ends in OVMS_PUSH_REFUSED at the second entry, just as an unusable file does.
            if (ovms_push_addConnection(suiteId, index, prefix, port, sender) != OVMS_PUSH_OK) {
                fail(OVMS_PUSH_REFUSED);
                break;
            }
            uint32_t vendorLength = 0;
            const char* vendorValue = KamsDescriptorGetValue(env, descriptor, KAMS_KEY_VENDOR, &vendorLength,
                                                             nullptr);
            // The vendor is optional and an absent one is passed on as an empty text. Running out
            // of memory for it must undo the record, which is already in the file.
            if (vendorValue) {
                vendor = static_cast<char*>(ovmm_malloc(vendorLength + 1));
                if (vendor) {
                    std::memcpy(vendor, vendorValue, vendorLength);
                    vendor[vendorLength] = 0;
                }
            }
            if (vendorValue && !vendor) {
                ovms_push_deleteConnection(prefix, port);
                fail(OVMS_PUSH_NO_MEMORY);
                break;
            }
            // The record is written before the start, so a refused start has to delete it again;
            // otherwise the file would list a connection that is not running.
            if (!PushStart(suiteId, index, prefix, port, sender, midletClass, suiteName, vendor ? vendor : "")) {
                ovms_push_deleteConnection(prefix, port);
                fail(OVMS_PUSH_REFUSED);
                break;
            }
            // Setting the pointers to null keeps the final loop from freeing them twice, and keeps
            // an old vendor from carrying over into the next round.
            for (char** block : {&url, &midletClass, &sender, &vendor}) {
                if (*block)
                    ovmm_free(*block);
                *block = nullptr;
            }
        }
    }
    // Reached on success and on failure; blocks that were not allocated or are already freed are
    // null here.
    for (char* block : {url, midletClass, sender, vendor, key, prefix}) {
        if (block)
            ovmm_free(block);
    }
    return result;
}
