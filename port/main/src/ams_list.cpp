/*
 * Shows the installed suites and the MIDlets of one suite as two list views in the main window,
 * and runs the user's commands on them. One process-wide state holds the windows, pictures and
 * font, the view shown (0 suites, 1 MIDlets) and the open suite's index; AmsList_Begin must fill
 * it first. Taps, keys and menus end in RunCommand, and a launch leaves as a suite index in the
 * high word and a MIDlet index in the low word. Suite rows match positions in cOvmsList::Suites(),
 * so a deletion reloads that cache before the rows are filled again.
 */
#include "port_main/ams_list.h"

#include "ovfs.h"
#include "ovms_list.h"
#include "port_main/ams_dialogs.h"
#include "port_main/ams_window.h"
#include "port_main/cvo_image.h"
#include "port_main/vm_wnd_proxy.h"
#include "port_ota/notify_recorder.h"
#include "port_ota/ota_status.h"
#include "port_ota/suite_storage.h"
#include "utils/locale_mgr.h"
#include "utils/ov_dialog.h"
#include "utils/reg_util.h"
#include "utils/soft_key_bar.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <aygshell.h>
#include <windowsx.h>
#include <wingdi.h>
#include <winuser.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// The first three places of the image list belong to the built-in pictures; the pictures of suites
// and MIDlets start at index 3.
constexpr int kBuiltInImages = 3;
constexpr int kSuiteImage = 0;
constexpr int kMidletImage = 1;
constexpr int kAttrIcon = 33;
constexpr int kAttrDeleteConfirm = 37;
constexpr int kAttrDeleteNotify = 39;

struct MenuRow {
    UINT stringId;
    const char* name;
    UINT command;
};

// The tap-and-hold popup uses the position in this table plus 1 as its item id, and its code names
// the ids 2, 3 and 5 directly. A change of order has to be carried over there.
const MenuRow kSuiteMenu[] = {
    {AMS_STR_LAUNCH, "Launch", AMS_CMD_ACTIVATE},
    {AMS_STR_DELETE, "Delete", AMS_CMD_DELETE},
    {AMS_STR_PERMISSIONS, "Permissions", AMS_CMD_PERMISSIONS},
    {AMS_STR_PROPERTIES, "Properties", AMS_CMD_PROPERTIES},
    {AMS_STR_INFO_URL, "MIDlet-Info-Url", AMS_CMD_INFO_PAGE},
};

// The list view's own window procedure, to which SuiteListCtrl_WndProc passes what it does not
// handle. Both lists are of the same class, so one value serves both.
WNDPROC g_listProc = nullptr;

// The length stops at the field's size, so a name that fills its field without a terminator is not
// read past the end.
std::u16string Wide(const char* text, size_t capacity)
{
    std::u16string out;
    StringUtil::Utf8StringToWString(std::string(text, strnlen(text, capacity)), out);
    return out;
}

// The attribute's value, empty when the suite lacks it or either part is
// empty.
std::string AttributeById(int suiteId, int id)
{
    OVMS_Attribute attribute{};
    if (ovms_ab_getMIDletSuiteAttributeById(suiteId, id, &attribute) != 0 || attribute.name[0] == '\0')
        return {};
    return std::string(attribute.value, strnlen(attribute.value, sizeof attribute.value));
}

// A failed lookup and an attribute without a value both come back as an empty string.
std::string AttributeByName(int suiteId, const char* name)
{
    OVMS_Attribute attribute{};
    if (ovms_ab_getMIDletSuiteAttributeByName(suiteId, name, &attribute) != 0)
        return {};
    return std::string(attribute.value, strnlen(attribute.value, sizeof attribute.value));
}

bool Undeletable(const OVMS_SuiteInfo& record)
{
    return record.romFlag == 1 || record.furtherFlag == 1;
}

// One group with any of its low four mode bits set is enough: 0x12 counts, 0x10 does not. A count
// of zero gives false, which greys the permissions command.
bool HasConfigurableGroup(int suiteId)
{
    const int count = ovms_pcs_getGroupCountOfSuite(suiteId);
    for (int g = 0; g < count; ++g) {
        OvmsGroupValue value{};
        if (ovms_pcs_getGroupValue(suiteId, g, &value) == 0 && (value.allowedModes & 0xF) != 0)
            return true;
    }
    return false;
}

