// Start and end of the suite storage: once per process, with the copy of
// the preinstalled suites from the ROM extension image on the first start.

#include "ovms.h"

#include "ovc_lock.h"
#include "ovfs.h"
#include "ovms_commit_journal.h"
#include "ovms_file.h"
#include "ovms_internal.h"

#include "utils/file_util.h"
#include "utils/trace_log.h"

#include <cstdio>

namespace {

// 256 + 3840 bytes. A shorter index could not supply page 0 to ovms_idx_loadPage, so it is
// replaced.
constexpr DWORD kIndexMinimum = 4096;  // header and one page
// Below this ovms_fini saves nothing, since a save needs room for a complete ".new" copy beside
// the old file.
constexpr DWORD kFiniMinimumFree = 102400;
const char kRomIndex[] = "rom://midlet/_suites.idx";
constexpr int kPreinstalledCategory = 1;

// Makes repeated ovms_init calls return at once until ovms_fini has run to its end.
bool g_initialised = false;

void Trace(const char* format, const char* text = nullptr)
{
    TraceLog_PrintfA(TRACE_ERROR, nullptr, __LINE__, false, false, format, text);
}

// Replaces a missing or short index by the ROM's copy; true when copied.
bool CopyRomIndex()
{
    OVFS_Stat st;
    if (ovfs_stat2(OVMS_INDEX_URI, &st) == 0 && st.size >= kIndexMinimum)
        return false;
    DWORD size = 0;
    const BYTE* data = ovfs_rom_getFileDataPointer(kRomIndex, &size);
    if (!data) {
        Trace("[ovms_init] could not find romized IDX file\n");
        ovms_lastError = OVMS_ERR_IO;
        return false;
    }
    switch (ovms_file_replace(OVMS_INDEX_URI, data, static_cast<int>(size))) {
    case OvmsReplaceResult::Ok: break;
    case OvmsReplaceResult::OpenFailed:
        Trace("[ovms_init] could not open IDX file\n");
        ovms_lastError = OVMS_ERR_IO;
        return false;
    default:
        Trace("[ovms_init] could not write IDX file\n");
        ovms_lastError = OVMS_ERR_IO;
        return false;
    }
    Trace("[ovms_init] copy IDX file from rom to gfs\n");
    return true;
}

// Counts the preinstalled suites and takes the ids 0 to n - 1 for them, which holds for an index
// just copied from the ROM, so it may run only then. A failure is logged and the loop goes on with
// the next suite.
void CopyPreinstalledSecurityFiles()
{
    int n = ovms_idx_getSuiteCount(kPreinstalledCategory);
    for (int id = 0; id < n; ++id) {
        OVMS_SuiteInfo info;
        if (ovms_idx_getSuiteInfo(id, &info) != 0)
            Trace("[ovms_init] fatal error: Invalid preinstalled ID\n");
        char rom[64];
        char gfs[64];
        std::snprintf(rom, sizeof(rom), "rom://midlet/%d.mss", id);
        std::snprintf(gfs, sizeof(gfs), "gfs://java/%d.mss", id);
        DWORD size = 0;
        const BYTE* data = ovfs_rom_getFileDataPointer(rom, &size);
        // A file absent from the ROM is reported in the same way as one that could not be opened.
        OvmsReplaceResult result = data ? ovms_file_replace(gfs, data, static_cast<int>(size))
                                        : OvmsReplaceResult::OpenFailed;
        if (result == OvmsReplaceResult::OpenFailed) {
            Trace("[ovms_init] could not open MSS %s\n", gfs);
            ovms_lastError = OVMS_ERR_IO;
        } else if (result != OvmsReplaceResult::Ok) {
            TraceLog_PrintfA(TRACE_ERROR, nullptr, __LINE__, false, false,
                             "[ovms_init] could not write MSS-%d file\n", id);
            ovms_lastError = OVMS_ERR_IO;
        }
    }
}

}  // namespace

// The order of the steps matters: each one relies on files the earlier ones have put right. A
// failing step is traced and the start goes on, so the result is 0 in that case too.
int ovms_init()
{
    OvcLockGuard lock;
    Trace("[ovms_init] enter\n");
    if (g_initialised)
        return 0;
    // The one-suite caches are emptied before the first read, since they may hold files of another
    // storage root.
    ovms_jdx_reset();
    ovms_mss_reset();
    ovms_raw_reset();
    if (ovfs_init() != 0)
        Trace("[ovms_init] fatal error: failed to initialize OVFS\n");
    // A commit that a dead process left half done is taken back (or
    // finished) before anything reads the index, and what a killed install
    // left goes; not while another program installs, though.
    {
        OvmsInstallLock idle(OvmsInstallLock::Mode::Try);
        if (idle.Owned()) {
            // Recovery goes first because it may still need the set-aside files that the sweep
            // would remove. The install lock is held over both, to the end of the block.
            ovms_journal_recover();
            ovms_journal_sweep();
        }
    }
    // Comes before the size check in CopyRomIndex: a finished ".rdy" copy put in place here saves
    // the index from being replaced by the ROM's.
    ovms_file_recover(OVMS_INDEX_URI);
    bool copied = CopyRomIndex();
    if (ovms_cat_init() != 0)
        Trace("[ovms_init] error: failed to initialize CAT file\n");
    if (ovms_idx_init() != 0)
        Trace("[ovms_init] error: failed to initialize IDX file\n");
    // Needs the index loaded, as it asks it for the count and the entries.
    if (copied)
        CopyPreinstalledSecurityFiles();
    g_initialised = true;
    return 0;
}

// With too little space, or when the space cannot be told, it returns 0 with nothing saved and the
// storage still started, so a later call can try again.
int ovms_fini()
{
    OvcLockGuard lock;
    uint64_t freeBytes = 0;
    uint64_t usedBytes = 0;
    if (!g_initialised)
        return 0;
    if (!FileUtil::GetRootDiskSpace(&freeBytes, &usedBytes) || freeBytes < kFiniMinimumFree) {
        TraceLog_PrintfA(TRACE_WARN, "ovms_fini", __LINE__, false, true, "storage not saved: %llu bytes free",
                         static_cast<unsigned long long>(freeBytes));
        return 0;
    }
    // The file system is closed last because both saves write through it. All three steps run even
    // if one fails.
    int result = ovms_idx_fini(1);
    int catResult = ovms_cat_save();
    int fsResult = ovfs_fini();
    g_initialised = false;
    if (catResult != 0 || fsResult != 0)
        return -1;
    return result;
}
