// The manager's four dialogs over a device laid out with the demo suite in
// its ROM image. Each dialog runs modally on a thread of its own, as it
// would over the manager's window; the test reads its child windows and
// answers it through the dialog and scroll messages.
#include "port_main/ams_dialogs.h"

#include "ams_language.h"
#include "ams_suites.h"
#include "core/device_root.h"
#include "demo_suite.h"
#include "device_root.h"
#include "ovms_list.h"
#include "ovms_pcs.h"
#include "port_main/ams_list.h"
#include "port_main/ams_window.h"
#include "port_ota/suite_storage.h"
#include "shell/control.h"
#include "user/control.h"
#include "utils/locale_mgr.h"
#include "utils/reg_util.h"
#include "vm_window_protocol.h"
#include "wait_until.h"

#include <commctrl.h>
#include <objbase.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// The manager's visible list and its position among its lists (0 suites,
// 1 MIDlets), or null (defined with the manager's program cases).
HWND VisibleList(int* position);

namespace {

std::u16string TextOf(HWND window)
{
    char16_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

std::u16string ClassOf(HWND window)
{
    char16_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::vector<HWND> Children(HWND parent, const std::u16string& className)
{
    std::vector<HWND> out;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        if (ClassOf(child) == className)
            out.push_back(child);
    return out;
}

std::u16string ListText(HWND list, int item)
{
    char16_t text[128] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(text));
    return text;
}

SCROLLINFO Scroll(HWND dialog)
{
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(dialog, SB_VERT, &info);
    return info;
}

namespace control = platform::user::control;

// A key pressed and released at the focus window, as the user presses it.
void Press(UINT vk)
{
    control::InjectKey(vk, control::KeyAction::Click);
}

// The VM program's run state, -1 without its window.
LRESULT VmState()
{
    HWND vm = FindWindowW(u"Moltra_VM", nullptr);
    return vm != nullptr ? SendMessageW(vm, VM_CMD_GET_STATE, 0, 0) : -1;
}

bool FocusComesTo(HWND window)
{
    return test_support::WaitUntil([&] { return control::FocusWindow() == window; });
}

int Selected(HWND list)
{
    return static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
}

// Turns a spinner to its next choice (or, at its last, its previous one)
// with Right or Left; the choice it shows then.
int Turn(HWND spinner)
{
    const int from = Selected(spinner);
    const int to = from + 1 < SendMessageW(spinner, LB_GETCOUNT, 0, 0) ? from + 1 : from - 1;
    Press(to > from ? VK_RIGHT : VK_LEFT);
    return test_support::WaitUntil([&] { return Selected(spinner) == to; }) ? to : -1;
}

// True when the window lies whole inside the dialog's client area.
bool InView(HWND dialog, HWND window)
{
    RECT client{};
    GetClientRect(dialog, &client);
    RECT r{};
    GetWindowRect(window, &r);
    AmsDialogs_ToClient(dialog, &r);
    return r.top >= 0 && r.bottom <= client.bottom;
}

// The dialog scrolls a control into view once the control has the focus.
bool ComesIntoView(HWND dialog, HWND window)
{
    return test_support::WaitUntil([&] { return InView(dialog, window); });
}

// A dialog run modally on a thread of its own, as the manager runs it over
// its window; the window once it is shown with its rows laid out, and the
// value it ended with.
class ModalRun {
public:
    ModalRun(CVScrollableDialogImpl& dialog, const std::u16string& title)
        : thread_([this, &dialog] {
              result_ = dialog.DoModal(GetModuleHandleW(nullptr), nullptr);
              done_ = true;
          })
    {
        window_ = test_support::WaitForVisibleWindow(title);
        EXPECT_TRUE(test_support::WaitUntil([&] { return dialog.LaidOut() || done_; }));
    }
    ~ModalRun()
    {
        if (!done_ && window_ != nullptr)
            PostMessageW(window_, AMS_CLOSE_MSGBOX, 0, 0);
        thread_.join();
    }
    HWND Window() const { return window_; }
    // Waits until the dialog has ended.
    INT_PTR Result()
    {
        EXPECT_TRUE(test_support::WaitUntil([&] { return done_.load(); }));
        return result_;
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<INT_PTR> result_{-2};
    std::thread thread_;
    HWND window_ = nullptr;
};

class AmsDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(root_.InstallDemo(MOLTRA_PROGRAMS_DIR, &error)) << error;
        ASSERT_TRUE(ams_test::InstallLanguageModule(root_));
        ASSERT_TRUE(LocaleMgr_Init(GetModuleHandleW(nullptr)));
        AmsWnd_RegisterMessages();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_NE(cOvmsList::Init(), 0);
        ASSERT_FALSE(cOvmsList::Suites().empty());
        suite_ = cOvmsList::Suites()[0];
    }
    void TearDown() override
    {
        cOvmsList::Fini();
        CoUninitialize();
        LocaleMgr_Fini();
    }

    // The settings the settings dialog opens with.
    static bool StoreSettings(const char16_t* destination, DWORD light)
    {
        return RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kConnMgrDestNet, destination,
                                  true) &&
               RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kBackLightAlways, light,
                                 true);
    }
    // What the settings dialog stored.
    static std::u16string StoredDestination()
    {
        std::u16string written;
        RegUtil::GetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kConnMgrDestNet, written);
        return written;
    }
    static DWORD StoredLight()
    {
        DWORD light = 7;
        RegUtil::GetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kBackLightAlways, &light);
        return light;
    }

    // The suite's groups the user may set, in the dialog's order.
    std::vector<OvmsGroupValue> ConfigurableGroups() const
    {
        std::vector<OvmsGroupValue> out;
        const int count = ovms_pcs_getGroupCountOfSuite(suite_.suiteId);
        for (int g = 0; g < count; ++g) {
            OvmsGroupValue value{};
            if (ovms_pcs_getGroupValue(suite_.suiteId, g, &value) == 0 && (value.allowedModes & 0x0F) != 0)
                out.push_back(value);
        }
        return out;
    }

    // The stored values of every permission of a group.
    std::vector<DWORD> StoredValues(int group) const
    {
        std::vector<DWORD> out;
        if (ovms_pcs_init(suite_.suiteId, OVMS_PCS_SUITE) != 0)
            return out;
        DWORD words[6] = {};
        DWORD values[64] = {};
        if (ovms_pcs_getGroupInfo(group, words, OVMS_PCS_COUNT) == 0 && words[0] <= 64 &&
            ovms_pcs_getPermissionValues(values) == 0) {
            std::vector<int> members(words[0]);
            if (!members.empty() && ovms_pcs_getGroupPermissions(group, members.data()) == 0)
                for (int p : members)
                    out.push_back(values[p]);
        }
        ovms_pcs_fini();
        return out;
    }

    test_support::DeviceRoot root_;
    OVMS_SuiteInfo suite_{};
};