// Only a web page is handed to the shell: any other text from a downloaded
// descriptor (a file, a program) counts as no URL.
bool IsWebUrl(const std::string& url)
{
    auto starts = [&](const char* prefix) {
        const size_t n = std::strlen(prefix);
        if (url.size() <= n)
            return false;
        for (size_t i = 0; i < n; ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    return starts("http://") || starts("https://");
}

bool ReadRomFile(const char* uri, std::vector<uint8_t>& out)
{
    const OVFS_Mode mode = {OVFS_ACCESS_READ, OVFS_OPEN_EXISTING};
    const int file = ovfs_open(uri, &mode);
    if (file < 0)
        return false;
    OVFS_Stat stat{};
    // Accepts 1 byte up to just under 1 MB, so an empty or huge file fails before memory is taken
    // for it.
    bool ok = ovfs_stat(file, &stat) == 0 && stat.size > 0 && stat.size < 0x100000;
    if (ok) {
        out.resize(stat.size);
        // A short read counts as a failure, as half a picture is of no use.
        ok = ovfs_read(file, out.data(), static_cast<int>(stat.size)) == static_cast<int>(stat.size);
    }
    ovfs_close(file);
    return ok;
}

// Decodes a picture, scales it to the icon square and returns its index in the shared image list,
// or -1 when one of these steps fails.
int AddImage(const void* bytes, UINT size)
{
    AmsListState& st = AmsList_State();
    CVOImage image;
    if (!image.LoadFromBuffer(bytes, size))
        return -1;
    HBITMAP scaled = image.ScaleToFit(st.iconSide, st.iconSide, RGB(255, 255, 255));
    if (scaled == nullptr)
        return -1;
    // The image list keeps its own copy of the bitmap, so the scaled one is deleted whether or not
    // it was added.
    const int index = ImageList_Add(st.images, scaled, nullptr);
    DeleteObject(scaled);
    return index;
}

// The three built-in pictures; a missing one leaves a blank in its place so
// that the item pictures keep their indexes.
void AddBuiltInImages()
{
    AmsListState& st = AmsList_State();
    // The order fixes the indexes: the first is kSuiteImage, the second kMidletImage. The image
    // list has to be empty when this runs.
    for (const char* uri : {"rom://MIDletSuite.gif", "rom://MIDlet.gif", "rom://CoffeeCupFocused.gif"}) {
        std::vector<uint8_t> bytes;
        if (ReadRomFile(uri, bytes) && AddImage(bytes.data(), static_cast<UINT>(bytes.size())) >= 0)
            continue;
        TraceLog_PrintfA(TRACE_ERROR, "AmsList_Begin", __LINE__, false, true, "built-in picture %s not loaded",
                         uri);
        HDC screen = GetDC(nullptr);
        HBITMAP blank = CreateCompatibleBitmap(screen, st.iconSide, st.iconSide);
        ReleaseDC(nullptr, screen);
        ImageList_Add(st.images, blank, nullptr);
        DeleteObject(blank);
    }
}

void DropItemImages()
{
    AmsListState& st = AmsList_State();
    // Goes from the last picture down, because a removal moves the later ones forward. With 5
    // pictures it removes 4, then 3, and leaves the built-in 0 to 2.
    for (int i = ImageList_GetImageCount(st.images) - 1; i >= kBuiltInImages; --i)
        ImageList_Remove(st.images, i);
}

void AddRow(HWND list, int row, const std::u16string& text, int image, LPARAM data)
{
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = row;
    item.pszText = const_cast<WCHAR*>(text.c_str());
    item.iImage = image;
    item.lParam = data;
    // The row's real index comes back from the control and is the one to use for the second
    // column.
    const int at = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    LVITEMW second{};
    second.iSubItem = 1;
    second.pszText = const_cast<WCHAR*>(u"");
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&second));
}

// The lists are single-selection, so the row selected before loses its mark. The row must not be
// negative: the control takes -1 as all rows.
void SelectRow(HWND list, int row)
{
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

void AdjustColumn(HWND list)
{
    RECT client{};
    GetClientRect(list, &client);
    int width = client.right - client.left;
    if ((GetWindowLongW(list, GWL_STYLE) & WS_VSCROLL) != 0)
        width -= GetSystemMetrics(SM_CXVSCROLL);
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, width);
}

// A copy: the installer may reload the cache while the record is in use.
std::optional<OVMS_SuiteInfo> SuiteAt(int index)
{
    const auto suites = cOvmsList::Suites();
    // Covers the -1 of an empty selection as well as an index left over from before a deletion.
    if (index < 0 || static_cast<size_t>(index) >= suites.size())
        return std::nullopt;
    return suites[static_cast<size_t>(index)];
}

// The suite the command concerns: the selected row of the suite view, or
// the suite of the MIDlet view.
std::optional<OVMS_SuiteInfo> SelectedSuite()
{
    AmsListState& st = AmsList_State();
    return st.view == 0 ? SuiteAt(AmsList_Selected()) : SuiteAt(st.currentSuite);
}

// Replaces the bar completely, as each view has its own resource. The old handle is cleared at
// once, so the state does not keep a destroyed window.
void ShowSoftKeys(int view)
{
    AmsListState& st = AmsList_State();
    if (st.softKeyBar != nullptr)
        DestroyWindow(st.softKeyBar);
    st.softKeyBar = nullptr;
    SoftKeyBar_Create(&st.softKeyBar, view == 0 ? AMS_LIST_BAR_SUITES : AMS_LIST_BAR_MIDLETS,
                      GetModuleHandleW(nullptr), st.parent);
    if (st.softKeyBar == nullptr)
        return;
    ShowWindow(st.softKeyBar, SW_SHOWNA);
    if (view == 0) {
        std::u16string url;
        RegUtil::GetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kDefaultDownloadUrl, url);
        // Without a stored address the download key would do nothing, so its text is taken away.
        if (url.empty())
            SoftKeyBar_SetButtonText(&st.softKeyBar, AMS_CMD_DOWNLOAD_PAGE, nullptr);
        // The back key reaches the program.
        SendMessageW(st.softKeyBar, SHCMBM_OVERRIDEKEY, VK_ESCAPE,
                     MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
    }
}

// Declared ahead because the menu runs commands and one of the commands opens the menu.
void RunCommand(UINT command);

