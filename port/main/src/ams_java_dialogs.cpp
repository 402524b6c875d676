// The runtime's information (version, memory, storage) and its settings
// (the display light while a MIDlet runs, the destination network of all
// network use).
#include "port_main/ams_dialogs.h"

#include "utils/file_util.h"
#include "utils/locale_mgr.h"
#include "utils/reg_util.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <commctrl.h>
#include <sysinfoapi.h>
#include <wingdi.h>
#include <winuser.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// The same margin is passed to the scrolling base class and used here as the left edge and the
// first top edge of the settings items.
constexpr int kMargin = 5;
constexpr int kUpDownWidth = 40;
// Upper limit of the version text in characters. With "v3.3.6,57 " in front, 10 characters, 19 are
// left for the word that follows.
constexpr size_t kVersionLength = 29;

struct WellKnown {
    const GUID* guid;
    const char16_t* name;
};

// The names are what the settings store for these networks, so changing a spelling here orphans
// the values already saved under it.
const WellKnown kWellKnown[] = {
    {&IID_DestNetInternet, u"IID_DestNetInternet"},
    {&IID_DestNetCorp, u"IID_DestNetCorp"},
    {&IID_DestNetWAP, u"IID_DestNetWAP"},
    {&IID_DestNetSecureWAP, u"IID_DestNetSecureWAP"},
};

std::string Narrow(const std::u16string& text)
{
    std::string out;
    StringUtil::WStringToUtf8(text, out);
    return out;
}

// Writes upper-case hex in braces, 38 characters plus the terminator, which fits the buffer of 40.
// ParseGuid reads this form back to the same GUID.
std::u16string GuidText(const GUID& g)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    std::u16string out;
    for (const char* c = text; *c != '\0'; ++c)
        out += static_cast<char16_t>(*c);
    return out;
}

// A GUID text with or without its braces; false for anything else.
bool ParseGuid(const std::u16string& text, GUID* out)
{
    std::string s = Narrow(text);
    // Text in braces has 38 characters; taking 36 from position 1 leaves the same form as text
    // without them.
    if (s.size() == 38 && s.front() == '{' && s.back() == '}')
        s = s.substr(1, 36);
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        return false;
    // Gathers the 32 hex digits without the hyphens, so the fields below can be cut out by plain
    // offsets.
    std::string hex;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            continue;
        if (std::isxdigit(static_cast<unsigned char>(s[i])) == 0)
            return false;
        hex += s[i];
    }
    // The digits were checked one by one above, so stoul cannot throw here, and 8 digits fit an
    // unsigned long of 32 bits.
    auto field = [&](size_t at, size_t digits) { return std::stoul(hex.substr(at, digits), nullptr, 16); };
    out->Data1 = static_cast<DWORD>(field(0, 8));
    out->Data2 = static_cast<WORD>(field(8, 4));
    out->Data3 = static_cast<WORD>(field(12, 4));
    // The last 16 digits give one byte per pair: i = 0 takes digits 16 and 17, i = 7 takes 30 and
    // 31.
    for (size_t i = 0; i < 8; ++i)
        out->Data4[i] = static_cast<BYTE>(field(16 + 2 * i, 2));
    return true;
}

// Letter case does not matter for the three letters, the underscore must match. Such a setting is
// a network's name and is not tried as a GUID.
bool StartsWithIid(const std::u16string& text)
{
    if (text.size() < 4)
        return false;
    const std::u16string head = text.substr(0, 4);
    return (head[0] == u'I' || head[0] == u'i') && (head[1] == u'I' || head[1] == u'i') &&
           (head[2] == u'D' || head[2] == u'd') && head[3] == u'_';
}

