// The phone-number picker: collects the SIM's phone book and the contacts'
// numbers, shows them in a list view over the VM window and answers the
// editor with the chosen number (message 1226).
#include "zv_phone_book.h"

#include "gdi_gfx.h"
#include "kve_run_services.h"
#include "zv_native_peers.h"

#include "utils/locale_mgr.h"

#include <commctrl.h>
#include <libloaderapi.h>
#include <objbase.h>
#include <oleauto.h>
#include <pimstore.h>
#include <simmgr.h>
#include <windowsx.h>

#include <cstring>
#include <new>

namespace {

// The two command ids tie the soft keys to the picker: PhoneBook_CreateList registers them with
// the soft key bar, and OnKeyUp and WM_COMMAND compare against them.
enum : int {
    kStrLeftKey = 2502,
    kStrCancelKey = 2503,
    kStrNumbers = 1479,
    kStrNames = 1480,
    kCommandSelect = 1,
    kCommandCancel = 2,
};

constexpr DWORD kListStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LVS_REPORT | LVS_SINGLESEL |
                             LVS_SHOWSELALWAYS | 0x0800 /* LVS_ALIGNLEFT */;
// Pins the combined bits: the window styles give 0x50A00000, and report 1, single selection 4,
// show always 8 and 0x0800 give 0x80D.
static_assert(kListStyle == 0x50A0080D);

// The picker window object: the list view subclassed by window, with a
// message map in which a handler's answer also says whether it handled the
// message; unhandled messages go on to the list view's own procedure.
class PhoneBookListCtrl {
public:
    explicit PhoneBookListCtrl(HWND editor) : editor_(editor) {}
    virtual ~PhoneBookListCtrl() = default;
    PhoneBookListCtrl(const PhoneBookListCtrl&) = delete;
    PhoneBookListCtrl& operator=(const PhoneBookListCtrl&) = delete;

    // TRUE ends the message with *result as its answer; FALSE lets PickerProc hand it on to the
    // list view, even when the handler has already acted on it.
    virtual BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    bool SubclassWindow(HWND window);
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam)
    {
        return previous_ ? CallWindowProcW(previous_, window_, message, wParam, lParam)
                         : DefWindowProcW(window_, message, wParam, lParam);
    }
    HWND Window() const { return window_; }
    HWND Editor() const { return editor_; }

    BOOL Select();
    BOOL Cancel();

private:
    BOOL OnKillFocus();
    BOOL OnKeyUp(WPARAM wParam);
    BOOL OnDoubleClick(LPARAM lParam);

    HWND window_ = nullptr;
    WNDPROC previous_ = nullptr;
    // Set once an answer has been posted to the editor, so that the focus loss that follows does
    // not post a cancel as well. It is never reset: one picker object gives one answer.
    bool finished_ = false;
    HWND editor_;
};

// Window-thread state.
PhoneBookListCtrl* g_picker = nullptr;
IPOutlookApp* g_app = nullptr;
std::vector<PhoneBookEntry> g_entries;
std::u16string g_chosen;
// One bit for each of the 256 virtual key codes, set on key down. VK_RETURN (0x0D) is byte 1, bit
// 5.
uint8_t g_keysDown[32] = {};

// Reads the key's bit and clears it, so one press is good for one release; a second key up without
// a key down in between gives false.
bool TakeKey(uint8_t key)
{
    bool down = (g_keysDown[key >> 3] >> (key & 7)) & 1;
    g_keysDown[key >> 3] &= static_cast<uint8_t>(~(1u << (key & 7)));
    return down;
}

LRESULT SendToVmWindow(UINT message, WPARAM wParam, LPARAM lParam)
{
    return kve_runServices().windowMessages.sendToVmWindow(message, wParam, lParam);
}

void PostToVmWindow(UINT message, WPARAM wParam, LPARAM lParam)
{
    kve_runServices().host.postToVmWindow(message, wParam, lParam);
}

