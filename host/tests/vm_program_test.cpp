// Moltra_VM as a real program on a device: one process per device.
#include "host/vm_window.h"

#include "device_root.h"
#include "host_test_util.h"
#include "utils/reg_util.h"

#include <windows.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using host_test::ManagerMessages;

// Pumps until the manager window has received msg; bounded by a timer.
bool WaitForManagerMessage(HWND manager, UINT msg)
{
    SetTimer(manager, 1, 20000, nullptr);
    MSG m;
    for (;;) {
        for (const host_test::Msg& seen : ManagerMessages())
            if (seen.msg == msg) return KillTimer(manager, 1), true;
        if (GetMessageW(&m, nullptr, 0, 0) <= 0) return false;
        if (m.message == WM_TIMER && m.hwnd == manager) return false;
        DispatchMessageW(&m);
    }
}

HANDLE Start(const char16_t* commandLine)
{
    std::u16string line = commandLine;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(u"\\Program Files\\Moltra\\Moltra_VM.exe", line.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, nullptr, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

DWORD Finish(HANDLE process)
{
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(process, 20000) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

TEST(VmProgramCrossProcess, SecondStartHandsOverAndEnds)
{
    test_support::DeviceRoot root;
    {
        std::ofstream(root.HostPath("programs.conf"), std::ios::app)
            << "\\Program Files\\Moltra\\Moltra_VM.exe=" << MOLTRA_VM_PROGRAM << '\n';
        std::filesystem::path mui = root.DeviceFile("\\Program Files\\Moltra\\Moltra_VM.exe.0409.mui");
        std::filesystem::create_directories(mui.parent_path());
        std::filesystem::copy_file(MOLTRA_VM_LANGUAGE_MODULE, mui);
    }
    RegObj settings;
    ASSERT_EQ(settings.CreateKeyRecursively(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY), ERROR_SUCCESS);
    ManagerMessages().clear();
    HWND manager = host_test::CreateManagerWindow();
    ASSERT_NE(manager, nullptr);

    HANDLE first = Start(u"");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(WaitForManagerMessage(manager, VM_NOTIFY_CREATE_VM_PROCESS));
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
    // start, and a program started from a command line then ends.
    EXPECT_EQ(Finish(first), 0u);
    EXPECT_FALSE(RegUtil::SettingValueExists(u"VM_COMMAND_LINE"));
    DestroyWindow(manager);
}

}  // namespace
