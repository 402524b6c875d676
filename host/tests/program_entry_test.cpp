// The program entry hands WinMain the instance the module table knows.
#include "device_root.h"
#include "wait_until.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(ProgramEntryCrossProcess, InstanceIsTheProgramsOwnModule)
{
    test_support::DeviceRoot root;
    // Opened to append, so entries already in the file stay. The stream is a temporary that closes
    // at the end of this statement, so the line is written out before the process is started.
    std::ofstream(root.HostPath("programs.conf"), std::ios::app)
        << "\\Program Files\\Moltra\\entry_probe.exe=" << MOLTRA_ENTRY_PROBE << '\n';
    std::filesystem::path mui = root.DeviceFile("\\Program Files\\Moltra\\entry_probe.exe.0409.mui");
    std::filesystem::create_directories(mui.parent_path());
    std::filesystem::copy_file(MOLTRA_VM_LANGUAGE_MODULE, mui);

    // CreateProcessW takes a writable command line, hence a string of its own and not a literal.
    std::u16string line;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(u"\\Program Files\\Moltra\\entry_probe.exe", line.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, nullptr, &pi));
    CloseHandle(pi.hThread);
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, test_support::kWaitBoundMs), WAIT_OBJECT_0);
    // Starts as nonzero, so a failed GetExitCodeProcess cannot pass for exit code 0.
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u);
}

}  // namespace