// The soft-key menu: built here, as the resource format has no menus.
void ShowSuiteMenu()
{
    AmsListState& st = AmsList_State();
    HMENU menu = CreatePopupMenu();
    if (st.view == 0) {
        static const struct {
            UINT command;
            UINT stringId;
        } kRows[] = {{AMS_CMD_ACTIVATE, AMS_STR_LAUNCH},
                     {AMS_CMD_DELETE, AMS_STR_DELETE},
                     {AMS_CMD_DELETE_ALL, AMS_STR_DELETE_ALL},
                     {AMS_CMD_PERMISSIONS, AMS_STR_PERMISSIONS},
                     {AMS_CMD_PROPERTIES, AMS_STR_PROPERTIES},
                     {AMS_CMD_INFO_PAGE, AMS_STR_INFO_URL},
                     {AMS_CMD_RUNTIME_INFO, AMS_STR_RUNTIME_INFO},
                     {AMS_CMD_SETTINGS, AMS_STR_SETTINGS},
                     {AMS_CMD_EXIT, AMS_STR_EXIT}};
        for (const auto& row : kRows)
            AppendMenuW(menu, MF_STRING, row.command, LocaleMgr_LoadStr(row.stringId));
        // Greys the commands that do not fit the selected suite; it has to come after all rows are
        // in the menu.
        AmsList_UpdateMenu(menu);
    } else {
        // The MIDlet view offers just running and going back, as the other commands concern whole
        // suites.
        AppendMenuW(menu, MF_STRING, AMS_CMD_ACTIVATE, LocaleMgr_LoadStr(AMS_STR_LAUNCH));
        AppendMenuW(menu, MF_STRING, AMS_CMD_BACK, LocaleMgr_LoadStr(AMS_STR_BACK));
    }
    // The menu opens above its soft key, the right one.
    RECT r{};
    GetWindowRect(st.parent, &r);
    // TPM_RETURNCMD hands the chosen command back here instead of sending WM_COMMAND; 0 means the
    // menu was dismissed.
    const int chosen = static_cast<int>(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_RIGHTALIGN | TPM_BOTTOMALIGN,
                                                         r.right, r.bottom, st.parent, nullptr));
    // The menu is gone before the command runs, since the command may open a dialog of its own.
    DestroyMenu(menu);
    if (chosen > 0)
        RunCommand(static_cast<UINT>(chosen));
}

// Tap-and-hold opens the suite's popup; a plain tap selects and activates.
LRESULT CALLBACK SuiteListCtrl_WndProc(HWND list, UINT msg, WPARAM wParam, LPARAM lParam)
{
    AmsListState& st = AmsList_State();
    // The first tap has already activated the row; the second of a double tap is swallowed so that
    // it does nothing more.
    if (msg == WM_LBUTTONDBLCLK)
        return 0;
    // Taps on a filled list are handled here to the end and do not reach the control, so selecting
    // the row is this code's task.
    if (msg == WM_LBUTTONDOWN && SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) > 0) {
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        LVHITTESTINFO hit{};
        hit.pt = at;
        // Looked up before the gesture is awaited, at the point where the pen came down; -1 means
        // no row lies there.
        const int row = static_cast<int>(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        SHRGINFO gesture{};
        gesture.cbSize = sizeof gesture;
        gesture.hwndClient = list;
        gesture.ptDown = at;
        // Asks for the gesture as the return value, which the test below needs, rather than as a
        // notification.
        gesture.dwFlags = SHRG_RETURNCMD;
        if (SHRecognizeGesture(&gesture) == GN_CONTEXTMENU) {
            if (row < 0)
                return 0;
            // Selected before the menu is built: SelectedSuite reads the selection, and so does
            // the command when it runs later.
            SelectRow(list, row);
            const std::optional<OVMS_SuiteInfo> suite = SelectedSuite();
            HMENU menu = CreatePopupMenu();
            const size_t rows = st.view == 0 ? 4 : 1;
            for (size_t i = 0; i < rows; ++i)
                AppendMenuW(menu, MF_STRING, i + 1, LocaleMgr_LoadStr(kSuiteMenu[i].stringId));
            if (suite && st.view == 0) {
                // Id 2 is the delete row and id 3 below the permissions row, counted from the
                // start of kSuiteMenu.
                if (Undeletable(*suite))
                    EnableMenuItem(menu, 2, MF_BYCOMMAND | MF_GRAYED);
                if (!HasConfigurableGroup(suite->suiteId))
                    EnableMenuItem(menu, 3, MF_BYCOMMAND | MF_GRAYED);
                // The fifth row is added just for suites that carry the attribute. Its text is not
                // checked here; OpenInfoUrl does that when the command runs.
                if (!AttributeByName(suite->suiteId, "MIDlet-Info-URL").empty())
                    AppendMenuW(menu, MF_STRING, 5, LocaleMgr_LoadStr(kSuiteMenu[4].stringId));
            }
            POINT screen = at;
            // The tap came in list coordinates, the menu wants screen coordinates.
            ClientToScreen(list, &screen);
            const int chosen = static_cast<int>(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN,
                                                                 screen.x, screen.y, list, nullptr));
            DestroyMenu(menu);
            // Posted, so the list finishes with this tap before the command acts on its rows.
            // Choice 2, for example, sends kSuiteMenu[1].command, the delete command.
            if (chosen >= 1 && chosen <= 5)
                PostMessageW(st.parent, WM_COMMAND, kSuiteMenu[chosen - 1].command, 0);
            return 0;
        }
        if (row >= 0) {
            SelectRow(list, row);
            PostMessageW(st.parent, WM_COMMAND, AMS_CMD_ACTIVATE, 0);
        }
        return 0;
    }
    // Both lists draw from one image list, so it is destroyed with the first of them and the
    // pointer cleared. This works because AmsList_Destroy leaves the handle in lists[0] until the
    // window is gone.
    if (msg == WM_DESTROY && list == st.lists[0] && st.images != nullptr) {
        if (!ImageList_Destroy(st.images))
            TraceLog_PrintfA(TRACE_ERROR, "SuiteListCtrl", __LINE__, false, true,
                             "m_imageList.Destroy() failed, Error=%d\n", static_cast<int>(GetLastError()));
        st.images = nullptr;
    }
    return CallWindowProcW(g_listProc, list, msg, wParam, lParam);
}