// The item's template text is a format with one "%s".
void FillItem(HWND dialog, int item, const std::u16string& value)
{
    char16_t text[256] = {};
    GetDlgItemTextW(dialog, item, text, 256);
    std::u16string shown = text;
    // The value is put in by plain replacement, so a percent sign inside it stays as it is. The
    // marker is gone afterwards: a second fill of the same item would replace its whole text.
    const size_t at = shown.find(u"%s");
    if (at != std::u16string::npos)
        shown.replace(at, 2, value);
    else
        shown = value;
    SetDlgItemTextW(dialog, item, shown.c_str());
}

bool BackKeyReleased(UINT msg, WPARAM wParam, LPARAM lParam)
{
    return (msg == WM_KEYUP && wParam == VK_ESCAPE) || AmsDialogs_IsBackKeyUp(msg, lParam);
}

}  // namespace

// Builds the text from a build number and one word in version.txt, for example "57 beta" gives
// "v3.3.6,57 beta". A file that cannot be opened gives "N/A".
std::u16string JavaVersionText()
{
    const std::u16string path = RegUtil::GetSettingString(SettingName::kMoltraDir) + u"\\version.txt";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return u"N/A";
    char bytes[128] = {};
    DWORD read = 0;
    // One byte is held back for the terminator, which is written at bytes[read] and so at most at
    // index 127.
    ReadFile(file, bytes, sizeof bytes - 1, &read, nullptr);
    CloseHandle(file);
    bytes[read] = '\0';
    unsigned long build = 0;
    char word[64] = {};
    // What does not parse keeps its start value: an empty file gives build 0 and an empty word.
    // The width 63 leaves room for the terminator in word.
    std::sscanf(bytes, "%lu %63s", &build, word);
    char text[128];
    std::snprintf(text, sizeof text, "v3.3.6,%lu %s", build, word);
    std::u16string out;
    // The cast through unsigned char keeps bytes above 127 from turning into large sign-extended
    // characters.
    for (size_t i = 0; text[i] != '\0' && i < kVersionLength; ++i)
        out += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    return out;
}

// Asks for index 0, 1, 2 and so on until the enumerator reports anything but S_OK or hands back an
// empty description. No entry in the list therefore has an empty description, which OnOK relies
// on.
std::vector<ConnMgrDest> ConnMgrDestList_Build(ConnMgrDestEnumerator enumerate)
{
    std::vector<ConnMgrDest> list;
    for (int i = 0;; ++i) {
        CONNMGR_DESTINATION_INFO info{};
        if (enumerate(i, &info) != S_OK || info.szDescription[0] == u'\0')
            break;
        ConnMgrDest entry;
        entry.description.assign(info.szDescription, std::char_traits<char16_t>::length(info.szDescription));
        entry.guid = info.guid;
        const std::string desc = Narrow(entry.description);
        TraceLog_PrintfA(TRACE_INFO, "SetupConnMgrUI", __LINE__, false, false,
                         "The ConnMgrDest[%d].szDesc= \"%s\"\n", i, desc.c_str());
        // A network outside the table keeps an empty name; ConnMgrDestList_SettingFor then stores
        // its GUID instead.
        for (const WellKnown& known : kWellKnown)
            if (std::memcmp(known.guid, &info.guid, sizeof(GUID)) == 0)
                entry.name = known.name;
        if (entry.name.empty())
            TraceLog_PrintfA(TRACE_INFO, "SetupConnMgrUI", __LINE__, false, false,
                             "The ConnMgrDest[%d].szDesc(\"%s\") cannot be found in default GUID \n", i,
                             desc.c_str());
        list.push_back(entry);
    }
    return list;
}

