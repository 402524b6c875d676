// A suite's information (its descriptor's attributes, its protection domain
// and its storage) and its permission groups, one spinner per group the
// user may change.
#include "port_main/ams_dialogs.h"

#include "port_ota/suite_storage.h"
#include "utils/locale_mgr.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <commctrl.h>
#include <winuser.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr UINT kInfoMargin = 12;
constexpr UINT kPermissionMargin = 5;
// Sum of the four low modes in kModes (0x01, 0x02, 0x04, 0x08). A group whose allowed modes hold
// none of these bits, such as 0x1000 alone, gets no spinner.
constexpr UINT kConfigurableModes = 0x0F;
constexpr int kUpDownWidth = 40;
constexpr int kSpinnerHeight = 24;

struct InfoRow {
    UINT label;
    const char* attribute;  // null for the domain and the storage rows
};

// Table order is display order, so the labels need not be ascending. Rows tells the two null
// entries apart by label 1720; any other null entry would show the storage size.
const InfoRow kInfoRows[] = {
    {1714, "MIDlet-Name"},
    {1715, "MIDlet-Vendor"},
    {1716, "MIDlet-Version"},
    {1717, "MIDlet-Jar-URL"},
    {1722, "MIDlet-Info-URL"},
    {1718, "MIDlet-Description"},
    {1719, "MIDlet-Data-Size"},
    {1724, "MIDlet-Jar-Size"},
    {1720, nullptr},
    {1723, nullptr},
};

struct ModeRow {
    DWORD mode;
    UINT label;
};

// Entries are offered in this order. A group's list skips the modes it lacks, so a list index is
// not an index into this table and the mode must travel as item data.
const ModeRow kModes[] = {
    {0x100, AMS_STR_PERM_BLANKET_GRANTED}, {0x01, AMS_STR_PERM_BLANKET}, {0x02, AMS_STR_PERM_SESSION},
    {0x04, AMS_STR_PERM_ONESHOT},          {0x08, AMS_STR_PERM_NEVER},   {0x1000, AMS_STR_PERM_ALLOWED},
};

std::u16string Wide(const std::string& text)
{
    std::u16string out;
    StringUtil::Utf8StringToWString(text, out);
    return out;
}

int ClientWidth(HWND hwnd)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    return client.right - client.left;
}

// The control starts with no size and stays invisible until Layout places it. It also gets no id,
// so its WM_COMMAND arrives with id 0, matches neither IDOK nor IDCANCEL, and falls through to
// OnFocusNotify. A null font leaves the control's default one.
HWND Child(HWND parent, const WCHAR* className, const WCHAR* text, DWORD style, HFONT font)
{
    HWND child = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (child != nullptr && font != nullptr)
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return child;
}

bool BackKeyReleased(UINT msg, WPARAM wParam, LPARAM lParam)
{
    return (msg == WM_KEYUP && wParam == VK_ESCAPE) || AmsDialogs_IsBackKeyUp(msg, lParam);
}

}  // namespace

// ---- cAppInfoDialog --------------------------------------------------------------------

cAppInfoDialog::cAppInfoDialog(HWND listWindow, const OVMS_SuiteInfo& suite)
    : CVScrollableDialogImpl(AMS_DLG_SUITE_INFO, kInfoMargin), listWindow_(listWindow), suite_(suite)
{
}

cAppInfoDialog::~cAppInfoDialog() = default;

// Builds label and text pairs without touching a window, one per table entry, so a value that
// cannot be read still keeps its row.
std::vector<std::pair<UINT, std::u16string>> cAppInfoDialog::Rows(const OVMS_SuiteInfo& suite)
{
    std::vector<std::pair<UINT, std::u16string>> rows;
    for (const InfoRow& row : kInfoRows) {
        std::u16string value;
        if (row.attribute != nullptr) {
            OVMS_Attribute attribute{};
            // Zero means success. The strnlen bound keeps the copy inside the buffer even if the
            // value fills it without a terminator.
            if (ovms_ab_getMIDletSuiteAttributeByName(suite.suiteId, row.attribute, &attribute) == 0)
                value = Wide(std::string(attribute.value, strnlen(attribute.value, sizeof attribute.value)));
            // A failed lookup and a blank attribute both end here and show the same placeholder.
            if (value.empty())
                value = LocaleMgr_LoadStr(AMS_STR_NOT_GIVEN);
        } else if (row.label == 1720) {
            value = Wide(DomainIdToName(suite.domainId));
        } else {
            value = FormatStorageSize(SuiteStorageUsed(suite));
        }
        rows.emplace_back(row.label, value);
    }
    return rows;
}

INT_PTR cAppInfoDialog::OnInitDialog()
{
    InitFullScreen(AMS_BAR_SUITE_INFO, true);
    return TRUE;
}

