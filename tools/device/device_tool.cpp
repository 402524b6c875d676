// moltra-device: makes simulated devices and works them from the command line.
//
//   moltra-device create <root> [--programs <folder>]
//   moltra-device info <root>
//   moltra-device run <root> <program> [command line]
//   moltra-device profile <root> <key>=<value>...
#include "device_seed.h"

#include "core/device_root.h"
#include "core/utf.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

void Usage()
{
    std::fprintf(stderr,
                 "usage: moltra-device create <root> [--programs <folder>]\n"
                 "       moltra-device info <root>\n"
                 "       moltra-device run <root> <program> [command line]\n"
                 "       moltra-device profile <root> <key>=<value>...\n");
}

void UseRoot(const std::string& root)
{
    platform::device::SetRoot(std::filesystem::absolute(root).string());
}

int Create(const std::vector<std::string>& args)
{
    if (args.empty()) return Usage(), 2;
    tools::device::SeedOptions options;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--programs" && i + 1 < args.size())
            options.programDir = args[++i];
        else
            return Usage(), 2;
    }
    namespace fs = std::filesystem;
    fs::create_directories(args[0]);
    if (!fs::is_empty(args[0])) {
        std::fprintf(stderr, "moltra-device: %s is not empty\n", args[0].c_str());
        return 1;
    }
    for (const char* dir : {"fs", "run", "devices"}) fs::create_directories(fs::path(args[0]) / dir);
    {
        std::ofstream profile(fs::path(args[0]) / "profile.conf");
        profile << "# device profile\n"
                   "screen.width=240\nscreen.height=320\nscreen.dpi=96\nlangid=0x0409\n"
                   "memory.total_phys=67108864\nmemory.avail_phys=33554432\n"
                   "disk.total=134217728\ndisk.free=67108864\n";
    }
    UseRoot(args[0]);
    std::string error;
    if (!tools::device::SeedInstallation(options, &error)) {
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
        if (rc != ERROR_SUCCESS) break;
        std::string n = platform::core::ToUtf8(std::u16string(name, nameLen));
        if (type == REG_DWORD && size == 4) {
            DWORD v;
            std::memcpy(&v, data, 4);
            std::printf("  %-22s DWORD %lu\n", n.c_str(), static_cast<unsigned long>(v));
        } else if (type == REG_SZ) {
            std::u16string v(reinterpret_cast<const char16_t*>(data), size / 2);
            while (!v.empty() && v.back() == 0) v.pop_back();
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
    if (args.size() != 1) return Usage(), 2;
    UseRoot(args[0]);
    std::printf("device root %s\n", platform::device::RootPath().c_str());
    PrintSettings();
    namespace fs = std::filesystem;
    std::printf("installation folder \\Program Files\\Moltra:\n");
    std::error_code ec;
    for (const auto& entry :
         fs::recursive_directory_iterator(fs::path(args[0]) / "fs/Program Files/Moltra", ec)) {
        std::string rel = fs::relative(entry.path(), fs::path(args[0]) / "fs/Program Files/Moltra").string();
        std::printf("  %s%s\n", rel.c_str(), entry.is_directory() ? "\\" : "");
    }
    return 0;
}

int Run(const std::vector<std::string>& args)
{
    if (args.size() < 2) return Usage(), 2;
    UseRoot(args[0]);
    std::string program = args[1];
    if (program.find('\\') == std::string::npos) program = "\\Program Files\\Moltra\\" + program + ".exe";
    std::string cmdLine;
    for (size_t i = 2; i < args.size(); ++i) {
        if (i > 2) cmdLine += ' ';
        cmdLine += args[i];
    }
    std::u16string wProgram = platform::core::FromUtf8(program);
    std::u16string wCmdLine = platform::core::FromUtf8(cmdLine);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(wProgram.c_str(), wCmdLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        nullptr, &pi)) {
        std::fprintf(stderr, "moltra-device: cannot start %s (error %lu)\n", program.c_str(),
                     static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    std::printf("%s ended with exit code %lu\n", program.c_str(), static_cast<unsigned long>(code));
    return 0;
}

int Profile(const std::vector<std::string>& args)
{
    if (args.size() < 2) return Usage(), 2;
    UseRoot(args[0]);
    for (size_t i = 1; i < args.size(); ++i) {
        size_t eq = args[i].find('=');
        if (eq == std::string::npos) return Usage(), 2;
        platform::device::ProfileSet(args[i].substr(0, eq), args[i].substr(eq + 1));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage(), 2;
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "create") return Create(args);
    if (command == "info") return Info(args);
    if (command == "run") return Run(args);
    if (command == "profile") return Profile(args);
    Usage();
    return 2;
}
