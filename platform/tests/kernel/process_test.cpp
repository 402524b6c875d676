#include "kernel/blocking.h"

#include "core/device_root.h"
#include "core/fault.h"
#include "core/utf.h"
#include "device_root.h"
#include "kernel_test_util.h"
#include "wait_until.h"

#include <windows.h>
#include <kfuncs.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char16_t kProgram[] = u"\\Program Files\\Moltra\\TestProgram.exe";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream conf(device_.HostPath("programs.conf"));
        conf << "# device program = host program\n"
             << "\\Program Files\\Moltra\\TestProgram.exe=" << MOLTRA_TEST_PROGRAM << "\n";
    }

    // Starts the program and returns its exit code (0xFFFFFFFE: not started,
    // 0xFFFFFFFD: did not end).
    static DWORD Run(const char16_t* program, const char16_t* commandLine)
    {
        std::u16string line = commandLine;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info))
            return 0xFFFFFFFE;
        DWORD code = 0xFFFFFFFD;
        if (WaitForSingleObject(info.hProcess, test_support::kWaitBoundMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(info.hProcess, &code);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
        return code;
    }

    test_support::DeviceRoot device_;
};

TEST_F(ProcessTest, ProgramGetsItsCommandLineRawAndItsExitCodeIsSeen)
{
    struct Case {
        const char16_t* program;
        const char16_t* commandLine;
        DWORD exitCode;
    };
    const Case cases[] = {
        {kProgram, u"7", 7},
        // Quotes, shell characters and a 32-bit code pass unchanged.
        {u"\\program files\\MOLTRA/testprogram.EXE", u"4294967295 -SuiteName \"a \"\" b\" ; $HOME `x` *",
         0xFFFFFFFF},
        {kProgram, u"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.program, c.commandLine), c.exitCode);
        std::string out = ReadFile(device_.HostPath("run/test_program.out"));
        // The program knows the device path it was started as ('\' separators).
        std::string module = platform::core::ToUtf8(c.program);
        for (char& ch : module)
            if (ch == '/')
                ch = '\\';
        EXPECT_EQ(out, platform::core::ToUtf8(c.commandLine) + "\n" + module + "\ninstance\n");
    }
}

TEST_F(ProcessTest, MissingProgramAndInjectedFailure)
{
    std::u16string line = u"x";
    SetLastError(0);
    EXPECT_FALSE(CreateProcessW(u"\\Windows\\Absent.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    platform::core::FailNthCall("CreateProcessW", 1);
    EXPECT_FALSE(
        CreateProcessW(kProgram, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

TEST_F(ProcessTest, TerminateProcessEndsItWithTheGivenCode)
{
    std::u16string line = u"hang";
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(
        CreateProcessW(kProgram, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    EXPECT_NE(info.dwProcessId, 0u);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    ASSERT_TRUE(TerminateProcess(info.hProcess, 42));
    ASSERT_EQ(WaitForSingleObject(info.hThread, test_support::kWaitBoundMs), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_FALSE(TerminateProcess(info.hProcess, 1));
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
}

TEST_F(ProcessTest, RecordModeLogsRequestsInsteadOfStarting)
{
    platform::device::ProfileSet("process.create_mode", "record");
    std::u16string first = u"-PushMidlet -SuiteName \"S\"";
    std::u16string second = u"AppRunAtTime";
    std::u16string third = u"9 installed";
    ASSERT_TRUE(CreateProcessW(u"\\Program Files\\Moltra/Moltra_VM.exe", first.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, nullptr, nullptr));
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(u"\\Windows\\NotInstalled.exe", second.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, nullptr, &info));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    // An installed program is only recorded too: no host process (it would
    // have a pid, still run at once, and end with 9), and it writes nothing.
    PROCESS_INFORMATION installed{};
    ASSERT_TRUE(
        CreateProcessW(kProgram, third.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &installed));
    EXPECT_EQ(installed.dwProcessId, 0u);
    EXPECT_EQ(WaitForSingleObject(installed.hProcess, 0), WAIT_OBJECT_0);
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeProcess(installed.hProcess, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(installed.hProcess);
    CloseHandle(installed.hThread);
    EXPECT_EQ(ReadFile(device_.HostPath("run/create_process.log")),
              "\\Program Files\\Moltra\\Moltra_VM.exe\t-PushMidlet -SuiteName \"S\"\n"
              "\\Windows\\NotInstalled.exe\tAppRunAtTime\n"
              "\\Program Files\\Moltra\\TestProgram.exe\t9 installed\n");
    EXPECT_FALSE(std::ifstream(device_.HostPath("run/test_program.out")).good());
}

// What a process leaves in run/: its message socket and, for a code wider
// than the exit status, its exit record.
std::vector<std::string> RunLeftovers(const test_support::DeviceRoot& device)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(device.HostPath("run"), ec))
        if (e.path().filename().string().rfind("msg-", 0) == 0)
            out.push_back(e.path().filename().string());
    for (const auto& e : std::filesystem::directory_iterator(device.HostPath("run/exit"), ec))
        out.push_back("exit/" + e.path().filename().string());
    return out;
}

TEST_F(ProcessTest, AnEndedProgramTakesItsSocketAndExitRecordWithIt)
{
    struct Case {
        const char16_t* commandLine;
        DWORD exitCode;
    };
    const Case cases[] = {
        {u"window 7", 7},
        {u"window exit 4294967295", 0xFFFFFFFF},
        {u"window exit 300", 300},
        {u"window exit 0", 0},
    };
    const std::vector<std::string> before = RunLeftovers(device_);  // this test process's own socket
    for (const Case& c : cases) {
        EXPECT_EQ(Run(kProgram, c.commandLine), c.exitCode) << platform::core::ToUtf8(c.commandLine);
        EXPECT_EQ(RunLeftovers(device_), before) << platform::core::ToUtf8(c.commandLine);
    }
}

// Many programs that end with a code wider than the exit status, started at
// once from several threads: each start races the others and the ends of the
// programs before it, and every program still ends with its code. The
// threads all exist before the first start and end after the last: a thread
// ending during a start is what qemu-user's fork deadlocks on (see Reaper).
TEST_F(ProcessTest, ManyProgramsStartedAtOnceAllEndWithTheirCodes)
{
    constexpr int kThreads = 4;
    constexpr int kStartsPerThread = 8;
    const std::vector<std::string> before = RunLeftovers(device_);
    // Shared with the threads, which may outlive a failed join.
    struct Shared {
        HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE allDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::atomic<int> running{kThreads};
        ~Shared()
        {
            CloseHandle(go);
            CloseHandle(allDone);
        }
    };
    auto shared = std::make_shared<Shared>();
    std::vector<HANDLE> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.push_back(kernel_test::StartThread([shared] {
            DWORD wrong = WaitForSingleObject(shared->go, test_support::kWaitBoundMs) == WAIT_OBJECT_0 ? 0 : 100;
            for (int i = 0; i < kStartsPerThread && wrong == 0; ++i)
                if (Run(kProgram, u"window exit 4294967295") != 0xFFFFFFFF)
                    ++wrong;
            if (--shared->running == 0)
                SetEvent(shared->allDone);
            WaitForSingleObject(shared->allDone, test_support::kWaitBoundMs);
            return wrong;
        }));
    SetEvent(shared->go);
    for (HANDLE thread : threads)
        EXPECT_EQ(kernel_test::Join(thread), 0u);
    EXPECT_EQ(RunLeftovers(device_), before);
}

TEST_F(ProcessTest, AStartSweepsWhatKilledProcessesLeft)
{
    const std::vector<std::string> before = RunLeftovers(device_);
    std::u16string line = u"window hang";
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(
        CreateProcessW(kProgram, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    const std::string socket = "msg-" + std::to_string(info.dwProcessId);
    ASSERT_TRUE(
        test_support::WaitUntil([&] { return std::filesystem::exists(device_.HostPath("run/" + socket)); }));
    ASSERT_TRUE(TerminateProcess(info.hProcess, 1));
    ASSERT_EQ(WaitForSingleObject(info.hProcess, test_support::kWaitBoundMs), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    // A killed process removes nothing; nor does one whose parent never read
    // its record (the killed process stands for both).
    EXPECT_TRUE(std::filesystem::exists(device_.HostPath("run/" + socket)));
    std::filesystem::create_directories(device_.HostPath("run/exit"));
    std::ofstream(device_.HostPath("run/exit/" + std::to_string(info.dwProcessId)))
        << "300 " << info.dwProcessId << "\n";

    EXPECT_EQ(Run(kProgram, u"window 0"), 0u);
    EXPECT_EQ(RunLeftovers(device_), before);
}

TEST_F(ProcessTest, ExitProcessCanBeInterceptedByTests)
{
    static UINT seen = 0;
    platform::kernel::SetExitProcessHook([](UINT code) { seen = code; });
    ExitProcess(3);
    platform::kernel::SetExitProcessHook(nullptr);
    EXPECT_EQ(seen, 3u);
}

}  // namespace

// The device trusts its programs fully unless its profile lowers the level;
// a value the device does not know keeps full trust.
TEST(CallerTrust, ProfileLowersTheFullDefault)
{
    test_support::DeviceRoot device;
    EXPECT_EQ(CeGetCallerTrust(), static_cast<DWORD>(OEM_CERTIFY_TRUST));
    const struct {
        const char* value;
        DWORD trust;
    } cases[] = {{"1", OEM_CERTIFY_RUN},   {"0", OEM_CERTIFY_FALSE},  {"2", OEM_CERTIFY_TRUST},
                 {"7", OEM_CERTIFY_TRUST}, {"-1", OEM_CERTIFY_TRUST}, {"x", OEM_CERTIFY_TRUST}};
    for (const auto& c : cases) {
        platform::device::ProfileSet("caller.trust", c.value);
        EXPECT_EQ(CeGetCallerTrust(), c.trust) << c.value;
    }
}
