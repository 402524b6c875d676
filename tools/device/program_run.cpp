#include "program_run.h"

#include "device_boxes.h"
#include "vm_window_protocol.h"

#include "core/device_root.h"
#include "core/utf.h"

#include "net/device_net.h"

#include "utils/reg_util.h"
#include "utils/settings_keys.h"

#include <windows.h>
#include <winuser.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tools::device {

namespace {

constexpr char16_t kVmClass[] = u"Moltra_VM";
constexpr char16_t kAmsClass[] = u"Moltra_AMS";
constexpr char16_t kDaemonClass[] = u"MoltraDaemon";
constexpr char kTraceFile[] = "fs/Program Files/Moltra/Moltra_VM.trace.txt";
// Moltra_VM's text for a start that failed (its language module's string).
constexpr UINT kStrStartFailed = 2528;
constexpr DWORD kPollMs = 100;
// How long a running Moltra_VM may take to take a command line handed to it;
// a bound, the usual answer comes at once.
constexpr auto kHandOverBound = std::chrono::seconds(10);

// Trace lines of these functions say what Moltra_VM made of its command line
// and why a start could not begin; the rest of its trace is for developers.
const char* const kStartFunctions[] = {
    "[VM_HandleDuplicateInstance]",
    "[MoltraVmCmdLine::MoltraVmCmdLine]",
    "[cOvmsList::ConvertSuiteVendorClassToID]",
    "[cOvmsList::Init]",
    "[OnVmCmdStartMidlet]",
    "[OnVmNotifyStopMidlet]",
};

std::string Utf8(const std::u16string& text)
{
    return platform::core::ToUtf8(text);
}

// Follows Moltra_VM's trace (UTF-16, truncated at each start of the program)
// and prints the lines that explain a start.
class TraceFollower {
public:
    TraceFollower() : path_(platform::device::HostPath(kTraceFile)) {}

    // Skips what the trace holds now (the lines of an earlier start).
    void SkipExisting()
    {
        std::ifstream in(path_, std::ios::binary | std::ios::ate);
        offset_ = in ? static_cast<std::streamoff>(in.tellg()) : 0;
        offset_ -= offset_ % 2;
    }

    // Prints the new lines of interest; true when it printed any.
    bool Poll()
    {
        std::ifstream in(path_, std::ios::binary | std::ios::ate);
        if (!in)
            return false;
        const std::streamoff size = in.tellg();
        if (size < offset_)
            offset_ = 0;  // a new start truncated it
        if (size <= offset_)
            return false;
        in.seekg(offset_);
        std::string bytes(static_cast<size_t>(size - offset_), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bool printed = false;
        size_t used = 0;
        std::u16string line;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                                     (static_cast<uint8_t>(bytes[i + 1]) << 8));
            if (c != u'\n') {
                line += c;
                continue;
            }
            used = i + 2;
            printed = Consider(Utf8(line)) || printed;
            line.clear();
        }
        offset_ += static_cast<std::streamoff>(used);
        return printed;
    }

    const std::string& Path() const { return path_; }
    // Whether a line said that the start handed over was refused.
    bool Refused() const { return refused_; }

private:
    bool Consider(const std::string& line)
    {
        // The refusal's box may be closed by a script of "answer" before it
        // is seen; its trace line stays.
        refused_ = refused_ || line.find(kVmStartRefusedTrace) != std::string::npos;
        for (const char* function : kStartFunctions) {
            if (line.find(function) != std::string::npos) {
                std::fprintf(stderr, "Moltra_VM: %s\n", line.c_str());
                return true;
            }
        }
        return false;
    }

    std::string path_;
    std::streamoff offset_ = 0;
    bool refused_ = false;
};