LRESULT CALLBACK PickerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    PhoneBookListCtrl* picker = g_picker;
    // Only messages for the current picker's window reach the object. PhoneBook_CreateList
    // therefore sets g_picker before it subclasses, and PhoneBook_DestroyList clears it only after
    // the window is gone.
    if (picker == nullptr || picker->Window() != window)
        return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    if (picker->ProcessWindowMessage(window, message, wParam, lParam, &result))
        return result;
    return picker->DefaultProc(message, wParam, lParam);
}

bool PhoneBookListCtrl::SubclassWindow(HWND window)
{
    // Stored before the procedure is swapped, because PickerProc compares against it from the
    // first message on.
    window_ = window;
    previous_ = reinterpret_cast<WNDPROC>(
        SetWindowLongW(window, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<intptr_t>(&PickerProc))));
    return previous_ != nullptr;
}

BOOL PhoneBookListCtrl::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    *result = 0;
    switch (message) {
    case WM_SETFOCUS:
        // Names the list as the window for text input; OnKillFocus names the editor again and
        // closes what GxInput_Open opened. FALSE lets the list view do its own focus handling too.
        SendToVmWindow(MAIN_EVENT_TEXT_INPUT, 1, reinterpret_cast<LPARAM>(window_));
        GxInput_Open();
        return FALSE;
    case WM_KILLFOCUS: return OnKillFocus();
    // Only notes the press for TakeKey. The list view still gets the key, so the arrow keys keep
    // moving the selection.
    case WM_KEYDOWN: g_keysDown[(wParam & 0xFF) >> 3] |= static_cast<uint8_t>(1u << (wParam & 7)); return FALSE;
    // The handler's answer serves twice, as the message result and as the sign that it was
    // handled; after FALSE the list view sees the key up as well.
    case WM_KEYUP: *result = OnKeyUp(wParam); return *result;
    case WM_COMMAND:
        if (wParam == kCommandSelect)
            *result = Select();
        else if (wParam == kCommandCancel)
            *result = Cancel();
        return *result;
    case WM_LBUTTONDBLCLK: return OnDoubleClick(lParam);
    default: return FALSE;
    }
}

// Answers with the text of the selected row's first column, which holds the number. With no row
// selected g_chosen stays empty and the answer is still 1.
BOOL PhoneBookListCtrl::Select()
{
    g_chosen.clear();
    // Starting from -1 makes the search include row 0.
    int row = static_cast<int>(SendMessageW(window_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (row >= 0) {
        WCHAR text[256] = {};
        LVITEMW item{};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = 256;
        if (SendMessageW(window_, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)) > 0)
            g_chosen = text;
    }
    finished_ = true;
    // Posted, not sent: the editor handles the answer after this handler has returned.
    // PhoneBook_DestroyList deletes this object, so it must not run while the handler is still
    // using it.
    PostMessageW(editor_, PHONE_BOOK_RESULT, 1, reinterpret_cast<LPARAM>(editor_));
    return TRUE;
}

BOOL PhoneBookListCtrl::Cancel()
{
    g_chosen.clear();
    finished_ = true;
    PostMessageW(editor_, PHONE_BOOK_RESULT, 2, reinterpret_cast<LPARAM>(editor_));
    return TRUE;
}

// Losing the focus before an answer was given counts as a cancel. After Select or Cancel,
// finished_ is already set and only the text input goes back to the editor.
BOOL PhoneBookListCtrl::OnKillFocus()
{
    GxInput_Close();
    SendToVmWindow(MAIN_EVENT_TEXT_INPUT, 1, reinterpret_cast<LPARAM>(editor_));
    if (!finished_) {
        finished_ = true;
        PostMessageW(editor_, PHONE_BOOK_RESULT, 2, 0);
        PostToVmWindow(MAIN_EVENT_TEXT_INPUT, 2, reinterpret_cast<LPARAM>(window_));
    }
    return FALSE;
}

BOOL PhoneBookListCtrl::OnKeyUp(WPARAM wParam)
{
    const uint8_t key = static_cast<uint8_t>(wParam & 0xFF);
    // Taken once for whichever key it is, so the bit is cleared even when nothing acts on it. A
    // key pressed in another window and released here, such as the Return that opened the picker,
    // must not choose a row at once.
    const bool pressedHere = TakeKey(key);
    if (key == VK_RETURN && pressedHere)
        return Select();
    if ((key == VK_F1 || key == VK_F2) && pressedHere) {
        // The soft key bar decides which command the key stands for, so the assignment made in
        // PhoneBook_CreateList holds here without a second table.
        const int command = kve_runServices().softKeys.softKeyBarCommandByKey(key);
        if (command == kCommandSelect)
            return Select();
        if (command == kCommandCancel)
            return Cancel();
        return FALSE;
    }
    if (key == VK_ESCAPE && pressedHere)
        return Cancel();
    // The End and Home keys act whoever saw them pressed.
    if (key == VK_F4 || key == VK_LWIN)
        SetForegroundWindow(GetDesktopWindow());
    return FALSE;
}

// Selects and focuses the row together, so the arrow keys go on from it, and scrolls it fully into
// view if the state could be set.
void SelectRow(HWND list, int row)
{
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    if (SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state)))
        SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

