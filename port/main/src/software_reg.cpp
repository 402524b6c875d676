/*
 * Checks that the settings key of the current user holds each value in a fixed table with the
 * expected registry type. SoftwareReg_Init walks the table in order and stops at the first
 * mismatch, which ReportMissing logs. Nothing is written or kept for later.
 */
#include "port_main/ams_window.h"

#include "utils/reg_util.h"
#include "utils/trace_log.h"

#include <winreg.h>

namespace {

struct RequiredValue {
    const char16_t* name;
    DWORD type;
};

// Every setting the manager and the VM it starts read without a default of
// their own; the device is incomplete without any one of them.
constexpr RequiredValue kRequired[] = {
    {SettingName::kAmsRunVm, REG_DWORD},        {SettingName::kMoltraDir, REG_SZ},
    {SettingName::kTraceLog, REG_DWORD},        {SettingName::kVolume, REG_DWORD},
    {SettingName::kBackLightAlways, REG_DWORD}, {SettingName::kDefaultDownloadUrl, REG_SZ},
    {SettingName::kNetworkTimeout, REG_DWORD},  {SettingName::kJavaHeapSize, REG_DWORD},
    {SettingName::kAmsListIconSize, REG_DWORD}, {SettingName::kConnMgrDestNet, REG_SZ},
    {SettingName::kAmsFontSize, REG_DWORD},     {SettingName::kVmFontSize0, REG_DWORD},
    {SettingName::kVmFontSize1, REG_DWORD},     {SettingName::kVmFontSize2, REG_DWORD},
};

void ReportMissing(const char16_t* name)
{
    TraceLog_PrintfA(TRACE_ERROR, "SoftwareReg::Init", __LINE__, false, true, "Registry Value '%S' not defined",
                     name);
}

}  // namespace

bool SoftwareReg_Init()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        // Without the key no value can be looked up, so the table's first entry is logged for all
        // of them.
        ReportMissing(kRequired[0].name);
        return false;
    }
    bool complete = true;
    for (const RequiredValue& value : kRequired) {
        DWORD type = 0;
        DWORD size = 0;
        // The null data pointer asks for type and size only. A REG_DWORD stored with 2 bytes fails
        // here, while an empty REG_SZ passes.
        if (RegQueryValueExW(key, value.name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            type != value.type || (type == REG_DWORD && size != sizeof(DWORD))) {
            ReportMissing(value.name);
            complete = false;
            // Leaves the loop instead of returning, so that the key is still closed below.
            break;
        }
    }
    RegCloseKey(key);
    return complete;
}