// The text of Moltra_VM's failed-start box in the device's language.
std::u16string FailedStartText()
{
    std::u16string langId = u"0409";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        char16_t value[16] = {};
        DWORD size = sizeof(value) - sizeof(char16_t);
        DWORD type = 0;
        if (RegQueryValueExW(key, SettingName::kLangId, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ && value[0] != 0)
            langId = value;
        RegCloseKey(key);
    }
    for (const std::u16string& id : {langId, std::u16string(u"0409")}) {
        const std::u16string name = u"\\Program Files\\Moltra\\Moltra_VM.exe." + id + u".mui";
        HMODULE module = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (module == nullptr)
            continue;
        const WCHAR* text = nullptr;
        const int length = LoadStringW(module, kStrStartFailed, reinterpret_cast<LPWSTR>(&text), 0);
        std::u16string out = length > 0 ? std::u16string(text, static_cast<size_t>(length)) : std::u16string();
        FreeLibrary(module);
        return out;
    }
    return {};
}

// The name of the box's first answer, as "answer" takes it.
const char* FirstAnswer(const OpenBox& box)
{
    for (int button : box.buttons)
        if (const char* name = AnswerName(button))
            return name;
    return "IDOK";
}

// Prints the boxes of the watched processes as they open and answers those
// that a scripted answer matches; remembers what they said.
class BoxWatcher {
public:
    explicit BoxWatcher(std::string root) : root_(std::move(root)) {}

    void Watch(DWORD pid) { pids_.insert(pid); }

    void Poll()
    {
        for (const OpenBox& box : OpenBoxes()) {
            if (pids_.count(box.pid) == 0 || !seen_.insert(box.hwnd).second)
                continue;
            shown_.push_back(box);
            std::fprintf(stderr, "moltra-device: the program shows a box \"%s\": %s\n", Utf8(box.caption).c_str(),
                         Utf8(box.text).c_str());
            if (AnswerByScript(box))
                std::fprintf(stderr, "moltra-device: answered by the script of moltra-device answer\n");
            else if (!box.system)
                std::fprintf(stderr, "moltra-device: it waits for an answer: moltra-device answer %s \"%s\" %s\n",
                             root_.c_str(), Utf8(box.caption).c_str(), FirstAnswer(box));
        }
    }

    const std::vector<OpenBox>& Shown() const { return shown_; }

private:
    std::string root_;
    std::set<DWORD> pids_;
    std::set<HWND> seen_;
    std::vector<OpenBox> shown_;
};

// The tool ends as the program did, so that a script that runs a program
// through it fails when the program fails.
int ReportProgramEnd(const std::string& program, DWORD code)
{
    // The platform answers these codes for a program that a fault signal
    // ended, and 128 + the signal's number for any other signal.
    static const struct {
        DWORD code;
        const char* what;
        int signal;
    } kFaults[] = {{0xC0000005, "an access violation (SIGSEGV or SIGBUS)", SIGSEGV},
                   {0xC0000094, "an integer division by zero (SIGFPE)", SIGFPE},
                   {0xC000001D, "an illegal instruction (SIGILL)", SIGILL}};
    const unsigned long shown = code;
    for (const auto& fault : kFaults) {
        if (code == fault.code) {
            std::fprintf(stderr, "moltra-device: %s was ended by %s, exit code 0x%08lX\n", program.c_str(),
                         fault.what, shown);
            return 128 + fault.signal;
        }
    }
    std::printf("%s ended with exit code %lu\n", program.c_str(), shown);
    if (code == 0)
        return 0;
    if (code > 128 && code < 128 + 64)
        std::fprintf(stderr, "moltra-device: %s failed with exit code %lu (signal %lu, if a signal ended it)\n",
                     program.c_str(), shown, shown - 128);
    else
        std::fprintf(stderr, "moltra-device: %s failed with exit code %lu\n", program.c_str(), shown);
    // The caller sees eight bits of the code; one that does not fit them
    // still fails.
    return code < 256 ? static_cast<int>(code) : 255;
}

