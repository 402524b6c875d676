// The MIDlet table of one suite (".jdx"): a 336-byte header and one 384-byte
// entry per MIDlet, cached for one suite at a time.

#include "ovms.h"

#include "ovc_lock.h"
#include "ovfs.h"
#include "ovms_file.h"
#include "ovms_internal.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The header's fields fill it without gaps: 64 bytes of path, 256 of URL, 4 of text, two 4-byte
// sizes and four single bytes make 336.
constexpr int kHeaderSize = 336;
constexpr int kEntrySize = 384;
constexpr int kEntriesSize = kEntrySize * OVMS_MAX_MIDLETS;

// Header fields.
constexpr int kJarPath = 0;
constexpr int kJadUrl = 64;
constexpr int kText = 320;
constexpr int kDescriptorSize = 324;
constexpr int kJarSize = 328;
constexpr int kMajor = 332;
constexpr int kMinor = 333;
constexpr int kMicro = 334;
constexpr int kCount = 335;
// Entry fields, in their on-disk order.
constexpr int kClass = 0;
// A class name takes 256 bytes, the name and the icon 64 each, which adds up to the 384 checked
// below.
constexpr int kName = 256;
constexpr int kIcon = 320;
static_assert(kIcon + 64 == kEntrySize);

// -1 means that no table is loaded, and reads and writes are refused. The write functions change
// only the images below; ovms_jdx_fini with save brings them to the file.
int g_cachedSuite = -1;
BYTE g_header[kHeaderSize];
BYTE g_entries[kEntriesSize];

int IoFailure()
{
    ovms_lastError = OVMS_ERR_IO;
    return -1;
}

// A raw byte that a damaged file can set up to 255, which is why ovms_jdx_init checks it before
// reading entries by it.
int Count()
{
    return g_header[kCount];
}

void ReadText(const BYTE* image, int size, int offset, char* out, int width)
{
    ovms_buf_readField(image, size, offset, OVMS_FIELD_RAW, out, width);
    out[width - 1] = 0;  // a full-width field from a file may lack its terminator
}

void WriteText(BYTE* image, int size, int offset, const char* text, int width)
{
    // A record member filled to its width has no terminator: at most width - 1
    // bytes are taken, and the field's last byte stays zero.
    char field[256] = {};
    const char* end = std::find(text, text + (width - 1), '\0');
    std::memcpy(field, text, static_cast<size_t>(end - text));
    ovms_buf_writeField(image, size, offset, OVMS_FIELD_RAW, field, width);
}

}  // namespace

void ovms_jdx_reset()
{
    OvcLockGuard lock;
    g_cachedSuite = -1;
}

// Loads the suite's table unless it is the cached one. This must come before the header and MIDlet
// calls, and ovms_jdx_fini ends the use. Changes to another suite's table that were not saved are
// lost.
int ovms_jdx_init(int suiteId)
{
    OvcLockGuard lock;
    // -1 is left out because it would equal the mark of the empty cache.
    if (suiteId == g_cachedSuite && suiteId != -1)
        return 0;
    // Dropped before the images are overwritten, so a read that fails halfway leaves nothing that
    // passes for a loaded table.
    g_cachedSuite = -1;
    // Copied into a string, since the name lies in a buffer that the next name call overwrites.
    const std::string uri = ovms_getSuiteFileName(suiteId, OVMS_FILE_JDX);
    if (uri.empty())
        return IoFailure();
    // Done before the test for the file, since recovery may put a ".rdy" copy in place; without it
    // such a suite would read as having no MIDlets.
    if (uri.rfind("gfs:", 0) == 0)
        ovms_file_recover(uri.c_str());
    if (!ovms_file_exists(uri.c_str())) {
        // A suite without a MIDlet table reads as zero MIDlets.
        std::memset(g_header, 0, sizeof(g_header));
        std::memset(g_entries, 0, sizeof(g_entries));
        g_cachedSuite = suiteId;
        return 0;
    }
    const OVFS_Mode mode = {OVFS_ACCESS_READ, OVFS_OPEN_EXISTING};
    int h = ovfs_open(uri.c_str(), &mode);
    if (h < 0)
        return IoFailure();
    bool ok = ovfs_read(h, g_header, kHeaderSize) == kHeaderSize;
    // A count above 10 does not fit the entry image: the file is corrupt.
    ok = ok && Count() <= OVMS_MAX_MIDLETS;
    // Two MIDlets take 768 bytes after the header. Entries past the count keep what an earlier
    // suite left there, so readers have to stay below Count().
    int want = ok ? Count() * kEntrySize : 0;
    ok = ok && (want == 0 || ovfs_read(h, g_entries, want) == want);
    ovfs_close(h);
    if (!ok)
        return IoFailure();
    g_cachedSuite = suiteId;
    return 0;
}

// Without save the cache is dropped. With save the file is replaced and the table stays cached, so
// another call without save is needed to let it go. Fails when no table is loaded.
int ovms_jdx_fini(int save)
{
    OvcLockGuard lock;
    if (g_cachedSuite == -1)
        return IoFailure();
    if (!save) {
        g_cachedSuite = -1;
        return 0;
    }
    const std::string uri = ovms_getSuiteFileName(g_cachedSuite, OVMS_FILE_JDX);
    // Only as many entries as the header counts are written: three give a file of 336 + 3 * 384 =
    // 1488 bytes. The count must therefore be set by ovms_jdx_writeHeader before saving.
    int n = Count() <= OVMS_MAX_MIDLETS ? Count() : OVMS_MAX_MIDLETS;
    std::string image(reinterpret_cast<const char*>(g_header), kHeaderSize);
    image.append(reinterpret_cast<const char*>(g_entries), n * kEntrySize);
    if (uri.empty() ||
        ovms_file_replace(uri.c_str(), image.data(), static_cast<int>(image.size())) != OvmsReplaceResult::Ok)
        return IoFailure();
    return 0;
}