void cAppInfoDialog::OnFirstActivate()
{
    HFONT font = DialogFont();
    for (const auto& [label, value] : Rows(suite_)) {
        HWND name = Child(hwnd_, u"STATIC", LocaleMgr_LoadStr(label), SS_LEFT, font);
        // Read-only but still a tab stop, so a value wider than the screen can take the focus and
        // be scrolled sideways.
        HWND field = Child(hwnd_, u"EDIT", value.c_str(), ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, font);
        rows_.emplace_back(name, field);
    }
    Layout();
}

// Each row takes 86 pixels: a 12 pixel gap, a 48 pixel label, then a 26 pixel value. Scrolling
// moves the children themselves: at scroll position 100 the third row has y = 172 - 100 = 72, its
// label at 84 and its value at 132.
void cAppInfoDialog::Layout()
{
    const int width = ClientWidth(hwnd_);
    int y = -ScrollPos();
    for (const auto& [label, value] : rows_) {
        MoveWindow(label, 12, y + 12, width - 12, 48, TRUE);
        MoveWindow(value, 16, y + 60, width - 16, 26, TRUE);
        y += 86;
    }
    MeasureContent();
}

INT_PTR cAppInfoDialog::OnCommand(UINT id, UINT notifyCode, LPARAM lParam)
{
    if (id == IDOK) {
        EndDialog(IDOK);
        return TRUE;
    }
    return OnFocusNotify(notifyCode, lParam) ? TRUE : FALSE;
}

INT_PTR cAppInfoDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (BackKeyReleased(msg, wParam, lParam) || msg == OVDialog_GetCloseBoxMessage()) {
        // The value 1 equals IDOK, so the caller gets the same result whether the dialog is left
        // by back key, close box or OK.
        EndDialog(1);
        return TRUE;
    }
    return OnScrollMessage(msg, wParam, lParam) ? TRUE : FALSE;
}

void cAppInfoDialog::OnDestroy()
{
    for (const auto& [label, value] : rows_) {
        DestroyWindow(label);
        DestroyWindow(value);
    }
    // The handles are dead now; clearing them keeps a later Layout from moving destroyed windows.
    rows_.clear();
    DestroySoftKeyBar();
}

// ---- cAppPermConfigDlg -----------------------------------------------------------------

cAppPermConfigDlg::cAppPermConfigDlg(HWND listWindow, const OVMS_SuiteInfo& suite)
    : CVScrollableDialogImpl(AMS_DLG_PERMISSIONS, kPermissionMargin), listWindow_(listWindow), suite_(suite)
{
}

cAppPermConfigDlg::~cAppPermConfigDlg() = default;

INT_PTR cAppPermConfigDlg::OnInitDialog()
{
    InitFullScreen(AMS_BAR_PERMISSIONS, false);
    return TRUE;
}

void cAppPermConfigDlg::OnFirstActivate()
{
    OnInitialUpdate();
}

// Works in two passes: first collect the groups that can be changed, then build a label, list and
// up-down control for each. A count of zero or less leaves the dialog without rows.
void cAppPermConfigDlg::OnInitialUpdate()
{
    const int count = ovms_pcs_getGroupCountOfSuite(suite_.suiteId);
    TraceLog_PrintfA(TRACE_INFO, "cAppPermConfigDlg::OnInitialUpdate", __LINE__, false, false, "numGroup = %d\n",
                     count);
    std::vector<OvmsGroupValue> groups;
    for (int g = 0; g < count; ++g) {
        OvmsGroupValue value{};
        const int result = ovms_pcs_getGroupValue(suite_.suiteId, g, &value);
        TraceLog_PrintfA(TRACE_INFO, "cAppPermConfigDlg::OnInitialUpdate", __LINE__, false, false,
                         "ovms_pcs_getGroupValue(%d) permGroup.int_mode= 0x%08X = %d\n", g,
                         static_cast<unsigned>(value.currentMode), result);
        // A group that cannot be read is only logged and left out; the others still appear.
        if (result == 0 && (value.allowedModes & kConfigurableModes) != 0)
            groups.push_back(value);
    }
    HFONT font = DialogFont();
    for (const OvmsGroupValue& group : groups) {
        const UINT nameId = AMS_STR_PERM_GROUP_BASE + group.nameResourceId;
        std::u16string label;
        // A localized name wins; otherwise the name delivered with the group is used, again
        // bounded by its buffer.
        if (LocaleMgr_HasStr(nameId))
            label = LocaleMgr_LoadStr(nameId);
        else
            label = Wide(std::string(group.groupName, strnlen(group.groupName, sizeof group.groupName)));
        // Keeps the group's own index, because skipped groups make the row position differ from
        // it. The -1 means no entry matches the current mode yet.
        Row row{static_cast<int>(group.groupIndex), nullptr, nullptr, nullptr, -1};
        row.label = Child(hwnd_, u"STATIC", label.c_str(), SS_LEFT, font);
        row.spinner = Child(hwnd_, u"LISTBOX", u"", WS_TABSTOP, font);
        // The phone's spin box: Left and Right turn it, Up and Down move on.
        row.upDown = Child(hwnd_, UPDOWN_CLASSW, u"", UDS_HORZ | UDS_ALIGNRIGHT | UDS_ARROWKEYS, nullptr);
        // The current mode is added so that it is listed even when it is not among the allowed
        // ones. With current 0x100 and allowed 0x0E the result is 0x10E: four entries, with the
        // current one at index 0.
        const DWORD offered = group.currentMode | group.allowedModes;
        for (const ModeRow& mode : kModes) {
            if ((offered & mode.mode) == 0)
                continue;
            const int at = static_cast<int>(SendMessageW(row.spinner, LB_ADDSTRING, 0,
                                                         reinterpret_cast<LPARAM>(LocaleMgr_LoadStr(mode.label))));
            SendMessageW(row.spinner, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(mode.mode));
            if (mode.mode == group.currentMode)
                row.remembered = at;
        }
        const int items = static_cast<int>(SendMessageW(row.spinner, LB_GETCOUNT, 0, 0));
        SendMessageW(row.upDown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(row.spinner), 0);
        // The range must precede the position, since the up-down control clamps a position to its
        // range. Four entries give 0 to 3; an empty list gives 0 to 0.
        SendMessageW(row.upDown, UDM_SETRANGE32, 0, std::max(0, items - 1));
        SendMessageW(row.upDown, UDM_SETPOS32, 0, std::max(0, row.remembered));
        // If remembered is still -1, this clears the selection, and OnOKCommand skips the row
        // unless an entry gets selected.
        SendMessageW(row.spinner, LB_SETCURSEL, static_cast<WPARAM>(row.remembered), 0);
        rows_.push_back(row);
    }
    Layout();
}

