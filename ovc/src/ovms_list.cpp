/*
 * Brings the ROM extension image and the suite storage up behind one flag, and keeps the installed
 * suites' records in one vector that Reload refills and Suites copies out. Lookups by id and by
 * class go straight to the storage, while the lookup by names calls Init first. The flag and the
 * vector are changed under the storage lock. The pointer that tells which MIDlet runs is separate
 * from all this: it is atomic and read without the lock.
 */
#include "ovms_list.h"

#include "ovc_lock.h"

#include "utils/reg_util.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <kjava_fs.h>

#include <atomic>
#include <cstring>

namespace {

bool g_initialised = false;
std::atomic<cOvmsList::RunningIdsSource> g_runningIds{nullptr};
std::vector<OVMS_SuiteInfo> g_suites;

void AppendCategory(int category)
{
    int k = ovms_idx_getSuiteCount(category);
    if (k < 1)
        return;
    // The list call gets a bare pointer, so the buffer must already hold a row for each suite
    // counted above.
    std::vector<OVMS_SuiteInfo> rows(k, OVMS_SuiteInfo{});
    ovms_getSuiteList(category, rows.data(), 0);
    g_suites.insert(g_suites.end(), rows.begin(), rows.end());
}

}  // namespace

int cOvmsList::Init()
{
    // Reload below takes the guard again, and ConvertSuiteVendorClassToID calls Init while holding
    // it, so the code relies on the guard nesting on one thread.
    OvcLockGuard lock;
    if (g_initialised)
        return 1;
    kjava_createStorageRoots();
    std::u16string dir;
    GetMoltraRegString(dir, SettingName::kMoltraDir);
    const std::u16string image = dir + u"\\OVFS2_Rom.bin";
    if (kjava_fs_romExtFile_init(image.c_str()) != 0) {
        TraceLog_PrintfA(TRACE_ERROR, "cOvmsList::Init", __LINE__, false, false,
                         "kjava_fs_romExtFile_init failed\n");
        return 0;
    }
    if (ovms_init() != 0) {
        TraceLog_PrintfA(TRACE_ERROR, "cOvmsList::Init", __LINE__, false, true, "ovms_init failed");
        return 0;
    }
    Reload();
    g_initialised = true;
    return 1;
}

bool cOvmsList::Fini()
{
    OvcLockGuard lock;
    if (!g_initialised)
        return true;
    // Teardown runs against Init's order, storage before ROM image. The flag is cleared whatever
    // ovms_fini returns, so false does not mean that the storage is still up.
    g_suites.clear();
    int r = ovms_fini();
    kjava_fs_romExtFile_fini();
    g_initialised = false;
    return r == 0;
}

void cOvmsList::Reload()
{
    OvcLockGuard lock;
    if (ovms_cat_getCount() <= 0)
        return;
    g_suites.clear();
    AppendCategory(1);
    AppendCategory(0);
}

bool cOvmsList::GetSuiteInfo(int suiteId, OVMS_SuiteInfo* out)
{
    return ovms_getSuiteInfo(suiteId, out) == 0;
}

int cOvmsList::FindMidletByClass(const OVMS_SuiteInfo& suite, const char* className)
{
    if (!className)
        return -1;
    // Indices are tried from 0 and the first one the storage refuses ends the search.
    for (int i = 0; i < 32767; ++i) {
        OVMS_MidletInfo midlet;
        if (ovms_getMidletInfo(suite.suiteId, i, &midlet) != 0)
            return -1;
        if (std::strncmp(midlet.className, className, sizeof(midlet.className)) == 0)
            return i;
    }
    return -1;
}

int cOvmsList::ConvertSuiteVendorClassToID(const std::u16string& suiteName, const std::u16string& vendorName,
                                           const std::u16string& midletClass, int& suiteId, int& midletIndex)
{
    OvcLockGuard lock;
    Init();
    std::string name;
    std::string vendor;
    StringUtil::WStringToUtf8(suiteName, name);
    StringUtil::WStringToUtf8(vendorName, vendor);
    suiteId = ovms_idx_findSuite(name.c_str(), vendor.c_str());
    if (suiteId == -1) {
        TraceLog_PrintfW(TRACE_WARN, "cOvmsList::ConvertSuiteVendorClassToID", __LINE__, false, true,
                         u"Warning: Suite\"%s\" VendorName\"%s\" is not installed in Moltra", suiteName.c_str(),
                         vendorName.c_str());
        return 0;
    }
    OVMS_SuiteInfo info;
    if (ovms_getSuiteInfo(suiteId, &info) != 0) {
        TraceLog_PrintfA(TRACE_ERROR, "cOvmsList::ConvertSuiteVendorClassToID", __LINE__, false, true,
                         "suiteID=%d cannot be found in Moltra", suiteId);
        return 0;
    }
    // Index 0 is also the answer for a class that is not found, and the call still returns 1.
    midletIndex = 0;
    if (!midletClass.empty()) {
        std::string cls;
        StringUtil::WStringToUtf8(midletClass, cls);
        int found = FindMidletByClass(info, cls.c_str());
        if (found >= 0)
            midletIndex = found;
    }
    return 1;
}

std::vector<OVMS_SuiteInfo> cOvmsList::Suites()
{
    OvcLockGuard lock;
    return g_suites;
}

bool cOvmsList::IsInitialised()
{
    return g_initialised;
}

void cOvmsList::SetRunningIdsSource(RunningIdsSource source)
{
    g_runningIds.store(source);
}

bool VmWnd_IsRunningMidlet(int suiteId, int midletId)
{
    cOvmsList::RunningIdsSource source = g_runningIds.load();
    if (source == nullptr)
        return false;
    // Starting from -1 keeps a source that writes nothing from matching a real suite.
    int runningSuite = -1;
    int runningMidlet = -1;
    source(&runningSuite, &runningMidlet);
    return suiteId == runningSuite && midletId == runningMidlet;
}
