/*
 * Maps OTA status codes to a fixed English status line and to a string resource for a localized
 * message, both through one table, so a code added there is known to all three lookups.
 */
#include "port_ota/ota_status.h"

#include "utils/locale_mgr.h"

namespace {

struct Row {
    int code;
    UINT stringId;
    const char* line;
};

const Row kTable[] = {
    {256, 1601, "256 Internal Error"},
    {900, 1602, "900 Success"},
    {901, 1603, "901 Insufficient Memory"},
    {902, 1604, "902 User Cancelled"},
    {903, 1605, "903 Loss of Service"},
    {904, 1606, "904 JAR size mismatch"},
    {905, 1607, "905 Attribute Mismatch"},
    {906, 1608, "906 Invalid Descriptor"},
    {907, 1609, "907 Invalid JAR"},
    {908, 1610, "908 Incompatible Configuration or Profile"},
    {909, 1611, "909 Application authentication failure"},
    {910, 1612, "910 Application authorization failure"},
    {911, 1613, "911 Push registration failure"},
    {912, 1614, "912 Deletion Notification"},
};

// Returns a pointer into the static table, or null for an unknown code, which each caller turns
// into its own default.
const Row* Find(int code)
{
    for (const Row& row : kTable)
        if (row.code == code)
            return &row;
    return nullptr;
}

}  // namespace

// An unknown code gives an empty string, never null, so the result can be used as text directly.
const char* OtaStatus_GetText(int code)
{
    const Row* row = Find(code);
    return row != nullptr ? row->line : "";
}

UINT OtaStatus_MessageId(int code)
{
    const Row* row = Find(code);
    return row != nullptr ? row->stringId : 0;
}

// Unlike the plain text lookup, this gives null for an unknown code, so callers must test the
// result.
const WCHAR* OtaStatus_LoadMessage(int code)
{
    const Row* row = Find(code);
    return row != nullptr ? LocaleMgr_LoadStr(row->stringId) : nullptr;
}