BOOL PhoneBookListCtrl::OnDoubleClick(LPARAM lParam)
{
    LVHITTESTINFO hit{};
    hit.pt.x = GET_X_LPARAM(lParam);
    hit.pt.y = GET_Y_LPARAM(lParam);
    int row = static_cast<int>(SendMessageW(window_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    // A double click that hits no item leaves the selection as it was, and Select then answers
    // with that row.
    if (row >= 0)
        SelectRow(window_, row);
    Select();
    return FALSE;
}

// Appends the contact's property when it is there and not empty.
void AppendIfPresent(const std::u16string& name, HRESULT hr, BSTR value)
{
    if (SUCCEEDED(hr) && value != nullptr && value[0] != 0)
        g_entries.push_back({name, value});
    // The function owns the string whatever the outcome. The entry holds its own copy by now, and
    // freeing null does nothing.
    SysFreeString(value);
}

// Adds one entry for each number present, all under the same name: a contact with a mobile and a
// home number fills two rows. If the name can't be read, the numbers are still listed with an
// empty name.
void ReadContact(IContact* contact)
{
    BSTR nameText = nullptr;
    std::u16string name;
    if (SUCCEEDED(contact->get_FileAs(&nameText)) && nameText != nullptr)
        name = nameText;
    SysFreeString(nameText);
    // Each contact lists its numbers mobile first, then work, car and home,
    // the order the picker shows them in (the interface's slots 18, 22, 16,
    // 30, 15, 13).
    HRESULT(STDMETHODCALLTYPE IContact::*const getters[])
    (BSTR*) = {
        &IContact::get_MobilePhone, &IContact::get_Work2Phone, &IContact::get_WorkPhone,
        &IContact::get_CarPhone,    &IContact::get_Home2Phone, &IContact::get_HomePhone,
    };
    for (auto getter : getters) {
        BSTR value = nullptr;
        HRESULT hr = (contact->*getter)(&value);
        AppendIfPresent(name, hr, value);
    }
}

}  // namespace

int PhoneBook_Open(HWND editor)
{
    // The result is not needed: when the contacts can't be reached, the list shows the entries
    // already held.
    PhoneBook_CollectNumbers();
    return PhoneBook_CreateList(editor);
}

int PhoneBook_CollectNumbers()
{
    // g_app is set only while a collection runs, as every way out clears it, so a call made during
    // one ends here.
    if (g_app != nullptr)
        return 0;
    // The window thread may not have joined COM; this call keeps its own
    // membership for the length of the collection.
    const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE also counts as a successful join and needs its own CoUninitialize. A failure, such
    // as a thread already joined in another mode, must not be balanced.
    const bool leave = joined == S_OK || joined == S_FALSE;
    int collected = 0;
    if (SUCCEEDED(CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp,
                                   reinterpret_cast<void**>(&g_app))) &&
        g_app != nullptr) {
        if (FAILED(g_app->Logon(0))) {
            g_app->Release();
            g_app = nullptr;
        } else {
            IFolder* folder = nullptr;
            IPOutlookItemCollection* items = nullptr;
            int count = 0;
            if (SUCCEEDED(g_app->GetDefaultFolder(olFolderContacts, &folder)) && folder != nullptr &&
                SUCCEEDED(folder->get_Items(&items)) && items != nullptr)
                items->get_Count(&count);
            // Cleared only after the logon has succeeded, so a failed attempt keeps the earlier
            // entries. The SIM's entries go in first and the contacts follow.
            g_entries.clear();
            PhoneBook_ReadSimPhoneBook();
            // The collection counts from 1. If the folder or its items could not be had, count is
            // still 0 and the null items pointer is never used.
            for (int i = 1; i <= count; ++i) {
                IUnknown* item = nullptr;
                IContact* contact = nullptr;
                if (SUCCEEDED(items->Item(i, &item)) && item != nullptr &&
                    SUCCEEDED(item->QueryInterface(IID_IContact, reinterpret_cast<void**>(&contact))) && contact)
                    ReadContact(contact);
                if (contact)
                    contact->Release();
                if (item)
                    item->Release();
            }
            if (items)
                items->Release();
            if (folder)
                folder->Release();
            // The items and the folder are released before the logoff, and all interfaces before
            // CoUninitialize below.
            g_app->Logoff();
            g_app->Release();
            g_app = nullptr;
            collected = 1;
        }
    }
    g_app = nullptr;
    if (leave)
        CoUninitialize();
    return collected;
}