TEST(AmsDialogSizes, StorageAndByteSizesAreWrittenAsTheDialogsShowThem)
{
    const struct {
        uint64_t bytes;
        const char16_t* storage;
        const char16_t* byteSize;
    } cases[] = {
        {0, u"0", u"0 byte"},
        {1, u"1", u"1 byte"},
        {2, u"2", u"2 bytes"},
        {999, u"999", u"999 bytes"},
        // 256 bytes of record and 744 of files.
        {1000, u"1.0K", u"1000 bytes"},
        {1536, u"1.5K", u"1.500 KBytes"},
        {1048576, u"1.0M", u"1.000 MBytes"},
        {2500000000ull, u"2.5G", u"2.328 GBytes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatStorageSize(c.bytes), c.storage) << c.bytes;
        EXPECT_EQ(FormatByteSize(c.bytes), c.byteSize) << c.bytes;
    }
}

// Five networks, the fourth not a well-known one, then one without a
// description that ends the list.
HRESULT WINAPI FiveDestinations(int index, CONNMGR_DESTINATION_INFO* info)
{
    static const GUID kOwn = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    const struct {
        const GUID* guid;
        const char16_t* description;
    } rows[] = {{&IID_DestNetInternet, u"The Internet"},
                {&IID_DestNetCorp, u"Work"},
                {&IID_DestNetWAP, u"WAP"},
                {&kOwn, u"Operator"},
                {&IID_DestNetSecureWAP, u""},
                {&IID_DestNetSecureWAP, u"After"}};
    if (index < 0 || index >= 6)
        return E_FAIL;
    *info = CONNMGR_DESTINATION_INFO{};
    info->guid = *rows[index].guid;
    std::memcpy(info->szDescription, rows[index].description,
                std::char_traits<char16_t>::length(rows[index].description) * 2);
    return S_OK;
}

TEST(AmsDestinations, TheSettingNamesAWellKnownNetworkByNameAndAnyOtherByItsGuid)
{
    const std::vector<ConnMgrDest> list = ConnMgrDestList_Build(&FiveDestinations);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(ConnMgrDestList_SettingFor(list[2]), u"IID_DestNetWAP");
    EXPECT_EQ(ConnMgrDestList_SettingFor(list[3]), u"{12345678-9ABC-DEF0-0102-030405060708}");
    const struct {
        const char16_t* setting;
        int found;
    } cases[] = {
        {u"IID_DestNetWAP", 2},
        {u"IID_DestNetCorp", 1},
        {u"{12345678-9ABC-DEF0-0102-030405060708}", 3},
        {u"{436ef144-b4fb-4863-a041-8f905a62c572}", 0},  // the Internet's GUID, in small letters
        {u"12345678-9ABC-DEF0-0102-030405060708", 3},
        // A value starting with "IID_" names a network only by its name.
        {u"IID_DestNetSecureWAP", -1},
        {u"iid_{12345678-9ABC-DEF0-0102-030405060708}", -1},
        {u"", -1},
        {u"{not a guid}", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnMgrDestList_Find(list, c.setting), c.found) << std::string(c.setting, c.setting + 1);
}

TEST_F(AmsDialogs, SuiteInformationShowsTheAttributesDomainAndStorageAndScrolls)
{
    const auto rows = cAppInfoDialog::Rows(suite_);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0], std::make_pair(1714u, std::u16string(u"Demo")));
    EXPECT_EQ(rows[1], std::make_pair(1715u, std::u16string(u"Moltra")));
    // The demo suite has no information page.
    EXPECT_EQ(rows[4], std::make_pair(1722u, std::u16string(LocaleMgr_LoadStr(AMS_STR_NOT_GIVEN))));
    EXPECT_EQ(rows[8].first, 1720u);
    EXPECT_FALSE(rows[8].second.empty());
    // The ROM suite's JAR counts from the ROM image.
    EXPECT_GE(SuiteStorageUsed(suite_), 256u + tools::device::DemoSuiteJar().size());
    EXPECT_EQ(rows[9], std::make_pair(1723u, FormatStorageSize(SuiteStorageUsed(suite_))));

    cAppInfoDialog info(nullptr, suite_);
    ModalRun run(info, u"Properties");
    HWND dialog = run.Window();
    ASSERT_NE(dialog, nullptr);
    const std::vector<HWND> values = Children(dialog, u"EDIT");
    ASSERT_EQ(values.size(), rows.size());
    const std::vector<HWND> labels = Children(dialog, u"STATIC");
    ASSERT_EQ(labels.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(TextOf(labels[i]), LocaleMgr_LoadStr(rows[i].first));
        EXPECT_EQ(TextOf(values[i]), rows[i].second);
    }
    // Ten rows are taller than the screen: the range is the content, and no
    // scrolling goes past its end.
    RECT client{};
    GetClientRect(dialog, &client);
    const SCROLLINFO start = Scroll(dialog);
    EXPECT_EQ(start.nMax, 10 * 86 + 12);
    EXPECT_EQ(start.nPage, static_cast<UINT>(client.bottom));
    EXPECT_EQ(start.nPos, 0);
    const int line = std::max(1, static_cast<int>(client.bottom) / 10);
    SendMessageW(dialog, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(Scroll(dialog).nPos, line);
    RECT first{};
    GetWindowRect(labels[0], &first);
    AmsDialogs_ToClient(dialog, &first);
    EXPECT_EQ(first.top, 12 - line) << "the rows move with the scrolling";
    SendMessageW(dialog, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 5000), 0);
    EXPECT_EQ(Scroll(dialog).nPos, start.nMax - static_cast<int>(start.nPage));
    SendMessageW(dialog, WM_VSCROLL, SB_PAGEUP, 0);
    EXPECT_EQ(Scroll(dialog).nPos, 0);
    // A value field taking the focus is scrolled into view.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(0, EN_SETFOCUS), reinterpret_cast<LPARAM>(values.back()));
    RECT last{};
    GetWindowRect(values.back(), &last);
    AmsDialogs_ToClient(dialog, &last);
    EXPECT_LE(last.bottom, client.bottom);
    EXPECT_GE(last.top, 0);
    // The back key's release closes it with 1.
    PostMessageW(dialog, WM_HOTKEY, 0, MAKELPARAM(0x1000, VK_ESCAPE));
    EXPECT_EQ(run.Result(), 1);
}