void cAppPermConfigDlg::Layout()
{
    // The primary language drops the region, so all variants of Spanish (10) and Portuguese (22)
    // get the taller label. A row then advances 30 + 24 + 10 = 64 pixels instead of 56.
    const LANGID language = PRIMARYLANGID(LocaleMgr_GetLangId());
    const int labelHeight = (language == 10 || language == 22) ? 30 : 22;
    const int width = ClientWidth(hwnd_) - 10;
    int y = 5 - ScrollPos();
    for (const Row& row : rows_) {
        MoveWindow(row.label, 5, y, width, labelHeight, TRUE);
        y += labelHeight;
        MoveWindow(row.spinner, 5, y, width - kUpDownWidth, kSpinnerHeight, TRUE);
        // The up-down control fills the strip left free by the list. For a client width of 240,
        // width is 230, the list spans 5 to 195 and the up-down control 195 to 235.
        MoveWindow(row.upDown, 5 + width - kUpDownWidth, y, kUpDownWidth, kSpinnerHeight, TRUE);
        y += kSpinnerHeight + 10;
    }
    MeasureContent();
}

// Writes only the groups whose selection differs from the remembered one. Groups are stored one by
// one: a failure is logged, the loop goes on, earlier writes stay, and the dialog still ends with
// IDOK.
void cAppPermConfigDlg::OnOKCommand()
{
    for (const Row& row : rows_) {
        const int chosen = static_cast<int>(SendMessageW(row.spinner, LB_GETCURSEL, 0, 0));
        if (chosen < 0 || chosen == row.remembered)
            continue;
        DWORD mode = static_cast<DWORD>(SendMessageW(row.spinner, LB_GETITEMDATA, static_cast<WPARAM>(chosen), 0));
        // The plain blanket mode is stored with its decision bit.
        if (mode == 1)
            mode = 0x11;
        if (ovms_pcs_setGroupValue(suite_.suiteId, row.group, mode) != 0)
            TraceLog_PrintfA(TRACE_ERROR, "cAppPermConfigDlg::OnOKCommand", __LINE__, false, false,
                             "ovms_pcs_setGroupValue(%d,%d,%d) failed\n", suite_.suiteId, row.group,
                             static_cast<int>(mode));
    }
    EndDialog(IDOK);
}

INT_PTR cAppPermConfigDlg::OnCommand(UINT id, UINT notifyCode, LPARAM lParam)
{
    if (id == IDOK) {
        OnOKCommand();
        return TRUE;
    }
    if (id == IDCANCEL) {
        // Leaves without calling OnOKCommand, so spinner changes are dropped; 2 equals IDCANCEL.
        EndDialog(2);
        return TRUE;
    }
    return OnFocusNotify(notifyCode, lParam) ? TRUE : FALSE;
}

INT_PTR cAppPermConfigDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == OVDialog_GetCloseBoxMessage()) {
        EndDialog(2);
        return TRUE;
    }
    return OnScrollMessage(msg, wParam, lParam) ? TRUE : FALSE;
}

void cAppPermConfigDlg::OnDestroy()
{
    // Only the records are dropped here; Windows destroys the child controls together with their
    // parent.
    rows_.clear();
    DestroySoftKeyBar();
}