int PhoneBook_ReadSimPhoneBook()
{
    // Loaded at run time, so a device without this library still gets a picker, with the contacts'
    // numbers alone.
    HMODULE cellcore = LoadLibraryW(u"cellcore.dll");
    if (cellcore == nullptr)
        return 0;
    auto ordinal = [&](WORD n) {
        // An ordinal is passed in place of a name as a pointer whose high part is zero.
        return reinterpret_cast<void*>(
            GetProcAddressW(cellcore, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(n))));
    };
    auto init = reinterpret_cast<PFN_SimInitialize>(ordinal(SIM_ORDINAL_INITIALIZE));
    auto deinit = reinterpret_cast<PFN_SimDeinitialize>(ordinal(SIM_ORDINAL_DEINITIALIZE));
    auto caps = reinterpret_cast<PFN_SimGetDevCaps>(ordinal(SIM_ORDINAL_GET_DEV_CAPS));
    auto read = reinterpret_cast<PFN_SimReadPhonebookEntry>(ordinal(SIM_ORDINAL_READ_PHONEBOOK_ENTRY));
    HSIM sim = nullptr;
    int rangeRead = 0;
    if (init && deinit && caps && read && SUCCEEDED(init(0, nullptr, 0, &sim))) {
        SIMCAPS range{};
        range.cbSize = sizeof range;
        if (SUCCEEDED(caps(sim, SIM_CAPSTYPE_PBINDEXRANGE, &range))) {
            rangeRead = 1;
            // The second test stops the loop at the largest DWORD. With that as the upper bound,
            // the first test would always hold and the index would wrap round to 0.
            for (DWORD index = range.dwMinPBIndex; index <= range.dwMaxPBIndex && index != 0xFFFFFFFFu; ++index) {
                SIMPHONEBOOKENTRY entry{};
                entry.cbSize = sizeof entry;
                // An index that can't be read is skipped and doesn't end the loop or change the
                // result.
                if (FAILED(read(sim, SIM_PBSTORAGE_SIM, index, &entry)))
                    continue;
                // Ends both texts inside their arrays before strings are built from them.
                entry.lpszText[MAX_LENGTH_PHONEBOOKENTRYTEXT - 1] = 0;
                entry.lpszAddress[MAX_LENGTH_ADDRESS - 1] = 0;
                g_entries.push_back({entry.lpszText, entry.lpszAddress});
            }
        }
        // Must come before FreeLibrary, since the function lives in that library.
        deinit(sim);
    }
    FreeLibrary(cellcore);
    return rangeRead;
}