TEST_F(AmsDialogs, PermissionSpinnersOfferTheGroupsModesAndOnlyChangedGroupsAreWritten)
{
    const int count = ovms_pcs_getGroupCountOfSuite(suite_.suiteId);
    ASSERT_GT(count, 0);
    const std::vector<OvmsGroupValue> configurable = ConfigurableGroups();
    ASSERT_GE(configurable.size(), 2u) << "the demo suite's domain lets the user choose";
    std::vector<std::vector<DWORD>> before;
    for (int g = 0; g < count; ++g)
        before.push_back(StoredValues(g));

    // Spinner contents: every mode of current | allowed, in the table's
    // order, the current one selected. Cancel writes nothing; OK writes
    // only the group whose choice changed, with 0x01 stored as 0x11.
    const struct {
        int answer;
    } runs[] = {{IDCANCEL}, {IDOK}};
    int changed = -1;
    for (const auto& r : runs) {
        cAppPermConfigDlg permissions(nullptr, suite_);
        ModalRun run(permissions, u"Permissions");
        HWND dialog = run.Window();
        ASSERT_NE(dialog, nullptr);
        const std::vector<HWND> spinners = Children(dialog, u"LISTBOX");
        ASSERT_EQ(spinners.size(), configurable.size());
        const std::vector<HWND> upDowns = Children(dialog, UPDOWN_CLASSW);
        ASSERT_EQ(upDowns.size(), spinners.size());
        // The rows, taller than the screen, are laid out beside its scroll bar.
        EXPECT_NE(GetWindowLongW(dialog, GWL_STYLE) & WS_VSCROLL, 0);
        RECT client{};
        GetClientRect(dialog, &client);
        for (HWND upDown : upDowns) {
            RECT r{};
            GetWindowRect(upDown, &r);
            AmsDialogs_ToClient(dialog, &r);
            EXPECT_LE(r.right, client.right) << "an up-down control under the scroll bar";
        }
        for (size_t i = 0; i < spinners.size(); ++i) {
            const OvmsGroupValue& group = configurable[i];
            std::vector<DWORD> offered;
            const int items = static_cast<int>(SendMessageW(spinners[i], LB_GETCOUNT, 0, 0));
            for (int j = 0; j < items; ++j)
                offered.push_back(static_cast<DWORD>(SendMessageW(spinners[i], LB_GETITEMDATA, j, 0)));
            std::vector<DWORD> expected;
            for (DWORD mode : {0x100u, 0x01u, 0x02u, 0x04u, 0x08u, 0x1000u})
                if ((group.currentMode | group.allowedModes) & mode)
                    expected.push_back(mode);
            EXPECT_EQ(offered, expected) << "group " << group.groupIndex;
            const int selected = static_cast<int>(SendMessageW(spinners[i], LB_GETCURSEL, 0, 0));
            ASSERT_GE(selected, 0);
            EXPECT_EQ(offered[static_cast<size_t>(selected)], group.currentMode);
        }
        // The first group whose current mode is not 0x01 and that offers it
        // is turned to 0x01 through its up-down control.
        for (size_t i = 0; i < spinners.size() && changed < 0; ++i) {
            if (configurable[i].currentMode == 0x01)
                continue;
            const int items = static_cast<int>(SendMessageW(spinners[i], LB_GETCOUNT, 0, 0));
            for (int j = 0; j < items; ++j)
                if (SendMessageW(spinners[i], LB_GETITEMDATA, j, 0) == 0x01) {
                    SendMessageW(upDowns[i], UDM_SETPOS32, 0, j);
                    changed = static_cast<int>(i);
                }
        }
        ASSERT_GE(changed, 0) << "no group offers the blanket mode";
        EXPECT_EQ(SendMessageW(spinners[static_cast<size_t>(changed)], LB_GETITEMDATA,
                               SendMessageW(spinners[static_cast<size_t>(changed)], LB_GETCURSEL, 0, 0), 0),
                  0x01);
        platform::user::control::PressDialogButton(dialog, r.answer);
        EXPECT_EQ(run.Result(), r.answer == IDOK ? IDOK : 2);
        const int changedGroup = static_cast<int>(configurable[static_cast<size_t>(changed)].groupIndex);
        for (int g = 0; g < count; ++g) {
            const std::vector<DWORD> now = StoredValues(g);
            if (r.answer == IDOK && g == changedGroup) {
                for (DWORD v : now)
                    EXPECT_EQ(v & 0x3F, 0x11u) << "group " << g;
            } else {
                EXPECT_EQ(now, before[static_cast<size_t>(g)]) << "group " << g;
            }
        }
        if (r.answer == IDCANCEL)
            changed = -1;
    }
}