// Whether the command line a second start of Moltra_VM leaves in the
// registry for the running one is still there, untaken.
bool HandedOverLineWaiting()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    const LONG result = RegQueryValueExW(key, SettingName::kVmCommandLine, nullptr, nullptr, nullptr, &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

const char* VmStateName(LRESULT state)
{
    switch (state) {
    case VM_VMSTATE_NONE: return "idle";
    case VM_VMSTATE_RUN: return "running a MIDlet";
    case VM_VMSTATE_SUSPEND: return "with its MIDlet suspended";
    case VM_VMSTATE_BF_RUN: return "starting a MIDlet";
    case VM_VMSTATE_BF_RESUME: return "resuming its MIDlet";
    case VM_VMSTATE_BF_SUSPEND: return "suspending its MIDlet";
    case VM_VMSTATE_BF_STOP: return "stopping its MIDlet";
    default: return "in an unknown state";
    }
}

// Tells once that the started daemon listens: the address it published (its
// registry value, which an earlier daemon may have left behind) has a
// listening socket in the host's table of TCP sockets. Inside a device
// 127.0.0.1 stands for the device's own address, which no other device
// shares, so that socket is this device's daemon's.
class DaemonListenWatch {
public:
    void Poll()
    {
        if (said_)
            return;
        std::u16string value;
        if (!RegUtil::GetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kDaemonAddress, value))
            return;
        const std::string published = Utf8(value);
        const size_t colon = published.rfind(':');
        uint32_t address = 0;
        if (colon == std::string::npos || !platform::net::ParseDotted(published.substr(0, colon).c_str(), &address))
            return;
        const int port = std::atoi(published.c_str() + colon + 1);
        if (port <= 0 || port > 65535 || !TcpListening(platform::net::DeviceLocal(address), port))
            return;
        std::fprintf(stderr, "moltra-device: MoltraDaemon listens at %s\n", published.c_str());
        said_ = true;
    }

private:
    // Whether /proc/net/tcp holds a socket in the listening state (0A) at
    // the address (network byte order, as the table prints it) and port.
    static bool TcpListening(uint32_t address, int port)
    {
        char wanted[16];
        std::snprintf(wanted, sizeof wanted, "%08X:%04X", address, static_cast<unsigned>(port));
        std::ifstream table("/proc/net/tcp");
        std::string line;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            if (fields >> slot >> local >> remote >> state && local == wanted && state == "0A")
                return true;
        }
        return false;
    }

    bool said_ = false;
};

bool EndsWithNoCase(const std::string& text, const std::string& tail)
{
    if (text.size() < tail.size())
        return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        const char c = text[text.size() - tail.size() + i];
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != tail[i])
            return false;
    }
    return true;
}

// The run marker, held while the run lasts.
class RunMarker {
public:
    RunMarker() : handle_(CreateMutexW(nullptr, FALSE, kRunMarker)) {}
    ~RunMarker()
    {
        if (handle_ != nullptr)
            CloseHandle(handle_);
    }
    RunMarker(const RunMarker&) = delete;
    RunMarker& operator=(const RunMarker&) = delete;

private:
    HANDLE handle_;
};

// One run of a program: what runs already, the start, what the program
// shows until it ends, and what its end tells the caller.
class ProgramRun {
public:
    ProgramRun(const std::string& root, const std::string& programName)
        : root_(root),
          program_(programName.find('\\') == std::string::npos ? "\\Program Files\\Moltra\\" + programName + ".exe"
                                                               : programName),
          isVm_(EndsWithNoCase(program_, "\\moltra_vm.exe")),
          isAms_(EndsWithNoCase(program_, "\\moltra_ams.exe")),
          isDaemon_(EndsWithNoCase(program_, "\\moltradaemon.exe")),
          boxes_(root)
    {
    }