// The pictures and the font must already be in the state, as the new list takes them over here.
HWND CreateList(HWND parent)
{
    AmsListState& st = AmsList_State();
    // Made hidden: the view shown makes its list visible, and a hidden list
    // never paints over the shown one.
    HWND list = CreateWindowExW(
        0, WC_LISTVIEWW, u"",
        WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER, 0, 0, 10, 10,
        parent, nullptr, nullptr, nullptr);
    if (list == nullptr)
        return nullptr;
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    column.pszText = const_cast<WCHAR*>(u"");
    column.cx = 100;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    // The second column has no width; the first one holds the picture and the text and is later
    // stretched by AdjustColumn.
    column.cx = 0;
    SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(st.images));
    if (st.font != nullptr)
        SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(st.font), TRUE);
    WNDPROC previous = reinterpret_cast<WNDPROC>(
        SetWindowLongW(list, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<LONG_PTR>(&SuiteListCtrl_WndProc))));
    // Kept from the first list made and not replaced by later ones.
    if (g_listProc == nullptr)
        g_listProc = previous;
    return list;
}

void DeleteSelected()
{
    AmsListState& st = AmsList_State();
    const std::optional<OVMS_SuiteInfo> suite = SuiteAt(AmsList_Selected());
    if (st.view != 0 || !suite)
        return;
    const OVMS_SuiteInfo record = *suite;
    bool failed = false;
    // False means that nothing was deleted, either by the user's choice or because the suite may
    // not go, so the list stays as it is.
    if (!ConfirmAndDeleteSuite(record, true, st.parent, &failed))
        return;
    const std::u16string name = Wide(record.name, sizeof record.name);
    MoltraMessageBox(st.parent, AmsWnd_FormatStr(AMS_STR_DELETED, name.c_str()).c_str(),
                     LocaleMgr_LoadStr(AMS_STR_DELETE_CAPTION), MB_ICONINFORMATION);
    cOvmsList::Reload();
    // The indexes have moved after the reload. 0xFFFF stands for no open suite, so the next suite
    // opened differs from it and AmsList_Select fills the MIDlet list afresh instead of showing
    // the deleted suite's rows.
    st.currentSuite = 0xFFFF;
    AmsList_ShowView(0, true, false);
}