// The dialog and the VM are two programs over one storage: a group the
// user changed is what the suite's next run in Moltra_VM starts from. The
// run stores the states it read when it ends, with the decisions of every
// group not in blanket mode forgotten; so a run that read the change keeps
// it, and one that read anything else would undo it.
// The dialog in this process, the VM program in a process of its own.
class AmsDialogsCrossProcess : public AmsDialogs {
protected:
    void TearDown() override
    {
        if (manager_ != nullptr) {
            // A manager left with a dialog open does not close: it is ended.
            if (HasFailure())
                TerminateProcess(manager_, 1);
            else if (HWND window = FindWindowW(u"Moltra_AMS", nullptr))
                PostMessageW(window, WM_CLOSE, 0, 0);
            if (WaitForSingleObject(manager_, static_cast<DWORD>(test_support::kWaitBound.count())) !=
                WAIT_OBJECT_0)
                TerminateProcess(manager_, 1);
            CloseHandle(manager_);
        }
        // A VM the manager started ends with it once idle; one that a failed
        // test left with its MIDlet is stopped first.
        for (int request = 0; request < 2; ++request) {
            HWND vm = FindWindowW(u"Moltra_VM", nullptr);
            if (vm == nullptr)
                break;
            PostMessageW(vm, VM_CMD_KILL_VM_PROCESS, 0, 0);
            test_support::WaitUntil([] {
                HWND now = FindWindowW(u"Moltra_VM", nullptr);
                return now == nullptr || SendMessageW(now, VM_CMD_GET_STATE, 0, 0) == VM_VMSTATE_NONE;
            });
        }
        EXPECT_TRUE(test_support::WaitUntil([] { return FindWindowW(u"Moltra_VM", nullptr) == nullptr; }));
        AmsDialogs::TearDown();
    }

    // The manager program, once its list has the keys.
    bool StartManager()
    {
        std::u16string line;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(u"\\Program Files\\Moltra\\Moltra_AMS.exe", line.data(), nullptr, nullptr, FALSE, 0,
                            nullptr, nullptr, nullptr, &pi))
            return false;
        CloseHandle(pi.hThread);
        manager_ = pi.hProcess;
        return test_support::WaitUntil([] {
            HWND focus = control::FocusWindow();
            return focus != nullptr && ClassOf(focus) == u"SysListView32";
        });
    }

    // A list command's dialog, opened as the user opens it: the Menu soft
    // key, whose menu the device answers with the command; the dialog once
    // one of its controls has the focus.
    static HWND OpenFromMenu(UINT command, const char16_t* title)
    {
        control::ScriptPopupMenuChoice(command);
        if (!test_support::WaitUntil([] { return platform::shell::control::PressSoftKey(1); }))
            return nullptr;
        HWND dialog = test_support::WaitForVisibleWindow(title);
        const bool focused = dialog != nullptr && test_support::WaitUntil([&] {
                                 HWND focus = control::FocusWindow();
                                 return focus != nullptr && IsChild(dialog, focus);
                             });
        return focused ? dialog : nullptr;
    }

    // OK, with the dialog's left soft key.
    static bool Confirm(HWND dialog)
    {
        return platform::shell::control::PressSoftKey(0) &&
               test_support::WaitUntil([&] { return !IsWindow(dialog); });
    }

    HANDLE manager_ = nullptr;
};

TEST_F(AmsDialogsCrossProcess, AGroupChangedInTheDialogIsWhatTheSuitesNextRunReads)
{
    const std::vector<OvmsGroupValue> configurable = ConfigurableGroups();
    // The group the dialog turns to blanket, and another group not in
    // blanket mode whose decisions the run must forget.
    int changed = -1;
    int session = -1;
    for (size_t i = 0; i < configurable.size(); ++i) {
        if (changed < 0 && configurable[i].currentMode != 0x01 && (configurable[i].allowedModes & 0x01) != 0)
            changed = static_cast<int>(i);
        else if (session < 0 && (configurable[i].currentMode & 0x01) == 0)
            session = static_cast<int>(i);
    }
    ASSERT_GE(changed, 0);
    ASSERT_GE(session, 0);
    const int changedGroup = static_cast<int>(configurable[static_cast<size_t>(changed)].groupIndex);
    const int sessionGroup = static_cast<int>(configurable[static_cast<size_t>(session)].groupIndex);
    {
        ASSERT_EQ(ovms_pcs_init(suite_.suiteId, OVMS_PCS_SUITE), 0);
        DWORD words[6] = {};
        DWORD values[64] = {};
        ASSERT_EQ(ovms_pcs_getGroupInfo(sessionGroup, words, OVMS_PCS_COUNT), 0);
        std::vector<int> members(words[0]);
        ASSERT_EQ(ovms_pcs_getGroupPermissions(sessionGroup, members.data()), 0);
        ASSERT_EQ(ovms_pcs_getPermissionValues(values), 0);
        for (int p : members)
            values[p] |= 0x10;
        ASSERT_EQ(ovms_pcs_setPermissionValues(values), 0);
        ovms_pcs_fini();
    }
    const std::vector<DWORD> sessionBefore = StoredValues(sessionGroup);
    for (DWORD v : sessionBefore)
        ASSERT_EQ(v & 0x10, 0x10u);

    {
        cAppPermConfigDlg permissions(nullptr, suite_);
        ModalRun run(permissions, u"Permissions");
        ASSERT_NE(run.Window(), nullptr);
        const HWND spinner = Children(run.Window(), u"LISTBOX")[static_cast<size_t>(changed)];
        const HWND upDown = Children(run.Window(), UPDOWN_CLASSW)[static_cast<size_t>(changed)];
        const int items = static_cast<int>(SendMessageW(spinner, LB_GETCOUNT, 0, 0));
        for (int j = 0; j < items; ++j)
            if (SendMessageW(spinner, LB_GETITEMDATA, j, 0) == 0x01)
                SendMessageW(upDown, UDM_SETPOS32, 0, j);
        platform::user::control::PressDialogButton(run.Window(), IDOK);
        ASSERT_EQ(run.Result(), IDOK);
    }
    for (DWORD v : StoredValues(changedGroup))
        ASSERT_EQ(v & 0x3F, 0x11u);

    // The suite's next run, in the VM program, from start to end.
    const std::string id = std::to_string(suite_.suiteId);
    std::u16string line = u"-R " + std::u16string(id.begin(), id.end()) + u"_0";
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(u"\\Program Files\\Moltra\\Moltra_VM.exe", line.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, nullptr, &pi));
    CloseHandle(pi.hThread);
    EXPECT_TRUE(test_support::WaitUntil([&] { return VmState() == VM_VMSTATE_RUN; }));
    PostMessageW(FindWindowW(u"Moltra_VM", nullptr), VM_CMD_STOP_MIDLET, 12, 12);
    // A VM started with -R ends its program as soon as the MIDlet has ended:
    // it may be gone before its state could be read as "none".
    auto ended = [&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; };
    EXPECT_TRUE(test_support::WaitUntil([&] { return ended() || VmState() == VM_VMSTATE_NONE; }));
    if (HWND vm = FindWindowW(u"Moltra_VM", nullptr); vm != nullptr && !ended())
        PostMessageW(vm, VM_CMD_KILL_VM_PROCESS, 0, 0);
    if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(test_support::kWaitBound.count())) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);

    for (DWORD v : StoredValues(changedGroup))
        EXPECT_EQ(v & 0x3F, 0x11u) << "the run started from the dialog's choice";
    const std::vector<DWORD> forgotten = StoredValues(sessionGroup);
    ASSERT_EQ(forgotten.size(), sessionBefore.size());
    for (size_t i = 0; i < forgotten.size(); ++i)
        EXPECT_EQ(forgotten[i], sessionBefore[i] & ~0x30u)
            << "the run stored what it read, its decisions forgotten";
}

