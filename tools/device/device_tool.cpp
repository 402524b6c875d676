// moltra-device: makes simulated devices and works them from the command line.
//
//   moltra-device create <root> [--programs <folder>] [--rom <folder>]
//   moltra-device info <root>
//   moltra-device run <root> <program> [command line]   (ends with the program's exit code)
//   moltra-device profile <root> <key>=<value>...
//   moltra-device screenshot <root> <file.png>
//   moltra-device windows <root>
//   moltra-device boxes <root>
//   moltra-device answer <root> <box caption part> <IDOK|IDCANCEL|IDYES|IDNO>
//   moltra-device key <root> <virtual-key code>
//   moltra-device clock <root> <UTC offset from the host clock in ms>
//   moltra-device demo-suite <folder>
//   moltra-device vm <root> suspend|resume|stop|state
//   moltra-device vm <root> wait run|suspend|none
#include "demo_suite.h"
#include "device_seed.h"
#include "vm_window_protocol.h"

#include "core/device_root.h"
#include "core/utf.h"
#include "user/control.h"

#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

void Usage()
{
    std::fprintf(stderr,
                 "usage: moltra-device create <root> [--programs <folder>] [--rom <folder>]\n"
                 "       moltra-device info <root>\n"
                 "       moltra-device run <root> <program> [command line]\n"
                 "       moltra-device profile <root> <key>=<value>...\n"
                 "       moltra-device screenshot <root> <file.png>\n"
                 "       moltra-device windows <root>\n"
                 "       moltra-device boxes <root>\n"
                 "       moltra-device answer <root> <caption part> <IDOK|IDCANCEL|IDYES|IDNO>\n"
                 "       moltra-device key <root> <virtual-key code>\n"
                 "       moltra-device clock <root> <offset ms>\n"
                 "       moltra-device demo-suite <folder>\n"
                 "       moltra-device vm <root> suspend|resume|stop|state\n"
                 "       moltra-device vm <root> wait run|suspend|none\n");
}

void UseRoot(const std::string& root)
{
    platform::device::SetRoot(std::filesystem::absolute(root).string());
}

int Create(const std::vector<std::string>& args)
{
    if (args.empty())
        return Usage(), 2;
    tools::device::SeedOptions options;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--programs" && i + 1 < args.size())
            options.programDir = args[++i];
        else if (args[i] == "--rom" && i + 1 < args.size())
            options.romDir = args[++i];
        else
            return Usage(), 2;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(args[0], ec);
    if (ec || !fs::is_directory(args[0], ec)) {
        std::fprintf(stderr, "moltra-device: cannot make the folder %s\n", args[0].c_str());
        return 1;
    }
    if (!fs::is_empty(args[0], ec) || ec) {
        std::fprintf(stderr, "moltra-device: %s is not empty\n", args[0].c_str());
        return 1;
    }
    std::string error;
    if (!tools::device::SeedDevice(args[0], options, &error)) {
        std::fprintf(stderr, "moltra-device: %s\n", error.c_str());
        return 1;
    }
    std::printf("device created at %s\n", platform::device::RootPath().c_str());
    return 0;
}

void PrintSettings()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Moltra", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        std::printf("no settings under HKCU\\Software\\Moltra\n");
        return;
    }
    std::printf("HKCU\\Software\\Moltra:\n");
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        DWORD nameLen = 256;
        BYTE data[1024];
        DWORD size = sizeof(data);
        DWORD type = 0;
        LONG rc = RegEnumValueW(key, i, name, &nameLen, nullptr, &type, data, &size);
        if (rc != ERROR_SUCCESS)
            break;
        std::string n = platform::core::ToUtf8(std::u16string(name, nameLen));
        if (type == REG_DWORD && size == 4) {
            DWORD v;
            std::memcpy(&v, data, 4);
            std::printf("  %-22s DWORD %lu\n", n.c_str(), static_cast<unsigned long>(v));
        } else if (type == REG_SZ) {
            std::u16string v(reinterpret_cast<const char16_t*>(data), size / 2);
            while (!v.empty() && v.back() == 0)
                v.pop_back();
            std::printf("  %-22s SZ    \"%s\"\n", n.c_str(), platform::core::ToUtf8(v).c_str());
        } else {
            std::printf("  %-22s type %lu, %lu bytes\n", n.c_str(), static_cast<unsigned long>(type),
                        static_cast<unsigned long>(size));
        }
    }
    RegCloseKey(key);
}