int PhoneBook_CreateList(HWND editor)
{
    if (g_picker != nullptr)
        return 0;
    auto* picker = new (std::nothrow) PhoneBookListCtrl(editor);
    // Without memory no picker is shown; the editor keeps its text.
    if (picker == nullptr)
        return 0;
    const KveSoftKeyBar& softKeys = kve_runServices().softKeys;
    HWND vmWindow = kve_vmWindow();
    RECT rect{};
    GetClientRect(vmWindow, &rect);
    // Keeps the list clear of the bar at the bottom: a client area of 240 by 320 with a bar of 26
    // gives a list of 240 by 294.
    rect.bottom -= softKeys.desktopMenuBarHeight();
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongW(vmWindow, GWL_HINSTANCE));
    HWND list = CreateWindowExW(0, u"SysListView32", u"", kListStyle, rect.left, rect.top, width, height, vmWindow,
                                nullptr, instance, nullptr);
    if (list == nullptr) {
        delete picker;
        return 0;
    }
    // From here the global owns the object, until PhoneBook_DestroyList deletes it.
    g_picker = picker;
    picker->SubclassWindow(list);
    SetWindowPos(list, HWND_TOP, 0, 0, width, height, 0);

    softKeys.softKeyBarSetKey(401, kCommandSelect, LocaleMgr_LoadStr(kStrLeftKey));
    softKeys.softKeyBarSetKey(402, kCommandCancel, LocaleMgr_LoadStr(kStrCancelKey));

    const int headings[2] = {kStrNumbers, kStrNames};
    for (int column = 0; column < 2; ++column) {
        std::u16string heading = LocaleMgr_LoadStr(static_cast<UINT>(headings[column]));
        LVCOLUMNW c{};
        c.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        c.fmt = LVCFMT_LEFT;
        c.pszText = heading.data();
        c.iSubItem = column;
        c.cx = static_cast<int>(
                   SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(heading.c_str()))) +
               15;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c));
    }
    // Replaces the widths taken from the headings: at a list width of 240 the numbers get 115
    // pixels and the names 110.
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, width / 2 - 5);
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, width / 2 - 10);

    // Numbers go into column 0, where Select reads them, and names into column 1. The strings are
    // copied because the item structure takes a pointer to writable text.
    for (size_t i = 0; i < g_entries.size(); ++i) {
        std::u16string number = g_entries[i].number;
        std::u16string name = g_entries[i].name;
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = number.data();
        int row = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        if (row < 0)
            continue;
        LVITEMW sub{};
        sub.iSubItem = 1;
        sub.pszText = name.data();
        SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
    }
    // Selecting the first row lets Return or the select key work without moving first.
    if (!g_entries.empty())
        SelectRow(list, 0);
    ShowWindow(list, SW_SHOW);
    UpdateWindow(list);
    // Comes after the subclassing, because it makes PickerProc receive WM_SETFOCUS, which switches
    // the text input over to the list.
    SetFocus(list);
    return 1;
}

// The text is kept outside the picker object, so it can still be read after PhoneBook_DestroyList,
// until the next Select or Cancel.
void PhoneBook_GetChosenNumber(std::u16string* out)
{
    *out = g_chosen;
}

void PhoneBook_DestroyList()
{
    PhoneBookListCtrl* picker = g_picker;
    if (picker == nullptr)
        return;
    HWND list = picker->Window();
    // g_picker and the object must still be there, because the messages sent during destruction go
    // through PickerProc to the list view's own procedure. If the list has the focus and no answer
    // was given, OnKillFocus also posts the cancel from here.
    if (list != nullptr)
        DestroyWindow(list);
    g_picker = nullptr;
    delete picker;
}

HWND PhoneBook_GetListWindow()
{
    return g_picker ? g_picker->Window() : nullptr;
}

// Gives the live vector, not a copy: the next successful collection clears and refills it, so
// references to its entries must not be kept across one.
const std::vector<PhoneBookEntry>& PhoneBook_Entries()
{
    return g_entries;
}