// The user reaches every group with the keys: the focus starts on the
// first spinner, Down moves it on and brings each group, its name with its
// spinner, into view; Right turns the last one and OK stores the choice,
// which the next opening shows, where Up from the first group goes round
// to the last.
TEST_F(AmsDialogs, KeysReachEveryPermissionGroupAndOkStoresWhatWasTurned)
{
    const size_t groups = ConfigurableGroups().size();
    ASSERT_GE(groups, 2u);
    LRESULT chosen = -1;
    {
        cAppPermConfigDlg permissions(nullptr, suite_);
        ModalRun run(permissions, u"Permissions");
        HWND dialog = run.Window();
        ASSERT_NE(dialog, nullptr);
        const std::vector<HWND> spinners = Children(dialog, u"LISTBOX");
        const std::vector<HWND> labels = Children(dialog, u"STATIC");
        ASSERT_EQ(spinners.size(), groups);
        ASSERT_EQ(labels.size(), groups);
        ASSERT_TRUE(FocusComesTo(spinners[0]));
        EXPECT_FALSE(InView(dialog, spinners.back())) << "the last group starts below the screen";
        for (size_t i = 1; i < groups; ++i) {
            Press(VK_DOWN);
            ASSERT_TRUE(FocusComesTo(spinners[i])) << "group " << i;
            ASSERT_TRUE(ComesIntoView(dialog, labels[i])) << "group " << i;
            ASSERT_TRUE(ComesIntoView(dialog, spinners[i])) << "group " << i;
        }
        const int to = Turn(spinners.back());
        ASSERT_GE(to, 0);
        chosen = SendMessageW(spinners.back(), LB_GETITEMDATA, static_cast<WPARAM>(to), 0);
        control::PressDialogButton(dialog, IDOK);
        ASSERT_EQ(run.Result(), IDOK);
    }
    cAppPermConfigDlg permissions(nullptr, suite_);
    ModalRun run(permissions, u"Permissions");
    ASSERT_NE(run.Window(), nullptr);
    const std::vector<HWND> spinners = Children(run.Window(), u"LISTBOX");
    ASSERT_TRUE(FocusComesTo(spinners[0]));
    Press(VK_UP);
    ASSERT_TRUE(FocusComesTo(spinners.back()));
    EXPECT_TRUE(ComesIntoView(run.Window(), spinners.back()));
    EXPECT_EQ(SendMessageW(spinners.back(), LB_GETITEMDATA, static_cast<WPARAM>(Selected(spinners.back())), 0),
              chosen);
    Press(VK_ESCAPE);
    EXPECT_EQ(run.Result(), 2);
}