// Returns the index of the first entry that matches the stored setting by name or by GUID, or -1
// when none does.
int ConnMgrDestList_Find(const std::vector<ConnMgrDest>& list, const std::u16string& setting)
{
    GUID wanted{};
    const bool byGuid = !StartsWithIid(setting) && ParseGuid(setting, &wanted);
    for (size_t i = 0; i < list.size(); ++i) {
        TraceLog_PrintfA(TRACE_INFO, "SetupConnMgrUI", __LINE__, false, false, "i=%d,net=%s\n", static_cast<int>(i),
                         Narrow(list[i].name).c_str());
        // Entries outside the table have an empty name, so without the first test an empty setting
        // would match one of them.
        if (!setting.empty() && list[i].name == setting)
            return static_cast<int>(i);
        if (byGuid && std::memcmp(&list[i].guid, &wanted, sizeof(GUID)) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// The counterpart of ConnMgrDestList_Find: the value returned here leads that search back to the
// same network.
std::u16string ConnMgrDestList_SettingFor(const ConnMgrDest& entry)
{
    return entry.name.empty() ? GuidText(entry.guid) : entry.name;
}

// ---- cJavaInfoDialog -------------------------------------------------------------------

cJavaInfoDialog::cJavaInfoDialog(HWND listWindow)
    : CVScrollableDialogImpl(AMS_DLG_JAVA_INFO, kMargin), listWindow_(listWindow)
{
}

INT_PTR cJavaInfoDialog::OnInitDialog()
{
    InitFullScreen(AMS_BAR_JAVA_DIALOGS, false);
    Fill();
    return TRUE;
}

// Each template text is used up by its fill, so this runs once per dialog, from OnInitDialog.
void cJavaInfoDialog::Fill()
{
    MEMORYSTATUS memory{};
    memory.dwLength = sizeof memory;
    GlobalMemoryStatus(&memory);
    uint64_t freeBytes = 0;
    uint64_t usedBytes = 0;
    FileUtil::GetRootDiskSpace(&freeBytes, &usedBytes);
    FillItem(hwnd_, AMS_ITEM_PRODUCT, LocaleMgr_LoadStr(AMS_STR_PRODUCT));
    // Physical memory only: with 64 MB in total and 20 MB available the item shows 44 MB as used.
    FillItem(hwnd_, AMS_ITEM_USED_MEMORY, FormatByteSize(memory.dwTotalPhys - memory.dwAvailPhys));
    FillItem(hwnd_, AMS_ITEM_FREE_MEMORY, FormatByteSize(memory.dwAvailPhys));
    FillItem(hwnd_, AMS_ITEM_VERSION, JavaVersionText());
    FillItem(hwnd_, AMS_ITEM_FREE_STORAGE, FormatByteSize(freeBytes));
    FillItem(hwnd_, AMS_ITEM_USED_STORAGE, FormatByteSize(usedBytes));
}

// The lower edge of the version item is taken as the end of the content. GetWindowRect answers in
// screen coordinates, hence the conversion before the edge is used.
void cJavaInfoDialog::OnFirstActivate()
{
    HWND version = GetDlgItem(hwnd_, AMS_ITEM_VERSION);
    RECT r{};
    GetWindowRect(version, &r);
    AmsDialogs_ToClient(hwnd_, &r);
    MeasureContentTo(r.bottom);
}

INT_PTR cJavaInfoDialog::OnCommand(UINT id, UINT, LPARAM)
{
    if (id == IDOK || id == IDCANCEL) {
        EndDialog(static_cast<int>(id));
        return TRUE;
    }
    return FALSE;
}

INT_PTR cJavaInfoDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The close box ends the dialog with 1, the value of IDOK; there is nothing here to save or to
    // discard.
    if (msg == OVDialog_GetCloseBoxMessage()) {
        EndDialog(1);
        return TRUE;
    }
    return OnScrollMessage(msg, wParam, lParam) ? TRUE : FALSE;
}

void cJavaInfoDialog::OnDestroy()
{
    DestroySoftKeyBar();
}

// ---- cJavaSettingsDialog ---------------------------------------------------------------

cJavaSettingsDialog::cJavaSettingsDialog(HWND listWindow)
    : CVScrollableDialogImpl(AMS_DLG_SETTINGS, kMargin), listWindow_(listWindow)
{
}

// The items get their values and places later, in OnFirstActivate.
INT_PTR cJavaSettingsDialog::OnInitDialog()
{
    InitFullScreen(AMS_BAR_JAVA_DIALOGS, true);
    return TRUE;
}

void cJavaSettingsDialog::OnFirstActivate()
{
    OnInitialUpdate();
}

void cJavaSettingsDialog::OnInitialUpdate()
{
    // A missing value leaves 0 and so an empty check box; a stored value other than 1 does the
    // same.
    DWORD light = 0;
    RegUtil::GetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kBackLightAlways, &light);
    CheckDlgButton(hwnd_, AMS_ITEM_LIGHT_ALWAYS, light == 1 ? BST_CHECKED : BST_UNCHECKED);
    SetupConnMgrUI();
    // Comes after SetupConnMgrUI, because the up-down control has to exist before Layout can place
    // it.
    Layout();
}

// The destination item is a list box, paired with an up-down control as its buddy. Both work with
// positions in destinations_, so the box has to keep the rows in the order they are added.
void cJavaSettingsDialog::SetupConnMgrUI()
{
    HWND spinner = GetDlgItem(hwnd_, AMS_ITEM_DESTINATION);
    // The phone's spin box: Left and Right turn it, Up and Down move on.
    upDown_ = CreateWindowExW(0, UPDOWN_CLASSW, u"",
                              WS_CHILD | WS_VISIBLE | UDS_HORZ | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0, 0, 0, 0, hwnd_,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(upDown_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(spinner), 0);
    std::u16string setting;
    RegUtil::GetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kConnMgrDestNet, setting);
    destinations_ = ConnMgrDestList_Build();
    for (const ConnMgrDest& entry : destinations_)
        SendMessageW(spinner, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.description.c_str()));
    // Positions run from 0 to the count less one; without destinations the range is 0 to 0 rather
    // than ending at -1.
    SendMessageW(upDown_, UDM_SETRANGE32, 0, std::max(0, static_cast<int>(destinations_.size()) - 1));
    // A setting that matches no network selects the first one, and confirming the dialog then
    // stores that one.
    const int chosen = std::max(0, ConnMgrDestList_Find(destinations_, setting));
    SendMessageW(upDown_, UDM_SETPOS32, 0, chosen);
    SendMessageW(spinner, LB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

void cJavaSettingsDialog::Layout()
{
    RECT client{};
    GetClientRect(hwnd_, &client);
    // Relayout compares the client area with this size to decide whether the items have to move.
    laidOutSize_ = SIZE{client.right - client.left, client.bottom - client.top};
    // Room for the scroll bar is kept whether or not it shows, and the 10 is the margin of 5 on
    // both sides.
    const int width = (client.right - client.left) - GetSystemMetrics(SM_CXVSCROLL) - 10;
    HDC dc = GetDC(hwnd_);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0));
    // Text is measured in the dialog's own font. The earlier font goes back into the device
    // context before that is released.
    HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    if (previous != nullptr)
        SelectObject(dc, previous);
    ReleaseDC(hwnd_, dc);
    const int charWidth = metrics.tmAveCharWidth + 4;
    const int line = metrics.tmHeight + metrics.tmExternalLeading + 7;
    // Estimates the lines a text needs, rounded up, plus one spare. With a width of 220 and 11 per
    // character 20 fit a line, so 50 characters give 3 + 1 = 4 lines; an empty text gives 1.
    auto linesFor = [&](int item) {
        const int length = GetWindowTextLengthW(GetDlgItem(hwnd_, item));
        const int perLine = std::max(1, width / std::max(1, charWidth));
        return (length + perLine - 1) / perLine + 1;
    };
    // Starts above the margin by the scrolled distance, so a layout while scrolled keeps the items
    // where the user sees them.
    int y = kMargin - ScrollPos();
    // Each call moves y below the item it placed, so the order of the calls is the order on the
    // screen.
    auto place = [&](int item, int gap, int lines, int itemWidth) {
        y += gap;
        MoveWindow(GetDlgItem(hwnd_, item), kMargin, y, itemWidth, lines * line, TRUE);
        y += lines * line;
    };
    place(AMS_ITEM_SETTINGS_INTRO, 0, linesFor(AMS_ITEM_SETTINGS_INTRO), width);
    place(AMS_ITEM_DISPLAY_LABEL, 10, 1, width);
    place(AMS_ITEM_SETTINGS_NOTE, 5, linesFor(AMS_ITEM_SETTINGS_NOTE), width);
    place(AMS_ITEM_LIGHT_ALWAYS, 5, 1, width);
    place(AMS_ITEM_NETWORK_LABEL, 40, 1, width);
    place(AMS_ITEM_DESTINATION, 5, 1, width - 50);
    // y already lies below the destination row, so one line back is its top. The control takes 40
    // of the 50 pixels that row left free.
    if (upDown_ != nullptr)
        MoveWindow(upDown_, kMargin + width - 50, y - line, kUpDownWidth, line, TRUE);
    MeasureContent();
}