// Asks once for all suites. A suite with its own confirmation text still asks for itself, and
// undeletable ones are passed over.
void DeleteAll()
{
    AmsListState& st = AmsList_State();
    if (st.view != 0)
        return;
    if (MoltraMessageBox(st.parent, LocaleMgr_LoadStr(AMS_STR_DELETE_ALL_QUESTION),
                         LocaleMgr_LoadStr(AMS_STR_DELETE_CAPTION), MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        return;
    // Works through a copy, so deleting does not disturb the loop.
    const std::vector<OVMS_SuiteInfo> suites = cOvmsList::Suites();
    for (const OVMS_SuiteInfo& record : suites) {
        bool failed = false;
        ConfirmAndDeleteSuite(record, false, st.parent, &failed);
        // A question that could not be shown ends the run; a plain No just keeps that suite and
        // goes on with the next.
        if (failed)
            break;
    }
    MoltraMessageBox(st.parent, AmsWnd_FormatStr(AMS_STR_DELETED, u"").c_str(),
                     LocaleMgr_LoadStr(AMS_STR_DELETE_CAPTION), MB_ICONINFORMATION);
    cOvmsList::Reload();
    st.currentSuite = 0xFFFF;
    AmsList_ShowView(0, true, false);
}

// Back from a suite's MIDlet list to the suites, the suite that was open
// highlighted: the user goes on from where they were.
void BackToSuites()
{
    AmsListState& st = AmsList_State();
    // The rows are still there, so no refill is needed. AmsList_ShowView selects row 0, which is
    // why the open suite is selected after it.
    AmsList_ShowView(0, false, false);
    SelectRow(st.lists[0], st.currentSuite);
}

void RunCommand(UINT command)
{
    AmsListState& st = AmsList_State();
    AmsWindowState& s = AmsWnd_State();
    switch (command) {
    case AMS_CMD_ACTIVATE:
        if (st.view == 0) {
            const int row = AmsList_Selected();
            // The guard stops a second activation while the first is still on its way. The row
            // shown for an empty list has no suite behind it and ends here too.
            if (row < 0 || !SuiteAt(row) || s.activationGuard)
                break;
            s.activationGuard = true;
            // 0xFFFF means that no MIDlet is named: a single one runs at once, several open the
            // MIDlet list.
            AmsList_SelectAndRun(row, 0xFFFF);
        } else {
            const int row = AmsList_Selected();
            if (row >= 0)
                PostMessageW(st.parent, AMS_LIST_RUN_MIDLET,
                             (static_cast<WPARAM>(st.currentSuite) << 16) | static_cast<WPARAM>(row), 0);
        }
        break;
    case AMS_CMD_DOWNLOAD_PAGE: LaunchDownloadURL(); break;
    case AMS_CMD_MENU: ShowSuiteMenu(); break;
    case AMS_CMD_DELETE: DeleteSelected(); break;
    case AMS_CMD_DELETE_ALL: DeleteAll(); break;
    case AMS_CMD_INFO_PAGE:
        if (const std::optional<OVMS_SuiteInfo> suite = SelectedSuite())
            OpenInfoUrl(*suite);
        break;
    case AMS_CMD_EXIT:
        // In the MIDlet view this goes up one level; the exit message is sent from the suite view.
        if (st.view == 1)
            BackToSuites();
        else
            PostMessageW(st.parent, AMS_LIST_EXIT, 0, 0);
        break;
    case AMS_CMD_BACK:
        // From the suite view there is no level left to go up to, so the shell is asked to go back
        // to the window before this one.
        if (st.view == 1)
            BackToSuites();
        else
            SHNavigateBack(st.parent);
        break;
    case AMS_CMD_PERMISSIONS:
    case AMS_CMD_PROPERTIES: {
        const std::optional<OVMS_SuiteInfo> suite = SuiteAt(AmsList_Selected());
        if (st.view != 0 || !suite)
            break;
        // The dialog works on a copy: the cache may be reloaded meanwhile.
        const OVMS_SuiteInfo record = *suite;
        AmsDialogs_Run(command, st.parent, &record);
        // The dialog took the focus; without this the list would not get the keys afterwards.
        SetFocus(st.lists[st.view]);
        break;
    }
    case AMS_CMD_RUNTIME_INFO:
    case AMS_CMD_SETTINGS:
        AmsDialogs_Run(command, st.parent, nullptr);
        SetFocus(st.lists[st.view]);
        break;
    default: break;
    }
}

}  // namespace

AmsListState& AmsList_State()
{
    static AmsListState* state = new AmsListState;  // lives for the whole process
    return *state;
}

// Gives the selected row of the view shown, so the number is a suite index in view 0 and a MIDlet
// index in view 1. It is -1 without a list or a selection.
int AmsList_Selected()
{
    AmsListState& st = AmsList_State();
    HWND list = st.lists[st.view];
    if (list == nullptr)
        return -1;
    return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// The install prompt calls this before it makes its own bar. A later AmsList_Begin on existing
// lists puts the bar of the current view back.
void AmsList_DropSoftKeys()
{
    AmsListState& st = AmsList_State();
    if (st.softKeyBar != nullptr)
        DestroyWindow(st.softKeyBar);
    st.softKeyBar = nullptr;
}

void AmsList_Begin(HWND parent, bool background)
{
    AmsListState& st = AmsList_State();
    // A further call just restores the soft keys; windows, font and pictures stay.
    if (st.created) {
        ShowSoftKeys(st.view);
        return;
    }
    st.parent = parent;
    DWORD side = 0;
    RegUtil::GetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kAmsListIconSize, &side);
    // A missing or zero setting gives pictures of 16 by 16 pixels.
    st.iconSide = side == 0 ? 16 : static_cast<int>(side);
    DWORD fontSize = 0;
    RegUtil::GetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kAmsListFontSize, &fontSize);
    if (fontSize == 0)
        fontSize = 14;
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    LOGFONTW face{};
    // Points to pixels: 14 points at 96 dpi give 96 * 14 / 72 = 18. The minus sign asks for that
    // height of the characters rather than of the whole cell.
    face.lfHeight = -static_cast<LONG>(dpi * static_cast<int>(fontSize) / 72);
    std::memcpy(face.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
    st.font = CreateFontIndirectW(&face);
    // Made before the lists, because CreateList hands this image list to each of them.
    st.images = ImageList_Create(st.iconSide, st.iconSide, ILC_COLOR32, 0, 8);
    AddBuiltInImages();
    st.lists[0] = CreateList(parent);
    st.lists[1] = CreateList(parent);
    // Set before the view is shown, as AmsList_Layout does nothing while it is false.
    st.created = true;
    AmsWnd_State().listsCreated = true;
    // No fill yet: the rows come when AMS_OnAmsListBegin shows the view again with reload set.
    AmsList_ShowView(0, false, true);
    AmsList_Layout();
    if (!background)
        SetForegroundWindow(parent);
    SetFocus(st.lists[0]);
}

// Bits of wParam steer this: 0x1 refills the suites, 0x20 stays in the background and 0x10 opens
// the suite and MIDlet in lParam. An lParam of 0x0002FFFF means suite 2 with no MIDlet named.
LRESULT AMS_OnAmsListBegin(UINT, WPARAM wParam, LPARAM lParam)
{
    AmsListState& st = AmsList_State();
    AmsWindowState& s = AmsWnd_State();
    const bool background = (wParam & 0x20) != 0;
    bool reload = (wParam & 0x1) != 0;
    if (!st.created) {
        AmsList_Begin(s.mainWindow, background);
        s.activationGuard = false;
        // New lists also get a fresh cache and are filled whatever the caller asked. With lists
        // already there, the fill uses the cache as it stands.
        cOvmsList::Reload();
        reload = true;
    } else {
        AmsList_Begin(s.mainWindow, background);
    }
    if (reload) {
        if (!background && !IsWindowVisible(s.mainWindow)) {
            AmsWnd_BringForward(s.mainWindow);
            // Sent with 1 before the slow filling of a window just brought forward, and with 0
            // once the rows are in.
            SendMessageW(s.mainWindow, AMS_SHOW_JAVA_LOGO, 1, 0);
        }
        // Lists refreshed behind another program's window leave it the keys.
        AmsList_ShowView(0, true, background);
    }
    SendMessageW(s.mainWindow, AMS_SHOW_JAVA_LOGO, 0, 0);
    if (!background)
        SetFocus(st.lists[st.view]);
    if ((wParam & 0x10) != 0) {
        if (!background && !IsWindowVisible(s.mainWindow))
            AmsWnd_BringForward(s.mainWindow);
        const int suite = static_cast<int>((lParam >> 16) & 0xFFFF);
        const int m = AmsList_Select(suite, static_cast<int>(lParam & 0xFFFF));
        // 0xFFFF means there is nothing to run: the MIDlet list was opened, or a message told the
        // user that the MIDlet does not exist.
        if (m != 0xFFFF)
            AMS_OnAmsListRunMidlet(AMS_LIST_RUN_MIDLET, (static_cast<WPARAM>(suite) << 16) | static_cast<WPARAM>(m),
                                   0);
    }
    return 0;
}

// Switches between the two lists. Without reload the rows of the last fill remain; in either case
// row 0 ends up selected, so a caller that wants another row selects it afterwards.
void AmsList_ShowView(int view, bool reload, bool noFocus)
{
    AmsListState& st = AmsList_State();
    st.view = view;
    ShowSoftKeys(view);
    ShowWindow(st.lists[view], SW_SHOW);
    ShowWindow(st.lists[1 - view], SW_HIDE);
    // The hidden list gives up its place, so that nothing it paints lands
    // on the shown one.
    MoveWindow(st.lists[1 - view], 0, 0, 0, 0, FALSE);
    // Works on st.view, so it has to follow the change of view; it gives the shown list back the
    // size it lost while hidden.
    AmsList_Layout();
    if (!noFocus)
        SetFocus(st.lists[view]);
    if (reload) {
        if (view == 0)
            AmsList_FillSuites();
        else
            AmsList_FillMidlets();
    }
    // Done again after the fill, since new rows can bring a scroll bar that changes the usable
    // width.
    AdjustColumn(st.lists[view]);
    SelectRow(st.lists[view], 0);
}

// Returns the index of the MIDlet to run, or 0xFFFF when nothing is to run. A suite with several
// MIDlets opens its list on the way, even if one was named.
int AmsList_Select(int suiteIndex, int midletIndex)
{
    AmsListState& st = AmsList_State();
    if (st.view != 0)
        AmsList_ShowView(0, false, false);
    SelectRow(st.lists[0], suiteIndex);
    const std::optional<OVMS_SuiteInfo> suite = SuiteAt(suiteIndex);
    // An unknown suite counts as having no MIDlets and so ends in the message below.
    const int count = suite ? suite->midletCount : 0;
    if (count > 1) {
        // The MIDlet rows are filled again just for another suite than last time; the same one
        // keeps its rows and pictures.
        const bool changed = st.currentSuite != suiteIndex;
        st.currentSuite = suiteIndex;
        AmsList_ShowView(1, changed, false);
        if (midletIndex == 0xFFFF)
            return 0xFFFF;
        SelectRow(st.lists[1], midletIndex);
    }
    // A suite with one MIDlet skips the list: no MIDlet named becomes MIDlet 0.
    if (count == 1 && midletIndex == 0xFFFF)
        midletIndex = 0;
    // With 3 MIDlets index 5 ends here, and so does 0xFFFF for a suite without any. The guard is
    // released because no launch follows.
    if (midletIndex >= count) {
        MoltraMessageBox(st.parent, AmsWnd_FormatStr(AMS_STR_NO_SUCH_MIDLET, suiteIndex, midletIndex).c_str(),
                         LocaleMgr_LoadStr(AMS_STR_CAPTION), MB_OK);
        AmsWnd_State().activationGuard = false;
        return 0xFFFF;
    }
    return midletIndex;
}

void AmsList_SelectAndRun(int suiteIndex, int midletIndex)
{
    const int m = AmsList_Select(suiteIndex, midletIndex);
    if (m == 0xFFFF) {
        // Nothing runs (the MIDlet list opened): the next activation counts.
        AmsWnd_State().activationGuard = false;
        return;
    }
    // Posted rather than called, so the command at work returns before the MIDlet starts. Suite 2
    // and MIDlet 1 go out as 0x00020001.
    PostMessageW(AmsList_State().parent, AMS_LIST_RUN_MIDLET,
                 (static_cast<WPARAM>(suiteIndex) << 16) | static_cast<WPARAM>(m), 0);
}

void AmsList_FillSuites()
{
    AmsListState& st = AmsList_State();
    HWND list = st.lists[0];
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    // The rows go first, as they refer to these pictures by index. Without this step each refill
    // would add another set to the image list.
    DropItemImages();
    const auto& suites = cOvmsList::Suites();
    int row = 0;
    for (const OVMS_SuiteInfo& record : suites) {
        // The suite is shown with the picture of its first MIDlet; -1 falls back to the built-in
        // one.
        const int icon = AmsList_ItemIcon(record, 1);
        AddRow(list, row++, Wide(record.name, sizeof record.name), icon >= 0 ? icon : kSuiteImage, record.suiteId);
    }
    // A line of text for the empty list. Row 0 then has no suite in the cache, so SuiteAt finds
    // nothing and the suite commands stay without effect.
    if (suites.empty())
        AddRow(list, 0, LocaleMgr_LoadStr(AMS_STR_NO_SUITES), kSuiteImage, -1);
    AdjustColumn(list);
    SelectRow(list, 0);
}

void AmsList_FillMidlets()
{
    AmsListState& st = AmsList_State();
    HWND list = st.lists[1];
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    const std::optional<OVMS_SuiteInfo> suite = SuiteAt(st.currentSuite);
    // With no valid suite the list stays empty, as its old rows are already removed.
    if (!suite)
        return;
    for (int j = 0; j < suite->midletCount; ++j) {
        OVMS_MidletInfo info{};
        ovms_getMidletInfo(suite->suiteId, j, &info);
        // Pictures are counted from 1, while ovms_getMidletInfo counts MIDlets from 0.
        const int icon = AmsList_ItemIcon(*suite, j + 1);
        AddRow(list, j, Wide(info.name, sizeof info.name), icon >= 0 ? icon : kMidletImage, j);
    }
}

// Tries the MIDlet's own picture first and then the file inside the suite that the icon attribute
// names. Each success adds a new picture to the image list, even if the same one is already there.
int AmsList_ItemIcon(const OVMS_SuiteInfo& record, int midlet)
{
    std::vector<uint8_t> bytes;
    const int size = ovms_getMidletIconSize(record.suiteId, midlet);
    if (size >= 1) {
        bytes.resize(static_cast<size_t>(size));
        // A picture that has a size but cannot be read gives -1 straight away; the attribute is
        // tried just when there is no size.
        if (ovms_getMidletIcon(record.suiteId, midlet, bytes.data(), size) < 1)
            return -1;
    } else {
        OVMS_Attribute attribute{};
        if (ovms_ab_getMIDletSuiteAttributeById(record.suiteId, kAttrIcon, &attribute) != 0 ||
            attribute.name[0] == '\0' || attribute.value[0] == '\0')
            return -1;
        // The attribute's value is looked up as an entry name, then size and content are fetched
        // by the entry's number.
        const int entry = ovms_raw_getEntryIdByName(record.suiteId, attribute.value);
        if (entry < 0)
            return -1;
        const int entrySize = ovms_raw_getEntrySize(record.suiteId, entry);
        if (entrySize < 1)
            return -1;
        bytes.resize(static_cast<size_t>(entrySize));
        if (ovms_raw_getEntryContent(record.suiteId, entry, bytes.data(), entrySize) != 0)
            return -1;
    }
    return AddImage(bytes.data(), static_cast<UINT>(bytes.size()));
}

void AmsList_Layout()
{
    AmsListState& st = AmsList_State();
    if (!st.created)
        return;
    RECT client{};
    GetClientRect(st.parent, &client);
    TraceLog_PrintfA(TRACE_INFO, "AmsList_Layout", __LINE__, false, false, "AmsWnd ClientRect= (%d,%d) (%d,%d) \n",
                     static_cast<int>(client.left), static_cast<int>(client.top), static_cast<int>(client.right),
                     static_cast<int>(client.bottom));
    // The list shown is the one to get the size; the hidden one is placed when AmsList_ShowView
    // turns to it.
    HWND list = st.lists[st.view];
    MoveWindow(list, 0, 0, client.right - client.left, client.bottom - client.top, TRUE);
    AdjustColumn(list);
    // Selecting the same row again scrolls it back into sight when the window has become smaller.
    const int row = AmsList_Selected();
    if (row >= 0)
        SelectRow(st.lists[st.view], row);
}

void AmsList_Destroy()
{
    AmsListState& st = AmsList_State();
    if (!st.created)
        return;
    for (HWND& list : st.lists) {
        // The handle is cleared after the window is destroyed, not before: SuiteListCtrl_WndProc
        // compares it during WM_DESTROY to free the image list.
        if (list != nullptr)
            DestroyWindow(list);
        list = nullptr;
    }
    if (st.softKeyBar != nullptr)
        DestroyWindow(st.softKeyBar);
    st.softKeyBar = nullptr;
    // Deleted after the lists that draw with it.
    if (st.font != nullptr)
        DeleteObject(st.font);
    st.font = nullptr;
    cOvmsList::Fini();
    // With this cleared, the next AmsList_Begin builds everything anew.
    st.created = false;
    AmsWnd_State().listsCreated = false;
}

void AmsList_UpdateMenu(HMENU menu)
{
    const std::optional<OVMS_SuiteInfo> suite = SuiteAt(AmsList_Selected());
    auto enable = [&](UINT command, bool on) {
        EnableMenuItem(menu, command, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
    };
    // Without a suite all commands that need one are greyed; information, settings and exit stay
    // usable.
    if (!suite) {
        for (UINT command : {AMS_CMD_ACTIVATE, AMS_CMD_DELETE, AMS_CMD_DELETE_ALL, AMS_CMD_PERMISSIONS,
                             AMS_CMD_PROPERTIES, AMS_CMD_INFO_PAGE})
            enable(command, false);
        return;
    }
    // One suite that may be deleted is enough to offer deleting all, as the others are passed
    // over.
    bool anyDeletable = false;
    for (const OVMS_SuiteInfo& record : cOvmsList::Suites())
        anyDeletable = anyDeletable || (record.romFlag == 0 && record.furtherFlag == 0);
    enable(AMS_CMD_DELETE_ALL, anyDeletable);
    enable(AMS_CMD_DELETE, !Undeletable(*suite));
    enable(AMS_CMD_PROPERTIES, true);
    // Left on even for a suite without an address, because OpenInfoUrl tells the user about that
    // itself.
    enable(AMS_CMD_INFO_PAGE, true);
    enable(AMS_CMD_PERMISSIONS, HasConfigurableGroup(suite->suiteId));
}

// Returns true once the delete call has been made and false for a protected suite, a refusal or a
// failed question. failed is set to true for the last case and otherwise not touched, so the
// caller has to start it as false.
bool ConfirmAndDeleteSuite(const OVMS_SuiteInfo& record, bool ask, HWND owner, bool* failed)
{
    if (Undeletable(record))
        return false;
    const std::string confirm = AttributeById(record.suiteId, kAttrDeleteConfirm);
    // A suite that brings its own confirmation text makes the question appear even when ask is
    // false, and its text replaces the standard one.
    if (ask || !confirm.empty()) {
        std::u16string text;
        if (!confirm.empty()) {
            StringUtil::Utf8StringToWString(confirm, text);
        } else {
            text = AmsWnd_FormatStr(AMS_STR_DELETE_QUESTION, Wide(record.name, sizeof record.name).c_str());
            // With several MIDlets the question lists their names, so the user sees everything
            // that goes.
            if (record.midletCount > 1) {
                text += u"\n";
                text += LocaleMgr_LoadStr(AMS_STR_DELETE_MIDLETS);
                for (int j = 0; j < record.midletCount; ++j) {
                    OVMS_MidletInfo info{};
                    ovms_getMidletInfo(record.suiteId, j, &info);
                    text += Wide(info.name, sizeof info.name) + u"\n";
                }
            }
        }
        const int answer = MoltraMessageBox(owner, text.c_str(), LocaleMgr_LoadStr(AMS_STR_DELETE_CAPTION),
                                            MB_YESNO | MB_ICONEXCLAMATION);
        // The box could not be shown (our box answers -1 for that).
        if (answer == 0 || answer == -1) {
            if (failed != nullptr)
                *failed = true;
            return false;
        }
        if (answer != IDYES && answer != IDOK)
            return false;
    }
    // Read before the deletion, because the attribute is looked up through the suite's id.
    const std::string notify = AttributeById(record.suiteId, kAttrDeleteNotify);
    ovms_deleteSuite(record.suiteId);
    // Suites that name no address to notify queue nothing.
    if (!notify.empty())
        NotifyRecorder_Queue(notify, OtaStatus_GetText(912));
    return true;
}

void OpenInfoUrl(const OVMS_SuiteInfo& record)
{
    AmsListState& st = AmsList_State();
    const std::string url = AttributeByName(record.suiteId, "MIDlet-Info-URL");
    const std::u16string name = Wide(record.name, sizeof record.name);
    // A missing attribute gives an empty address and ends in the same message as one that is not a
    // web page.
    if (!IsWebUrl(url)) {
        MoltraMessageBox(st.parent, AmsWnd_FormatStr(AMS_STR_NO_INFO_URL, name.c_str()).c_str(),
                         LocaleMgr_LoadStr(AMS_STR_CAPTION), MB_OK);
        return;
    }
    std::u16string wide;
    StringUtil::Utf8StringToWString(url, wide);
    // The full address is shown before the shell opens it, so the user can decline by what it
    // says.
    if (MoltraMessageBox(st.parent,
                         AmsWnd_FormatStr(AMS_STR_OPEN_INFO_QUESTION, name.c_str(), wide.c_str()).c_str(),
                         LocaleMgr_LoadStr(AMS_STR_CAPTION), MB_OKCANCEL) == IDCANCEL)
        return;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.lpVerb = u"Open";
    info.lpFile = wide.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        TraceLog_PrintfW(TRACE_ERROR, "OpenInfoUrl", __LINE__, false, true, u"ShellExecuteEx(%s) failed\n",
                         wide.c_str());
}

// Does nothing without a stored address, the same condition under which ShowSoftKeys blanks its
// key.
void LaunchDownloadURL()
{
    std::u16string url;
    RegUtil::GetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kDefaultDownloadUrl, url);
    if (url.empty())
        return;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.lpVerb = u"Open";
    info.lpFile = url.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        TraceLog_PrintfA(TRACE_ERROR, "LaunchDownloadURL", __LINE__, false, true,
                         "ShellExecuteEx failed, Error=%d \n", static_cast<int>(GetLastError()));
}

// Returns true when the message was handled and *result holds the answer; false leaves the message
// to the caller.
bool AmsList_WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    AmsListState& st = AmsList_State();
    // Before the lists exist their handles are empty, so every message is left alone.
    if (!st.created)
        return false;
    *result = 0;
    switch (msg) {
    // The window itself has no use for the keys and passes the focus on to the list shown.
    case WM_SETFOCUS: SetFocus(st.lists[st.view]); return true;
    case WM_PAINT:
        // The current list covers the whole client area: whatever the
        // window paints, the list paints again after it.
        *result = DefWindowProcW(hwnd, msg, wParam, lParam);
        InvalidateRect(st.lists[st.view], nullptr, FALSE);
        return true;
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        // Other notifications are reported as not handled, so they keep their usual treatment.
        if (header == nullptr || header->code != LVN_ITEMACTIVATE)
            return false;
        const NMITEMACTIVATE* item = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        TraceLog_PrintfA(TRACE_INFO, "AmsList_WndProc", __LINE__, false, false, "LVN_ITEMACTIVATE iItem=%d\n",
                         item->iItem);
        // Activation by key comes this way. Taps do not, as SuiteListCtrl_WndProc keeps them from
        // the control and posts the command itself.
        RunCommand(AMS_CMD_ACTIVATE);
        return true;
    }
    case WM_COMMAND: RunCommand(LOWORD(wParam)); return true;
    case WM_HOTKEY:
        // Acts on the release of the back key, which ShowSoftKeys asked to receive as a hot key;
        // the press has no 0x1000 and is not handled here.
        if (LOWORD(lParam) == 0x1000 && HIWORD(lParam) == VK_ESCAPE) {
            RunCommand(AMS_CMD_BACK);
            return true;
        }
        return false;
    // Carries the suite in the high word of lParam and the MIDlet in the low word, with 0xFFFF for
    // none: 0x00010000 runs MIDlet 0 of suite 1.
    case 1025: {
        const int suite = static_cast<int>((lParam >> 16) & 0xFFFF);
        // Selecting needs the suite list in front, whichever view was open when the message came.
        AmsList_ShowView(0, false, false);
        SelectRow(st.lists[0], suite);
        AmsList_SelectAndRun(suite, static_cast<int>(lParam & 0xFFFF));
        return true;
    }
    default: return false;
    }
}