// The settings with the keys: the focus starts on the check box, which the
// space bar checks; Down brings the network spinner into view and Right
// turns it, also when both are pressed at once; OK writes both, the back key
// writes nothing.
TEST_F(AmsDialogs, SettingsAreChangedWithKeysAndTheBackKeyWritesNothing)
{
    const struct {
        UINT closeKey;  // 0: the OK button
        INT_PTR result;
        const char16_t* written;
        DWORD light;
        bool together = false;  // Down and Right pressed at once, both at the check box
    } runs[] = {{0, 1, u"IID_DestNetCorp", 1},
                {VK_ESCAPE, 2, u"IID_DestNetInternet", 0},
                {0, 1, u"IID_DestNetCorp", 1, true}};
    for (const auto& r : runs) {
        ASSERT_TRUE(StoreSettings(u"IID_DestNetInternet", 0));
        cJavaSettingsDialog settings(nullptr);
        ModalRun run(settings, u"Settings");
        HWND dialog = run.Window();
        ASSERT_NE(dialog, nullptr);
        HWND box = GetDlgItem(dialog, AMS_ITEM_LIGHT_ALWAYS);
        HWND spinner = GetDlgItem(dialog, AMS_ITEM_DESTINATION);
        ASSERT_TRUE(FocusComesTo(box));
        Press(VK_SPACE);
        EXPECT_TRUE(
            test_support::WaitUntil([&] { return IsDlgButtonChecked(dialog, AMS_ITEM_LIGHT_ALWAYS) != 0; }));
        EXPECT_FALSE(InView(dialog, spinner)) << "the spinner starts below the screen";
        if (r.together) {
            // A key goes where the focus is when it is read: the device's
            // input handed both to the check box, and Right follows the
            // focus that Down moved.
            for (UINT vk : {VK_DOWN, VK_RIGHT}) {
                PostMessageW(box, WM_KEYDOWN, vk, 1);
                PostMessageW(box, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
            }
        } else {
            Press(VK_DOWN);
        }
        ASSERT_TRUE(FocusComesTo(spinner));
        EXPECT_TRUE(ComesIntoView(dialog, spinner));
        EXPECT_TRUE(ComesIntoView(dialog, GetDlgItem(dialog, AMS_ITEM_NETWORK_LABEL)));
        if (!r.together) {
            EXPECT_EQ(Turn(spinner), 1);
        }
        if (r.closeKey != 0)
            Press(r.closeKey);
        else
            control::PressDialogButton(dialog, IDOK);
        EXPECT_EQ(run.Result(), r.result);
        EXPECT_EQ(StoredDestination(), r.written);
        EXPECT_EQ(StoredLight(), r.light);
    }
}

// In landscape the settings run below the screen from their check box on:
// the dialog opens with the check box, which has the focus, in view.
TEST_F(AmsDialogs, InLandscapeTheSettingsOpenWithTheirFocusInView)
{
    ASSERT_TRUE(control::Rotate(90));
    cJavaSettingsDialog settings(nullptr);
    ModalRun run(settings, u"Settings");
    HWND dialog = run.Window();
    ASSERT_NE(dialog, nullptr);
    HWND box = GetDlgItem(dialog, AMS_ITEM_LIGHT_ALWAYS);
    ASSERT_TRUE(FocusComesTo(box));
    EXPECT_TRUE(ComesIntoView(dialog, box));
    Press(VK_ESCAPE);
    EXPECT_EQ(run.Result(), 2);
}

// The running manager's dialogs, reached from its Menu and changed with the
// keys alone: Down to the last permission group brings it into view, Right
// and OK store its new choice, and the next opening shows it; the same for
// the network of the settings.
TEST_F(AmsDialogsCrossProcess, TheManagersDialogsAreChangedWithTheKeysAlone)
{
    const size_t groups = ConfigurableGroups().size();
    ASSERT_GE(groups, 2u);
    ASSERT_TRUE(StartManager());
    LRESULT chosen = -1;
    for (int opening = 0; opening < 2; ++opening) {
        HWND dialog = OpenFromMenu(AMS_CMD_PERMISSIONS, u"Permissions");
        ASSERT_NE(dialog, nullptr);
        const std::vector<HWND> spinners = Children(dialog, u"LISTBOX");
        ASSERT_EQ(spinners.size(), groups);
        ASSERT_TRUE(FocusComesTo(spinners[0]));
        for (size_t i = 1; i < groups; ++i) {
            Press(VK_DOWN);
            ASSERT_TRUE(FocusComesTo(spinners[i])) << "group " << i;
        }
        HWND last = spinners.back();
        EXPECT_TRUE(ComesIntoView(dialog, last));
        if (opening == 0) {
            const int to = Turn(last);
            ASSERT_GE(to, 0);
            chosen = SendMessageW(last, LB_GETITEMDATA, static_cast<WPARAM>(to), 0);
        } else {
            EXPECT_EQ(SendMessageW(last, LB_GETITEMDATA, static_cast<WPARAM>(Selected(last)), 0), chosen);
        }
        ASSERT_TRUE(Confirm(dialog));
    }

    const std::vector<ConnMgrDest> networks = ConnMgrDestList_Build();
    int turned = -1;
    for (int opening = 0; opening < 2; ++opening) {
        HWND dialog = OpenFromMenu(AMS_CMD_SETTINGS, u"Settings");
        ASSERT_NE(dialog, nullptr);
        HWND spinner = GetDlgItem(dialog, AMS_ITEM_DESTINATION);
        Press(VK_DOWN);
        ASSERT_TRUE(FocusComesTo(spinner));
        EXPECT_TRUE(ComesIntoView(dialog, spinner));
        if (opening == 0)
            turned = Turn(spinner);
        else
            EXPECT_EQ(Selected(spinner), turned);
        ASSERT_GE(turned, 0);
        ASSERT_TRUE(Confirm(dialog));
        ASSERT_LT(static_cast<size_t>(turned), networks.size());
        EXPECT_EQ(StoredDestination(), ConnMgrDestList_SettingFor(networks[static_cast<size_t>(turned)]));
    }
}

// A dialog or box of the Menu, once closed, is no box that keeps the list
// from coming back: a MIDlet run from the list afterwards and stopped (as
// the device tool stops it) gives the screen back to the list, which takes
// the keys.
TEST_F(AmsDialogsCrossProcess, AfterADialogClosedWithBackAStoppedRunGivesTheScreenBackToTheList)
{
    // A suite that may be deleted, the list's second row.
    ASSERT_TRUE(ams_test::InstallSuite("Alpha", ""));
    ASSERT_TRUE(StartManager());
    HWND ams = FindWindowW(u"Moltra_AMS", nullptr);
    const struct {
        UINT command;
        const char16_t* title;  // null: the delete question, answered No
    } closed[] = {
        {AMS_CMD_SETTINGS, u"Settings"},
        {AMS_CMD_RUNTIME_INFO, u"Java information"},
        {AMS_CMD_PROPERTIES, u"Properties"},
        {AMS_CMD_DELETE, nullptr},
    };
    int position = -1;
    // The suite list's selected row becomes the one given.
    const auto SelectionComesTo = [&](LRESULT row) {
        return test_support::WaitUntil([&] {
            HWND list = VisibleList(&position);
            return list != nullptr &&
                   SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == row;
        });
    };
    for (const auto& c : closed) {
        SCOPED_TRACE(testing::Message() << "command " << c.command);
        if (c.title != nullptr) {
            HWND dialog = OpenFromMenu(c.command, c.title);
            ASSERT_NE(dialog, nullptr);
            Press(VK_ESCAPE);
            ASSERT_TRUE(test_support::WaitUntil([&] { return !IsWindow(dialog); }));
        } else {
            Press(VK_DOWN);
            ASSERT_TRUE(SelectionComesTo(1));
            control::ScriptPopupMenuChoice(c.command);
            ASSERT_TRUE(test_support::WaitUntil([] { return platform::shell::control::PressSoftKey(1); }));
            HWND box = nullptr;
            ASSERT_TRUE(test_support::WaitUntil([&] {
                box = FindWindowW(u"Dialog", LocaleMgr_LoadStr(AMS_STR_DELETE_CAPTION));
                return box != nullptr && IsWindowVisible(box);
            }));
            ASSERT_TRUE(test_support::WaitUntil([&] { return platform::shell::control::PressSoftKey(1, box); }));
            ASSERT_TRUE(test_support::WaitUntil([&] { return !IsWindow(box); }));
            ASSERT_TRUE(FocusComesTo(VisibleList(&position)));
            Press(VK_UP);
            ASSERT_TRUE(SelectionComesTo(0));
        }
        // Enter on the suite shows its MIDlets, Enter on the first runs it.
        ASSERT_TRUE(test_support::WaitUntil([&] { return control::FocusWindow() == VisibleList(&position); }));
        Press(VK_RETURN);
        ASSERT_TRUE(test_support::WaitUntil(
            [&] { return control::FocusWindow() == VisibleList(&position) && position == 1; }));
        Press(VK_RETURN);
        ASSERT_TRUE(test_support::WaitUntil([] { return VmState() == VM_VMSTATE_RUN; }));
        PostMessageW(FindWindowW(u"Moltra_VM", nullptr), VM_CMD_STOP_MIDLET, 0, 0);
        EXPECT_TRUE(test_support::WaitUntil([&] {
            HWND list = VisibleList(&position);
            return VmState() == VM_VMSTATE_NONE && IsWindowVisible(ams) && list != nullptr &&
                   control::FocusWindow() == list;
        })) << "manager "
            << (IsWindowVisible(ams) ? "shown" : "hidden");
        // Back to the suites, with the MIDlet list's right soft key.
        ASSERT_TRUE(test_support::WaitUntil([] { return platform::shell::control::PressSoftKey(1); }));
        ASSERT_TRUE(test_support::WaitUntil(
            [&] { return control::FocusWindow() == VisibleList(&position) && position == 0; }));
    }
    cOvmsList::Reload();
    EXPECT_EQ(cOvmsList::Suites().size(), 2u) << "No kept the suite";
}

// The pen at a screen point (a stroke: down, the moves, up), as the device
// tool puts it on the screen.
bool Pen(const std::vector<POINT>& stroke)
{
    for (size_t i = 0; i < stroke.size(); ++i) {
        const auto action = i == 0                   ? control::PenAction::Down
                            : i + 1 == stroke.size() ? control::PenAction::Up
                                                     : control::PenAction::Move;
        if (!control::InjectPen(action, stroke[i].x, stroke[i].y))
            return false;
    }
    return true;
}

bool Tap(POINT at)
{
    return Pen({at, at});
}

POINT Middle(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The running manager's settings with the pen alone: the network, below
// the screen, is brought up by dragging the dialog's scroll bar, a tap on
// its spin box focuses it and a tap on the spin box's right arrow turns it;
// a tap on OK stores the new network.
TEST_F(AmsDialogsCrossProcess, TheSettingsNetworkIsReachedAndChangedWithThePenAlone)
{
    const std::vector<ConnMgrDest> networks = ConnMgrDestList_Build();
    ASSERT_GE(networks.size(), 2u);
    ASSERT_TRUE(StoreSettings(u"IID_DestNetInternet", 0));
    ASSERT_TRUE(StartManager());
    HWND dialog = OpenFromMenu(AMS_CMD_SETTINGS, u"Settings");
    ASSERT_NE(dialog, nullptr);
    HWND spinner = GetDlgItem(dialog, AMS_ITEM_DESTINATION);
    // Laid out, its rows taller than the screen: the bar shows.
    ASSERT_TRUE(test_support::WaitUntil([&] { return (GetWindowLongW(dialog, GWL_STYLE) & WS_VSCROLL) != 0; }))
        << "the dialog shows no scroll bar";
    EXPECT_FALSE(InView(dialog, spinner)) << "the network starts below the screen";
    const std::vector<HWND> arrows = Children(dialog, UPDOWN_CLASSW);
    ASSERT_EQ(arrows.size(), 1u);

    // The thumb, just below the bar's up arrow, dragged past the bottom.
    RECT r{};
    GetWindowRect(dialog, &r);
    const int bar = r.right - GetSystemMetrics(SM_CXVSCROLL) / 2;
    std::vector<POINT> drag;
    for (int y = r.top + GetSystemMetrics(SM_CXVSCROLL) + 3; y < r.bottom + 20; y += 8)
        drag.push_back(POINT{bar, y});
    ASSERT_TRUE(Pen(drag));
    ASSERT_TRUE(ComesIntoView(dialog, spinner));
    ASSERT_TRUE(ComesIntoView(dialog, arrows[0]));

    ASSERT_TRUE(Tap(Middle(spinner)));
    ASSERT_TRUE(FocusComesTo(spinner));
    EXPECT_EQ(Selected(spinner), 0);
    RECT arrow{};
    GetWindowRect(arrows[0], &arrow);
    ASSERT_TRUE(Tap(POINT{arrow.right - 5, (arrow.top + arrow.bottom) / 2}));
    ASSERT_TRUE(test_support::WaitUntil([&] { return Selected(spinner) == 1; }));

    // OK, the left soft key of the dialog's bar at the bottom of the screen.
    ASSERT_TRUE(Tap(
        POINT{GetSystemMetrics(SM_CXSCREEN) / 4, GetSystemMetrics(SM_CYSCREEN) - GetSystemMetrics(SM_CYMENU) / 2}));
    ASSERT_TRUE(test_support::WaitUntil([&] { return !IsWindow(dialog); }));
    EXPECT_EQ(StoredDestination(), ConnMgrDestList_SettingFor(networks[1]));
}

TEST_F(AmsDialogs, RuntimeInformationFillsTheTemplateFormatsAndShowsNaWithoutAVersionFile)
{
    const std::filesystem::path version = root_.DeviceFile("\\Program Files\\Moltra\\version.txt");
    std::filesystem::remove(version);
    for (const char* content :
         {static_cast<const char*>(nullptr), "4711 beta\r\n", "4711 averyveryverylongbuildword"}) {
        if (content != nullptr)
            std::ofstream(version, std::ios::binary) << content;
        cJavaInfoDialog info(nullptr);
        ModalRun run(info, u"Java information");
        HWND dialog = run.Window();
        ASSERT_NE(dialog, nullptr);
        const std::u16string shown = TextOf(GetDlgItem(dialog, AMS_ITEM_VERSION));
        if (content == nullptr) {
            EXPECT_EQ(shown, u"Version: N/A");
            EXPECT_EQ(TextOf(GetDlgItem(dialog, AMS_ITEM_PRODUCT)), LocaleMgr_LoadStr(AMS_STR_PRODUCT));
            // The device's figures: its memory, of which this program holds
            // some; its storage, of which its files hold some.
            MEMORYSTATUS memory{};
            GlobalMemoryStatus(&memory);
            const uint64_t total = static_cast<uint64_t>(platform::device::ProfileInt("memory.total_phys", 0));
            ASSERT_EQ(memory.dwTotalPhys, total);
            EXPECT_LE(memory.dwAvailPhys, total);
            EXPECT_EQ(TextOf(GetDlgItem(dialog, AMS_ITEM_FREE_MEMORY)),
                      u"Free memory: " + FormatByteSize(memory.dwAvailPhys));
            EXPECT_EQ(TextOf(GetDlgItem(dialog, AMS_ITEM_USED_MEMORY)),
                      u"Used memory: " + FormatByteSize(total - memory.dwAvailPhys));
            uint64_t held = 0;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.HostPath("fs")))
                if (entry.is_regular_file())
                    held += entry.file_size();
            const uint64_t size = static_cast<uint64_t>(platform::device::ProfileInt("disk.total", 0));
            EXPECT_EQ(TextOf(GetDlgItem(dialog, AMS_ITEM_USED_STORAGE)), u"Used storage: " + FormatByteSize(held));
            EXPECT_EQ(TextOf(GetDlgItem(dialog, AMS_ITEM_FREE_STORAGE)),
                      u"Free storage: " + FormatByteSize(size - held));
        } else if (std::strlen(content) < 16) {
            EXPECT_EQ(shown, u"Version: v3.3.6,4711 beta");
        } else {
            // Cut at 29 characters.
            EXPECT_EQ(shown, u"Version: v3.3.6,4711 averyveryverylong");
        }
        platform::user::control::PressDialogButton(dialog, IDOK);
        EXPECT_EQ(run.Result(), IDOK);
    }
}

