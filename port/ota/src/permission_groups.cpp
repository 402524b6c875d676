// A suite's permission settings by function group, as the manager's
// permission dialog shows and changes them: one mode per group, written to
// every permission of the group, and checked against the domain's
// restriction table so that two groups never hold a pair of modes the
// table forbids.
#include "port_ota/suite_storage.h"

#include "ovc_lock.h"
#include "ovms.h"
#include "ovms_pcs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kMaxPermissions = 64;
constexpr DWORD kModeBits = 0x0F;
constexpr DWORD kDecisionBits = 0x30;
constexpr DWORD kBlanketFlag = 0x100;  // bit 8 of a stored value
constexpr DWORD kAllowedFlag = 0x1000;
constexpr int kMaxRestrictions = 8;

char g_errorText[128];

template <typename... Args>
int Fail(int result, const char* format, Args... args)
{
    std::snprintf(g_errorText, sizeof g_errorText, format, args...);
    ovms_pcs_fini();
    return result;
}

// The tables of the suite stay loaded until the caller forgets them.
int LoadSuite(int suiteId)
{
    g_errorText[0] = '\0';
    // A suite the index lacks has no settings to load, whatever files its
    // id may still name.
    OVMS_SuiteInfo suite{};
    if (ovms_getSuiteInfo(suiteId, &suite) != 0 || ovms_pcs_init(suiteId, OVMS_PCS_SUITE) != 0)
        return Fail(-2, "Corrupt MIDlet suite.");
    return 0;
}

std::vector<int> PermissionsOf(int group)
{
    DWORD words[6] = {};
    if (ovms_pcs_getGroupInfo(group, words, OVMS_PCS_COUNT) != 0)
        return {};
    std::vector<int> indices(std::min<DWORD>(words[0], kMaxPermissions));
    if (indices.empty() || words[0] > kMaxPermissions || ovms_pcs_getGroupPermissions(group, indices.data()) != 0)
        return {};
    return indices;
}

}  // namespace

const char* ovms_pcs_getErrorText()
{
    return g_errorText;
}

int ovms_pcs_getGroupCountOfSuite(int suiteId)
{
    OvcLockGuard lock;
    if (LoadSuite(suiteId) != 0)
        return -2;
    const int count = ovms_pcs_getGroupCount();
    ovms_pcs_fini();
    return count > 0 ? count : -1;
}

int ovms_pcs_getGroupValue(int suiteId, int group, OvmsGroupValue* out)
{
    OvcLockGuard lock;
    if (!out)
        return -1;
    if (LoadSuite(suiteId) != 0)
        return -2;
    const int permissions = ovms_pcs_getPermissionCount();
    if (permissions > kMaxPermissions || permissions < 0)
        return Fail(-1, "Incorrect PCS data with %d total permissions.", permissions);
    // Count, default, allowed modes and the title, message and name texts.
    DWORD info[6] = {};
    if (ovms_pcs_getGroupInfo(group, info, OVMS_PCS_COUNT | OVMS_PCS_DEFAULT | OVMS_PCS_ALLOWED | OVMS_PCS_EXTRA) !=
        0)
        return Fail(-1, "Failed to retrieve group information.");
    *out = OvmsGroupValue{};
    out->groupIndex = static_cast<uint32_t>(group);
    out->groupId = static_cast<uint32_t>(group);
    out->nameResourceId = info[5];
    const char* text = nullptr;
    int length = 0;
    if (ovms_pcs_getResourceString(static_cast<int>(info[5]), &text, &length) == 0 && text && length > 0)
        std::memcpy(out->groupName, text, static_cast<size_t>(std::min<int>(length, sizeof out->groupName - 1)));

    DWORD values[kMaxPermissions] = {};
    const std::vector<int> members = PermissionsOf(group);
    if (ovms_pcs_getPermissionValues(values) != 0)
        return Fail(-1, "Failed to load permission setting file.");
    if (members.empty())
        return Fail(-1, "Corrupt PCS permanent setting date.");
    const DWORD first = values[members.front()];
    out->currentMode = (first & kBlanketFlag) ? kBlanketFlag : (first & kModeBits);
    out->allowedModes = (info[2] & kAllowedFlag) ? kAllowedFlag : info[2];
    ovms_pcs_fini();
    return 0;
}

int ovms_pcs_setGroupValue(int suiteId, int group, DWORD mode)
{
    OvcLockGuard lock;
    if (LoadSuite(suiteId) != 0)
        return -2;
    const int groups = ovms_pcs_getGroupCount();
    if (groups < 0)
        return Fail(-1, "Incorrect PCS data with %d total groups.", groups);
    const int permissions = ovms_pcs_getPermissionCount();
    if (permissions > kMaxPermissions || permissions < 0)
        return Fail(-1, "Incorrect PCS data with %d total permissions.", permissions);
    if (group < 0 || group >= groups)
        return Fail(-1, "Failed to retrieve group information.");
    DWORD values[kMaxPermissions] = {};
    if (ovms_pcs_getPermissionValues(values) != 0)
        return Fail(-1, "Failed to load permission setting file.");

    // A pair of modes the table forbids: the new mode of this group against
    // the current mode of every other group.
    for (int other = 0; other < groups; ++other) {
        if (other == group)
            continue;
        const std::vector<int> members = PermissionsOf(other);
        if (members.empty())
            continue;
        DWORD words[10] = {static_cast<DWORD>(group), mode & kModeBits, static_cast<DWORD>(other),
                           values[members.front()] & kModeBits};
        if (ovms_pcs_getRestrictionMessage(words) == 0)
            return Fail(-3, "Restriction for group %d and %d.", group, other);
    }
    // Modes the table sets in other groups along with this one.
    DWORD rules[4 * kMaxRestrictions] = {};
    const int implied = std::min(ovms_pcs_getRestrictions(group, mode, rules, kMaxRestrictions), kMaxRestrictions);
    for (int i = 0; i < implied; ++i) {
        for (int p : PermissionsOf(static_cast<int>(rules[4 * i + 2])))
            values[p] = (values[p] & ~kModeBits) | (rules[4 * i + 3] & kModeBits);
    }
    for (int p : PermissionsOf(group)) {
        values[p] = (values[p] & ~kModeBits) | (mode & kModeBits);
        if (mode & kDecisionBits)
            values[p] = (values[p] & ~kDecisionBits) | (mode & kDecisionBits);
    }
    if (ovms_pcs_setPermissionValues(values) != 0)
        return Fail(-1, "Failed to save permission setting file.");
    ovms_pcs_fini();
    return 0;
}
