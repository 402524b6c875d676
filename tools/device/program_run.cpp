#include "program_run.h"

#include "device_boxes.h"
#include "vm_window_protocol.h"

#include "core/device_root.h"
#include "core/utf.h"

#include "utils/settings_keys.h"

#include <windows.h>
#include <winuser.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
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

private:
    static bool Consider(const std::string& line)
    {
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
                std::fprintf(stderr, "moltra-device: it waits for an answer: moltra-device answer %s \"%s\" IDOK\n",
                             root_.c_str(), Utf8(box.caption).c_str());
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

}  // namespace

int RunProgram(const std::string& root, const std::string& programName, const std::string& commandLine)
{
    std::string program = programName;
    if (program.find('\\') == std::string::npos)
        program = "\\Program Files\\Moltra\\" + program + ".exe";
    auto endsWith = [&](const std::string& name) {
        if (program.size() < name.size())
            return false;
        std::string tail = program.substr(program.size() - name.size());
        for (char& c : tail)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return tail == name;
    };
    const bool isVm = endsWith("\\moltra_vm.exe");
    const bool isAms = endsWith("\\moltra_ams.exe");
    const bool isDaemon = endsWith("\\moltradaemon.exe");

    TraceFollower trace;
    BoxWatcher boxes(root);
    DWORD runningPid = 0;
    if (isVm) {
        if (HWND running = FindWindowW(kVmClass, nullptr)) {
            GetWindowThreadProcessId(running, &runningPid);
            std::fprintf(stderr,
                         "moltra-device: Moltra_VM runs already (%s); this start hands its command line to it "
                         "and ends\n",
                         VmStateName(SendMessageW(running, VM_CMD_GET_STATE, 0, 0)));
            boxes.Watch(runningPid);
            trace.SkipExisting();
        } else {
            // The program starts its trace afresh; what an earlier start
            // wrote must not be taken for this start's.
            std::ofstream(trace.Path(), std::ios::trunc);
        }
        if (runningPid == 0 && commandLine.find_first_not_of(" \t") == std::string::npos) {
            std::fprintf(stderr,
                         "moltra-device: Moltra_VM started without a MIDlet stays resident for the application "
                         "manager; end it with: moltra-device vm %s kill\n",
                         root.c_str());
        }
    }

    if (isAms) {
        if (HWND running = FindWindowW(kAmsClass, nullptr)) {
            GetWindowThreadProcessId(running, &runningPid);
            std::fprintf(stderr,
                         "moltra-device: Moltra_AMS runs already; this start hands its command line to it and "
                         "ends\n");
            boxes.Watch(runningPid);
        }
    }

    // One daemon serves a device; a second start ends at once, with exit
    // code 0, and changes nothing.
    if (isDaemon) {
        if (HWND running = FindWindowW(kDaemonClass, nullptr)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(running, &pid);
            std::fprintf(stderr,
                         "moltra-device: MoltraDaemon serves the device already (pid %lu); this start ends at once "
                         "and changes nothing\n",
                         static_cast<unsigned long>(pid));
        }
    }

    HANDLE marker = CreateMutexW(nullptr, FALSE, kRunMarker);
    struct MarkerRelease {
        HANDLE handle;
        ~MarkerRelease()
        {
            if (handle != nullptr)
                CloseHandle(handle);
        }
    } markerRelease{marker};
    std::u16string wProgram = platform::core::FromUtf8(program);
    std::u16string wCmdLine = platform::core::FromUtf8(commandLine);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(wProgram.c_str(), wCmdLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                        &pi)) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            std::fprintf(stderr, "moltra-device: %s is not installed on the device (see %s/programs.conf)\n",
                         program.c_str(), root.c_str());
        else
            std::fprintf(stderr, "moltra-device: cannot start %s (error %lu)\n", program.c_str(),
                         static_cast<unsigned long>(error));
        return 1;
    }
    boxes.Watch(pi.dwProcessId);
    const size_t boxesBefore = boxes.Shown().size();
    // What the running program said about a handed-over command line may
    // come before this start has ended.
    bool told = false;
    // Whether the started manager showed its window: one that ends before
    // does so after a start-up check failed.
    bool windowShown = false;
    auto pollWindow = [&] {
        DWORD pid = 0;
        if (HWND w = FindWindowW(kAmsClass, nullptr))
            GetWindowThreadProcessId(w, &pid);
        windowShown = windowShown || pid == pi.dwProcessId;
    };
    DWORD wait;
    while ((wait = WaitForSingleObject(pi.hProcess, kPollMs)) == WAIT_TIMEOUT) {
        boxes.Poll();
        if (isVm)
            told = trace.Poll() || told;
        if (isAms)
            pollWindow();
    }
    DWORD code = 0;
    const bool ended = wait == WAIT_OBJECT_0 && GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    if (pi.hThread)
        CloseHandle(pi.hThread);
    if (!ended) {
        std::fprintf(stderr, "moltra-device: lost track of %s (error %lu)\n", program.c_str(),
                     static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    if (isVm) {
        told = trace.Poll() || told;
        // Handed over: the running program has answered once it has taken
        // (read and deleted) the command line the second start left for it.
        // A successful hand-over writes nothing this tool shows, so that is
        // the event waited for, not a line of the trace.
        if (runningPid != 0 && code == 0) {
            const auto end = std::chrono::steady_clock::now() + kHandOverBound;
            told = told || boxes.Shown().size() != boxesBefore;
            while (!told && HandedOverLineWaiting() && std::chrono::steady_clock::now() < end) {
                Sleep(kPollMs);
                boxes.Poll();
                told = trace.Poll() || boxes.Shown().size() != boxesBefore;
            }
            // What the program made of the line it took (a trace line, a
            // box) comes in the same message; one message through its window
            // comes back only after that message, or while its box is up.
            if (!told) {
                if (HWND running = FindWindowW(kVmClass, nullptr))
                    SendMessageW(running, VM_CMD_GET_STATE, 0, 0);
                boxes.Poll();
                trace.Poll();
            }
        }
    }
    if (isVm && code == 0) {
        const std::u16string failed = FailedStartText();
        for (const OpenBox& box : boxes.Shown()) {
            if (box.pid == pi.dwProcessId && !failed.empty() && box.text == failed) {
                std::printf("%s ended with exit code 0\n", program.c_str());
                std::fprintf(stderr, "moltra-device: %s could not start: \"%s\": %s\n(its trace: %s)\n",
                             program.c_str(), Utf8(box.caption).c_str(), Utf8(box.text).c_str(),
                             trace.Path().c_str());
                return 1;
            }
        }
    }
    if (isAms && code == 0 && runningPid == 0 && !windowShown) {
        std::printf("%s ended with exit code 0\n", program.c_str());
        std::fprintf(stderr,
                     "moltra-device: %s ended before showing its window: a start-up check failed (its debugger "
                     "output above names it, e.g. \"Registry Value '...' not defined\"; moltra-device reinstall %s "
                     "writes the settings afresh)\n",
                     program.c_str(), root.c_str());
        return 1;
    }
    return ReportProgramEnd(program, code);
}

}  // namespace tools::device
