// Deleting an installed suite: its files, its index entry, its static push
// connections, and the push registrations and alarms the porting layer
// keeps for it in the registry.
#include "port_ota/suite_storage.h"

#include "ovc_lock.h"
#include "ovfs.h"
#include "ovms.h"
#include "ovms_push.h"
#include "push_registry_store.h"

#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Removes an installed suite in a fixed order: its files, then its index entry, then its push
// connections and alarms. ovms_deleteSuite holds the lock throughout and reads the suite's record
// and JAR path before it deletes anything, because the later steps destroy the places they come
// from. The registry rows are matched by suite name and vendor, not by id, and
// PushRegistry_UnregisterSuite offers that part alone to callers that have the names in UTF-8.
std::string JarPathOf(int suiteId)
{
    OVMS_JdxHeader header{};
    std::string path;
    if (ovms_jdx_init(suiteId) == 0) {
        if (ovms_jdx_readHeader(&header) == 0)
            path.assign(header.jarPath, strnlen(header.jarPath, sizeof header.jarPath));
        // Closes the table even when its header could not be read; the path then stays empty and
        // the caller skips the JAR.
        ovms_jdx_fini(0);
    }
    return path;
}

// Carries on after a failed removal, so one stubborn row does not keep the others registered; a
// single failure still turns the result into E_FAIL.
HRESULT UnregisterSuite(const std::u16string& suite, const std::u16string& vendor)
{
    HRESULT result = S_OK;
    std::vector<PushRegistry::PushConnectionRecord> connections;
    const HRESULT listed = PushRegistry::EnumerateConnections(connections);
    // No push registry key at all: nothing is registered.
    if (FAILED(listed) && listed != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        result = E_FAIL;
    // The rows were copied into a vector first, so unregistering does not disturb the list being
    // walked.
    for (const auto& c : connections) {
        if (c.suite == suite && c.vendor == vendor &&
            FAILED(PushRegistry::Unregister(c.scheme.c_str(), c.port.c_str())))
            result = E_FAIL;
    }
    std::vector<PushRegistry::PushAlarmRecord> alarms;
    if (FAILED(PushRegistry::EnumerateAlarms(alarms)))
        result = E_FAIL;
    for (const auto& a : alarms) {
        if (a.suite == suite && a.vendor == vendor &&
            FAILED(PushRegistry::DeleteAlarm(a.suite.c_str(), a.vendor.c_str(), a.midletClass.c_str())))
            result = E_FAIL;
    }
    return result;
}

}  // namespace

bool PushRegistry_UnregisterSuite(const char* suiteName, const char* vendorName)
{
    if (!suiteName || !vendorName)
        return false;
    std::u16string suite;
    std::u16string vendor;
    StringUtil::Utf8StringToWString(suiteName, suite);
    StringUtil::Utf8StringToWString(vendorName, vendor);
    return UnregisterSuite(suite, vendor) == S_OK;
}

int ovms_deleteSuite(int suiteId)
{
    OvcLockGuard lock;
    OVMS_SuiteInfo record{};
    if (ovms_getSuiteInfo(suiteId, &record) != 0) {
        TraceLog_PrintfA(TRACE_ERROR, "ovms_deleteSuite", __LINE__, false, true, "no suite %d", suiteId);
        return 0;
    }
    // The JAR's name is in the MIDlet table, which goes last.
    const std::string jar = JarPathOf(suiteId);
    if (!jar.empty())
        ovfs_remove(jar.c_str());
    for (int kind : {OVMS_FILE_MSS, OVMS_FILE_RS1, OVMS_FILE_RS2, OVMS_FILE_RS3, OVMS_FILE_RAW, OVMS_FILE_JDX}) {
        const char* name = ovms_getSuiteFileName(suiteId, kind);
        if (name && *name)
            ovfs_remove(std::string(name).c_str());
    }
    ovms_idx_deleteSuite(suiteId);
    ovms_idx_fini(1);
    ovms_idx_init();
    ovms_push_deleteSuite(suiteId);
    // Only logged: the files and the index entry are already gone, so nothing is left to roll
    // back.
    if (!PushRegistry_UnregisterSuite(record.name, record.vendor))
        TraceLog_PrintfA(TRACE_WARN, "ovms_deleteSuite", __LINE__, false, true,
                         "push registrations of suite %d not all removed", suiteId);
    return 0;
}