    // Says what a start finds running: a running Moltra_VM or Moltra_AMS
    // takes this start's command line; a second daemon ends at once, with
    // exit code 0, and changes nothing.
    void SayWhatRunsAlready(const std::string& commandLine)
    {
        if (isVm_)
            SayRunningVm(commandLine);
        HWND running = isAms_ ? FindWindowW(kAmsClass, nullptr) : nullptr;
        if (running != nullptr) {
            GetWindowThreadProcessId(running, &runningPid_);
            std::fprintf(stderr,
                         "moltra-device: Moltra_AMS runs already; this start hands its command line to it "
                         "and ends\n");
            boxes_.Watch(runningPid_);
        }
        running = isDaemon_ ? FindWindowW(kDaemonClass, nullptr) : nullptr;
        if (running != nullptr) {
            DWORD pid = 0;
            GetWindowThreadProcessId(running, &pid);
            std::fprintf(stderr,
                         "moltra-device: MoltraDaemon serves the device already (pid %lu); this start ends at once "
                         "and changes nothing\n",
                         static_cast<unsigned long>(pid));
        }
    }

    bool Start(const std::string& commandLine)
    {
        std::u16string wProgram = platform::core::FromUtf8(program_);
        std::u16string wCmdLine = platform::core::FromUtf8(commandLine);
        if (!CreateProcessW(wProgram.c_str(), wCmdLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            nullptr, &pi_)) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND)
                std::fprintf(stderr, "moltra-device: %s is not installed on the device (see %s/programs.conf)\n",
                             program_.c_str(), root_.c_str());
            else
                std::fprintf(stderr, "moltra-device: cannot start %s (error %lu)\n", program_.c_str(),
                             static_cast<unsigned long>(error));
            return false;
        }
        boxes_.Watch(pi_.dwProcessId);
        boxesBefore_ = boxes_.Shown().size();
        return true;
    }

    // Follows the program until it ends; false after a message when its
    // end cannot be known.
    bool WaitForEnd(DWORD* code)
    {
        DWORD wait;
        while ((wait = WaitForSingleObject(pi_.hProcess, kPollMs)) == WAIT_TIMEOUT) {
            boxes_.Poll();
            if (isVm_)
                told_ = trace_.Poll() || told_;
            if (isAms_)
                NoteManagerWindow();
            if (isDaemon_)
                listening_.Poll();
        }
        const bool ended = wait == WAIT_OBJECT_0 && GetExitCodeProcess(pi_.hProcess, code);
        CloseHandle(pi_.hProcess);
        if (pi_.hThread)
            CloseHandle(pi_.hThread);
        if (!ended)
            std::fprintf(stderr, "moltra-device: lost track of %s (error %lu)\n", program_.c_str(),
                         static_cast<unsigned long>(GetLastError()));
        if (ended && isVm_)
            told_ = trace_.Poll() || told_;
        return ended;
    }

    // A start that handed its command line to the running Moltra_VM ends at
    // once: the running program has answered once it has taken (read and
    // deleted) that line. A successful hand-over writes nothing this tool
    // shows, so that is the event waited for, not a line of the trace.
    void AwaitHandOver(DWORD code)
    {
        if (!isVm_ || runningPid_ == 0 || code != 0)
            return;
        const auto end = std::chrono::steady_clock::now() + kHandOverBound;
        told_ = told_ || boxes_.Shown().size() != boxesBefore_;
        while (!told_ && HandedOverLineWaiting() && std::chrono::steady_clock::now() < end) {
            Sleep(kPollMs);
            boxes_.Poll();
            told_ = trace_.Poll() || boxes_.Shown().size() != boxesBefore_;
        }
        // What the program made of the line it took (a trace line, a box)
        // comes in the same message; one message through its window comes
        // back only after that message, or while its box is up.
        if (!told_) {
            if (HWND running = FindWindowW(kVmClass, nullptr))
                SendMessageW(running, VM_CMD_GET_STATE, 0, 0);
            boxes_.Poll();
            trace_.Poll();
        }
    }

    // The tool's exit code: the program's own, or 1 for a start that failed
    // although the program ended well.
    int Outcome(DWORD code)
    {
        if (code == 0 && isVm_ && ShowedFailedStart())
            return 1;
        if (code == 0 && isVm_ && runningPid_ != 0 && trace_.Refused()) {
            std::printf("%s ended with exit code 0\n", program_.c_str());
            std::fprintf(stderr,
                         "moltra-device: the running Moltra_VM did not take this start: it runs another MIDlet, "
                         "which must end first (moltra-device vm %s stop)\n",
                         root_.c_str());
            return 1;
        }
        if (code == 0 && isAms_ && runningPid_ == 0 && !windowShown_) {
            std::printf("%s ended with exit code 0\n", program_.c_str());
            std::fprintf(
                stderr,
                "moltra-device: %s ended before showing its window: a start-up check failed (its debugger "
                "output above names it, e.g. \"Registry Value '...' not defined\"; moltra-device reinstall "
                "%s writes the settings afresh)\n",
                program_.c_str(), root_.c_str());
            return 1;
        }
        return ReportProgramEnd(program_, code);
    }