int Info(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return Usage(), 2;
    UseRoot(args[0]);
    std::printf("device root %s\n", platform::device::RootPath().c_str());
    PrintSettings();
    namespace fs = std::filesystem;
    std::printf("installation folder \\Program Files\\Moltra:\n");
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(args[0]) / "fs/Program Files/Moltra", ec)) {
        std::string rel = fs::relative(entry.path(), fs::path(args[0]) / "fs/Program Files/Moltra").string();
        std::printf("  %s%s\n", rel.c_str(), entry.is_directory() ? "\\" : "");
    }
    return 0;
}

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

int Run(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return Usage(), 2;
    UseRoot(args[0]);
    std::string program = args[1];
    if (program.find('\\') == std::string::npos)
        program = "\\Program Files\\Moltra\\" + program + ".exe";
    std::string cmdLine;
    for (size_t i = 2; i < args.size(); ++i) {
        if (i > 2)
            cmdLine += ' ';
        cmdLine += args[i];
    }
    std::u16string wProgram = platform::core::FromUtf8(program);
    std::u16string wCmdLine = platform::core::FromUtf8(cmdLine);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(wProgram.c_str(), wCmdLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                        &pi)) {
        std::fprintf(stderr, "moltra-device: cannot start %s (error %lu)\n", program.c_str(),
                     static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    DWORD code = 0;
    const bool ended = WaitForSingleObject(pi.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    if (pi.hThread)
        CloseHandle(pi.hThread);
    if (!ended) {
        std::fprintf(stderr, "moltra-device: lost track of %s (error %lu)\n", program.c_str(),
                     static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    return ReportProgramEnd(program, code);
}

int Profile(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return Usage(), 2;
    UseRoot(args[0]);
    for (size_t i = 1; i < args.size(); ++i) {
        size_t eq = args[i].find('=');
        if (eq == std::string::npos)
            return Usage(), 2;
        platform::device::ProfileSet(args[i].substr(0, eq), args[i].substr(eq + 1));
    }
    return 0;
}

namespace control = platform::user::control;

int Screenshot(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return Usage(), 2;
    UseRoot(args[0]);
    if (!control::Screenshot(args[1])) {
        std::fprintf(stderr, "moltra-device: cannot write %s\n", args[1].c_str());
        return 1;
    }
    return 0;
}

void PrintWindow(const control::Node& node, int depth)
{
    std::printf("%*s%p class \"%s\" title \"%s\" pid %lu %s%s (%ld,%ld)-(%ld,%ld)\n", depth * 2, "",
                static_cast<void*>(node.hwnd), platform::core::ToUtf8(node.className).c_str(),
                platform::core::ToUtf8(node.title).c_str(), static_cast<unsigned long>(node.pid),
                node.visible ? "visible" : "hidden", node.enabled ? "" : " disabled", node.rect.left, node.rect.top,
                node.rect.right, node.rect.bottom);
    for (const control::Node& child : node.children)
        PrintWindow(child, depth + 1);
}

int Windows(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return Usage(), 2;
    UseRoot(args[0]);
    for (const control::Node& node : control::WindowTree())
        PrintWindow(node, 0);
    return 0;
}

int Boxes(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return Usage(), 2;
    UseRoot(args[0]);
    for (const control::Box& box : control::OpenMessageBoxes())
        std::printf("open %p \"%s\": %s\n", static_cast<void*>(box.hwnd),
                    platform::core::ToUtf8(box.caption).c_str(), platform::core::ToUtf8(box.text).c_str());
    for (const control::Box& box : control::MessageBoxHistory())
        std::printf("shown \"%s\": %s -> %d\n", platform::core::ToUtf8(box.caption).c_str(),
                    platform::core::ToUtf8(box.text).c_str(), box.answer);
    return 0;
}

int Answer(const std::vector<std::string>& args)
{
    if (args.size() != 3)
        return Usage(), 2;
    UseRoot(args[0]);
    static const struct {
        const char* name;
        int id;
    } kAnswers[] = {{"IDOK", IDOK}, {"IDCANCEL", IDCANCEL}, {"IDYES", IDYES}, {"IDNO", IDNO}};
    int id = 0;
    for (const auto& a : kAnswers)
        if (args[2] == a.name)
            id = a.id;
    if (!id)
        return Usage(), 2;
    std::u16string part = platform::core::FromUtf8(args[1]);
    for (const control::Box& box : control::OpenMessageBoxes()) {
        if (box.caption.find(part) != std::u16string::npos && control::AnswerMessageBox(box.hwnd, id))
            return 0;
    }
    // No such box yet: answer it as soon as it opens.
    control::ScriptMessageBox(part, u"", id);
    return 0;
}

int Key(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return Usage(), 2;
    UseRoot(args[0]);
    UINT vk = static_cast<UINT>(std::strtoul(args[1].c_str(), nullptr, 0));
    if (!control::InjectKey(vk, control::KeyAction::Click)) {
        std::fprintf(stderr, "moltra-device: no window has the focus\n");
        return 1;
    }
    return 0;
}

int Clock(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return Usage(), 2;
    UseRoot(args[0]);
    platform::device::ProfileSet("clock.offset_ms", args[1]);
    return 0;
}

int DemoSuite(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return Usage(), 2;
    std::string error;
    if (!tools::device::WriteDemoSuiteRom(args[0], &error)) {
        std::fprintf(stderr, "moltra-device: %s\n", error.c_str());
        return 1;
    }
    std::printf("suite \"%s\" of \"%s\" (MIDlet class %s) written to %s/midlet\n", tools::device::kDemoSuiteName,
                tools::device::kDemoVendor, tools::device::kDemoMidletClass, args[0].c_str());
    return 0;
}

// The VM window's run states (its answer to VM_CMD_GET_STATE).
const struct {
    const char* name;
    LRESULT state;
} kVmStates[] = {{"none", VM_VMSTATE_NONE},          {"run", VM_VMSTATE_RUN},
                 {"suspend", VM_VMSTATE_SUSPEND},    {"starting", VM_VMSTATE_BF_RUN},
                 {"resuming", VM_VMSTATE_BF_RESUME}, {"suspending", VM_VMSTATE_BF_SUSPEND},
                 {"stopping", VM_VMSTATE_BF_STOP}};

const char* VmStateName(LRESULT state)
{
    for (const auto& s : kVmStates)
        if (s.state == state)
            return s.name;
    return "?";
}

// Drives the VM program's window with the messages the application manager
// sends it.
int Vm(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return Usage(), 2;
    UseRoot(args[0]);
    const std::string& what = args[1];
    // A wait may begin before the program has made its window.
    HWND vm = FindWindowW(u"Moltra_VM", nullptr);
    for (int i = 0; vm == nullptr && what == "wait" && i < 200; ++i) {
        Sleep(100);
        vm = FindWindowW(u"Moltra_VM", nullptr);
    }
    if (vm == nullptr) {
        std::fprintf(stderr, "moltra-device: Moltra_VM is not running\n");
        return 1;
    }
    if (args.size() == 2 && (what == "suspend" || what == "resume" || what == "stop")) {
        const UINT message = what == "suspend"  ? VM_CMD_SUSPEND_MIDLET
                             : what == "resume" ? VM_CMD_RESUME_MIDLET
                                                : VM_CMD_STOP_MIDLET;
        return PostMessageW(vm, message, 0, 0) ? 0 : 1;
    }
    if (args.size() == 2 && what == "state") {
        std::printf("%s\n", VmStateName(SendMessageW(vm, VM_CMD_GET_STATE, 0, 0)));
        return 0;
    }
    if (args.size() == 3 && what == "wait") {
        LRESULT wanted = -1;
        for (const auto& s : kVmStates)
            if (args[2] == s.name)
                wanted = s.state;
        if (wanted < 0)
            return Usage(), 2;
        // Polled: the tool has no window the program could tell.
        LRESULT state = -1;
        for (int i = 0; i < 200; ++i) {
            if (!IsWindow(vm)) {
                state = 0;
            } else {
                state = SendMessageW(vm, VM_CMD_GET_STATE, 0, 0);
            }
            if (state == wanted)
                return 0;
            Sleep(100);
        }
        std::fprintf(stderr, "moltra-device: the VM stayed %s\n", VmStateName(state));
        return 1;
    }
    return Usage(), 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage(), 2;
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "create")
        return Create(args);
    if (command == "info")
        return Info(args);
    if (command == "run")
        return Run(args);
    if (command == "profile")
        return Profile(args);
    if (command == "screenshot")
        return Screenshot(args);
    if (command == "windows")
        return Windows(args);
    if (command == "boxes")
        return Boxes(args);
    if (command == "answer")
        return Answer(args);
    if (command == "key")
        return Key(args);
    if (command == "clock")
        return Clock(args);
    if (command == "demo-suite")
        return DemoSuite(args);
    if (command == "vm")
        return Vm(args);
    Usage();
    return 2;
}