TEST_F(AmsDialogs, SettingsSelectTheStoredNetworkAndWriteOnlyOnOk)
{
    const std::u16string corpGuid = u"{A1182988-0D73-439E-87AD-2A5B369F808B}";
    const struct {
        const char16_t* stored;
        const char16_t* shown;  // the destination selected when the dialog opens
        int moveTo;             // the spinner position chosen, -1 for none
        int answer;
        const char16_t* written;
        DWORD light;
    } cases[] = {
        {u"IID_DestNetWAP", u"WAP Network", -1, IDOK, u"IID_DestNetWAP", 1},
        {corpGuid.c_str(), u"Work", 3, IDOK, u"IID_DestNetSecureWAP", 1},
        {u"", u"The Internet", 2, IDCANCEL, u"", 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(StoreSettings(c.stored, 0));
        cJavaSettingsDialog settings(nullptr);
        ModalRun run(settings, u"Settings");
        HWND dialog = run.Window();
        ASSERT_NE(dialog, nullptr);
        HWND spinner = GetDlgItem(dialog, AMS_ITEM_DESTINATION);
        ASSERT_EQ(SendMessageW(spinner, LB_GETCOUNT, 0, 0), 4);
        EXPECT_EQ(ListText(spinner, static_cast<int>(SendMessageW(spinner, LB_GETCURSEL, 0, 0))), c.shown);
        EXPECT_EQ(IsDlgButtonChecked(dialog, AMS_ITEM_LIGHT_ALWAYS), static_cast<UINT>(BST_UNCHECKED));
        if (c.moveTo >= 0) {
            const std::vector<HWND> upDowns = Children(dialog, UPDOWN_CLASSW);
            ASSERT_EQ(upDowns.size(), 1u);
            SendMessageW(upDowns[0], UDM_SETPOS32, 0, c.moveTo);
        }
        CheckDlgButton(dialog, AMS_ITEM_LIGHT_ALWAYS, BST_CHECKED);
        platform::user::control::PressDialogButton(dialog, c.answer);
        EXPECT_EQ(run.Result(), c.answer == IDOK ? 1 : 2);
        EXPECT_EQ(StoredDestination(), c.written);
        EXPECT_EQ(StoredLight(), c.light);
    }
}

}  // namespace