private:
    void SayRunningVm(const std::string& commandLine)
    {
        if (HWND running = FindWindowW(kVmClass, nullptr)) {
            GetWindowThreadProcessId(running, &runningPid_);
            std::fprintf(stderr,
                         "moltra-device: Moltra_VM runs already (%s); this start hands its command line to it "
                         "and ends\n",
                         VmStateName(SendMessageW(running, VM_CMD_GET_STATE, 0, 0)));
            boxes_.Watch(runningPid_);
            trace_.SkipExisting();
            return;
        }
        // The program starts its trace afresh; what an earlier start wrote
        // must not be taken for this start's.
        std::ofstream(trace_.Path(), std::ios::trunc);
        if (commandLine.find_first_not_of(" \t") == std::string::npos)
            std::fprintf(stderr,
                         "moltra-device: Moltra_VM started without a MIDlet stays resident for the application "
                         "manager; end it with: moltra-device vm %s kill\n",
                         root_.c_str());
    }

    // Whether the started manager showed its window: one that ends before
    // does so after a start-up check failed.
    void NoteManagerWindow()
    {
        DWORD pid = 0;
        if (HWND w = FindWindowW(kAmsClass, nullptr))
            GetWindowThreadProcessId(w, &pid);
        windowShown_ = windowShown_ || pid == pi_.dwProcessId;
    }

    // Whether this start showed Moltra_VM's failed-start box (said then).
    bool ShowedFailedStart()
    {
        const std::u16string failed = FailedStartText();
        for (const OpenBox& box : boxes_.Shown()) {
            if (box.pid != pi_.dwProcessId || failed.empty() || box.text != failed)
                continue;
            std::printf("%s ended with exit code 0\n", program_.c_str());
            std::fprintf(stderr, "moltra-device: %s could not start: \"%s\": %s\n(its trace: %s)\n",
                         program_.c_str(), Utf8(box.caption).c_str(), Utf8(box.text).c_str(),
                         trace_.Path().c_str());
            return true;
        }
        return false;
    }

    const std::string root_;
    const std::string program_;
    const bool isVm_;
    const bool isAms_;
    const bool isDaemon_;
    TraceFollower trace_;
    BoxWatcher boxes_;
    DaemonListenWatch listening_;
    // The running Moltra_VM or Moltra_AMS this start hands its line to.
    DWORD runningPid_ = 0;
    PROCESS_INFORMATION pi_{};
    size_t boxesBefore_ = 0;
    // What the running program said about a handed-over command line may
    // come before this start has ended.
    bool told_ = false;
    bool windowShown_ = false;
};

}  // namespace

int RunProgram(const std::string& root, const std::string& programName, const std::string& commandLine)
{
    ProgramRun run(root, programName);
    run.SayWhatRunsAlready(commandLine);
    RunMarker marker;
    if (!run.Start(commandLine))
        return 1;
    DWORD code = 0;
    if (!run.WaitForEnd(&code))
        return 1;
    run.AwaitHandOver(code);
    return run.Outcome(code);
}

}  // namespace tools::device
