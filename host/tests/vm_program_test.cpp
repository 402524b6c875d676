// Moltra_VM as a real program on a device: one process per device.
#include "host/vm_window.h"

#include "core/device_root.h"
#include "device_root.h"
#include "host_test_util.h"
#include "user/control.h"
#include "utils/reg_util.h"
#include "wait_until.h"

#include <windows.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using host_test::ManagerMessages;

// Pumps until the manager window has received msg from the VM process, or
// the process has ended without sending it.
bool WaitForManagerMessage(HANDLE process, UINT msg)
{
    const DWORD bound = static_cast<DWORD>(test_support::kWaitBound.count());
    const DWORD start = GetTickCount();
    for (;;) {
        for (const host_test::Msg& seen : ManagerMessages())
            if (seen.msg == msg)
                return true;
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= bound)
            return false;
        DWORD r = MsgWaitForMultipleObjects(1, &process, FALSE, bound - elapsed, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) {
            // Ended: what it sent before is still queued.
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&m);
            for (const host_test::Msg& seen : ManagerMessages())
                if (seen.msg == msg)
                    return true;
            return false;
        }
        if (r != WAIT_OBJECT_0 + 1)
            return false;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    }
}

HANDLE Start(const char16_t* commandLine, DWORD* pid = nullptr)
{
    std::u16string line = commandLine;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(u"\\Program Files\\Moltra\\Moltra_VM.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, nullptr, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    if (pid != nullptr)
        *pid = pi.dwProcessId;
    return pi.hProcess;
}

DWORD Finish(HANDLE process)
{
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(process, static_cast<DWORD>(test_support::kWaitBound.count())) == WAIT_OBJECT_0)
        GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

// The program and its language module on the device, and its settings key.
void InstallVmProgram(const test_support::DeviceRoot& root)
{
    std::ofstream(root.HostPath("programs.conf"), std::ios::app)
        << "\\Program Files\\Moltra\\Moltra_VM.exe=" << MOLTRA_VM_PROGRAM << '\n';
    std::filesystem::path mui = root.DeviceFile("\\Program Files\\Moltra\\Moltra_VM.exe.0409.mui");
    std::filesystem::create_directories(mui.parent_path());
    std::filesystem::copy_file(MOLTRA_VM_LANGUAGE_MODULE, mui);
    RegObj settings;
    ASSERT_EQ(settings.CreateKeyRecursively(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY), ERROR_SUCCESS);
}

TEST(VmProgramCrossProcess, SecondStartHandsOverAndEnds)
{
    test_support::DeviceRoot root;
    InstallVmProgram(root);
    ManagerMessages().clear();
    HWND manager = host_test::CreateManagerWindow();
    ASSERT_NE(manager, nullptr);

    HANDLE first = Start(u"");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(WaitForManagerMessage(first, VM_NOTIFY_CREATE_VM_PROCESS));
    HWND vm = reinterpret_cast<HWND>(ManagerMessages().front().wParam);
    EXPECT_EQ(FindWindowW(u"Moltra_VM", nullptr), vm);
    EXPECT_FALSE(IsWindowVisible(vm));
    EXPECT_FALSE(IsWindowEnabled(vm));

    for (const char16_t* line : {u"", u"-R 3_1"}) {
        HANDLE second = Start(line);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(Finish(second), 0u);
    }
    // Only the first process announced a window, and the manager is not
    // told of a run it did not start.
    EXPECT_EQ(ManagerMessages().size(), 1u);
    // The handed-over run names a suite the device does not hold: it cannot
    // start, the program says so in its box, and a program started from a
    // command line then ends.
    DWORD firstPid = 0;
    GetWindowThreadProcessId(vm, &firstPid);
    HWND box = nullptr;
    EXPECT_TRUE(test_support::WaitUntil([&] {
        for (const auto& node : platform::user::control::WindowTree())
            if (node.pid == firstPid && node.className == u"Dialog")
                box = node.hwnd;
        return box != nullptr;
    }));
    PostMessageW(box, WM_CLOSE_MSGBOX, 0, 0);
    EXPECT_EQ(Finish(first), 0u);
    EXPECT_FALSE(RegUtil::SettingValueExists(SettingName::kVmCommandLine));
    DestroyWindow(manager);
}

// A device that does not fully trust the program makes it warn once, in
// its own box owned by what was in front at its start, before it makes its
// window; the start goes on once the box is answered. Full trust shows none.
TEST(VmProgramCrossProcess, LoweredTrustWarnsAndTheStartGoesOn)
{
    test_support::DeviceRoot root;
    InstallVmProgram(root);
    HWND manager = host_test::CreateManagerWindow();
    ASSERT_NE(manager, nullptr);
    const struct {
        const char* trust;  // the profile's value; null: none set
        bool warns;
    } cases[] = {{nullptr, false}, {"2", false}, {"1", true}, {"0", true}};
    for (const auto& c : cases) {
        const std::string shown = c.trust != nullptr ? c.trust : "(default)";
        if (c.trust != nullptr)
            platform::device::ProfileSet("caller.trust", c.trust);
        SetForegroundWindow(manager);
        ManagerMessages().clear();
        DWORD pid = 0;
        HANDLE vm = Start(u"", &pid);
        ASSERT_NE(vm, nullptr) << shown;
        if (c.warns) {
            // Up once its text view shows the text.
            platform::user::control::Node box;
            std::u16string text;
            ASSERT_TRUE(test_support::PumpMessagesUntil([&] {
                for (const auto& node : platform::user::control::WindowTree())
                    if (node.pid == pid && node.className == u"Dialog")
                        for (const auto& child : node.children)
                            if (child.className == u"DOIView")
                                box = node, text = child.title;
                return !text.empty();
            })) << shown;
            EXPECT_EQ(text, u"Moltra is not signed as trusted on this device. Some Java features may not work.")
                << shown;
            EXPECT_EQ(box.title, u"Java") << shown;
            EXPECT_EQ(GetWindow(box.hwnd, GW_OWNER), manager) << shown;
            EXPECT_EQ(FindWindowW(u"Moltra_VM", nullptr), nullptr) << "the window waits for the answer";
            EXPECT_TRUE(platform::user::control::AnswerMessageBox(box.hwnd, IDOK)) << shown;
        }
        ASSERT_TRUE(WaitForManagerMessage(vm, VM_NOTIFY_CREATE_VM_PROCESS)) << shown;
        HWND window = nullptr;
        for (const host_test::Msg& m : ManagerMessages()) {
            if (m.msg == VM_NOTIFY_CREATE_VM_PROCESS)
                window = reinterpret_cast<HWND>(m.wParam);
            // The box's notices are the program's own messages: a window of
            // another program is not sent them.
            EXPECT_NE(m.msg, static_cast<UINT>(WM_SET_MODAL_DIALOG)) << shown;
        }
        bool boxLeft = false;
        for (const auto& node : platform::user::control::WindowTree())
            boxLeft |= node.pid == pid && node.className == u"Dialog";
        EXPECT_FALSE(boxLeft) << shown;
        PostMessageW(window, VM_CMD_KILL_VM_PROCESS, 0, 0);
        EXPECT_EQ(Finish(vm), 0u) << shown;
        // What the ended program posted the manager is not the next one's.
        test_support::PumpMessagesUntil([] { return true; });
        std::ifstream trace(root.DeviceFile("\\Program Files\\Moltra\\Moltra_VM.trace.txt"), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
        text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
        EXPECT_EQ(text.find("CeGetCallerTrust"), std::string::npos) << text;
    }
    DestroyWindow(manager);
}

}  // namespace