int ovms_jdx_readHeader(OVMS_JdxHeader* out)
{
    OvcLockGuard lock;
    if (g_cachedSuite == -1 || !out)
        return IoFailure();
    std::memset(out, 0, sizeof(*out));
    ReadText(g_header, kHeaderSize, kJarPath, out->jarPath, sizeof(out->jarPath));
    ReadText(g_header, kHeaderSize, kJadUrl, out->jadUrl, sizeof(out->jadUrl));
    // Four raw bytes, copied without adding a terminator, unlike the two texts above.
    ovms_buf_readField(g_header, kHeaderSize, kText, OVMS_FIELD_RAW, out->text, 4);
    ovms_buf_readField(g_header, kHeaderSize, kDescriptorSize, OVMS_FIELD_WORD, &out->descriptorSize, 4);
    ovms_buf_readField(g_header, kHeaderSize, kJarSize, OVMS_FIELD_WORD, &out->jarSize, 4);
    ovms_buf_readField(g_header, kHeaderSize, kMajor, OVMS_FIELD_BYTE, &out->versionMajor, 1);
    ovms_buf_readField(g_header, kHeaderSize, kMinor, OVMS_FIELD_BYTE, &out->versionMinor, 1);
    ovms_buf_readField(g_header, kHeaderSize, kMicro, OVMS_FIELD_BYTE, &out->versionMicro, 1);
    ovms_buf_readField(g_header, kHeaderSize, kCount, OVMS_FIELD_BYTE, &out->midletCount, 1);
    return 0;
}

// Changes the cached header only. Its MIDlet count also decides which entries can be read and how
// many are saved.
int ovms_jdx_writeHeader(const OVMS_JdxHeader* header)
{
    OvcLockGuard lock;
    if (g_cachedSuite == -1 || !header || header->midletCount > OVMS_MAX_MIDLETS)
        return IoFailure();
    WriteText(g_header, kHeaderSize, kJarPath, header->jarPath, sizeof(header->jarPath));
    WriteText(g_header, kHeaderSize, kJadUrl, header->jadUrl, sizeof(header->jadUrl));
    ovms_buf_writeField(g_header, kHeaderSize, kText, OVMS_FIELD_RAW, header->text, 4);
    ovms_buf_writeField(g_header, kHeaderSize, kDescriptorSize, OVMS_FIELD_WORD, &header->descriptorSize, 4);
    ovms_buf_writeField(g_header, kHeaderSize, kJarSize, OVMS_FIELD_WORD, &header->jarSize, 4);
    ovms_buf_writeField(g_header, kHeaderSize, kMajor, OVMS_FIELD_BYTE, &header->versionMajor, 1);
    ovms_buf_writeField(g_header, kHeaderSize, kMinor, OVMS_FIELD_BYTE, &header->versionMinor, 1);
    ovms_buf_writeField(g_header, kHeaderSize, kMicro, OVMS_FIELD_BYTE, &header->versionMicro, 1);
    ovms_buf_writeField(g_header, kHeaderSize, kCount, OVMS_FIELD_BYTE, &header->midletCount, 1);
    return 0;
}

// The index must lie below the suite's count, so the bytes of unused entries are never handed out.
int ovms_jdx_readMidlet(int index, OVMS_MidletInfo* out)
{
    OvcLockGuard lock;
    if (g_cachedSuite == -1 || !out || index < 0 || index >= Count() || index >= OVMS_MAX_MIDLETS)
        return -1;
    const BYTE* entry = g_entries + index * kEntrySize;
    ReadText(entry, kEntrySize, kClass, out->className, sizeof(out->className));
    ReadText(entry, kEntrySize, kName, out->name, sizeof(out->name));
    ReadText(entry, kEntrySize, kIcon, out->icon, sizeof(out->icon));
    return 0;
}

int ovms_jdx_writeMidlet(int index, const OVMS_MidletInfo* midlet)
{
    OvcLockGuard lock;
    // Checked against the table's capacity and not against Count(), so entries can be filled in
    // before the header states how many there are.
    if (g_cachedSuite == -1 || !midlet || index < 0 || index >= OVMS_MAX_MIDLETS)
        return -1;
    BYTE* entry = g_entries + index * kEntrySize;
    WriteText(entry, kEntrySize, kClass, midlet->className, sizeof(midlet->className));
    WriteText(entry, kEntrySize, kName, midlet->name, sizeof(midlet->name));
    WriteText(entry, kEntrySize, kIcon, midlet->icon, sizeof(midlet->icon));
    return 0;
}

// Loads the table, reads one MIDlet and drops the table again. It must not be called between
// writes to a table and their save, since the drop discards them.
int ovms_getMidletInfo(int suiteId, int index, OVMS_MidletInfo* out)
{
    OvcLockGuard lock;
    OVMS_SuiteInfo info;
    // Asked first because ovms_jdx_init takes a missing table for one with zero MIDlets. Each
    // failure of the lookup is reported as not found.
    if (ovms_idx_getSuiteInfo(suiteId, &info) != 0) {
        ovms_lastError = OVMS_ERR_NOT_FOUND;
        return -1;
    }
    int result = -1;
    if (ovms_jdx_init(suiteId) == 0 && ovms_jdx_readMidlet(index, out) == 0)
        result = 0;
    // Also run after a failed load, where it fails as well; the result is -1 already.
    if (ovms_jdx_fini(0) != 0)
        result = -1;
    return result;
}