// Ends the dialog with 1 when the settings were taken and with 2 when the destination could not be
// written.
void cJavaSettingsDialog::OnOK()
{
    const DWORD light = IsDlgButtonChecked(hwnd_, AMS_ITEM_LIGHT_ALWAYS) == BST_CHECKED ? 1 : 0;
    RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kBackLightAlways, light, true);
    HWND spinner = GetDlgItem(hwnd_, AMS_ITEM_DESTINATION);
    const int chosen = static_cast<int>(SendMessageW(spinner, LB_GETCURSEL, 0, 0));
    // Without a selected row the stored destination stays as it was.
    if (chosen >= 0) {
        char16_t text[CONNMGR_MAX_DESC + 1] = {};
        // A description too long for the buffer is not fetched. The text then stays empty and
        // matches no entry, so nothing is written.
        if (SendMessageW(spinner, LB_GETTEXTLEN, static_cast<WPARAM>(chosen), 0) <= CONNMGR_MAX_DESC)
            SendMessageW(spinner, LB_GETTEXT, static_cast<WPARAM>(chosen), reinterpret_cast<LPARAM>(text));
        // The row is matched by its description; if two networks share one, the first is stored.
        for (const ConnMgrDest& entry : destinations_) {
            if (entry.description != text)
                continue;
            const std::u16string value = ConnMgrDestList_SettingFor(entry);
            if (!RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kConnMgrDestNet, value,
                                    true)) {
                // The light setting is written; the destination ends as a
                // cancel would, and the dialog closes normally.
                TraceLog_PrintfA(TRACE_ERROR, "cJavaSettingsDialog::OnOK", __LINE__, false, true,
                                 "RegUtil::SetString(strValueName='%s', strNewValue='%s') failed",
                                 "ConnMgr_DestNet", Narrow(value).c_str());
                EndDialog(2);
                return;
            }
            break;
        }
    }
    EndDialog(1);
}

INT_PTR cJavaSettingsDialog::OnCommand(UINT id, UINT notifyCode, LPARAM lParam)
{
    if (id == IDOK) {
        OnOK();
        return TRUE;
    }
    if (id == IDCANCEL) {
        EndDialog(2);
        return TRUE;
    }
    return OnFocusNotify(notifyCode, lParam) ? TRUE : FALSE;
}

INT_PTR cJavaSettingsDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == OVDialog_GetCloseBoxMessage() || BackKeyReleased(msg, wParam, lParam)) {
        EndDialog(2);
        return TRUE;
    }
    return OnScrollMessage(msg, wParam, lParam) ? TRUE : FALSE;
}

void cJavaSettingsDialog::Relayout()
{
    // Only a new size moves the items.
    RECT client{};
    GetClientRect(hwnd_, &client);
    if (client.right - client.left != laidOutSize_.cx || client.bottom - client.top != laidOutSize_.cy)
        Layout();
}

void cJavaSettingsDialog::OnDestroy()
{
    DestroySoftKeyBar();
}
