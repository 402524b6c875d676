// A device program for the process tests, started through the entry shim.
// It writes the command line it was given and its module path to
// <root>/run/test_program.out, then:
//   "hang"          waits for ever (the test terminates it)
//   "<number> ..."  returns the number (32 bits) as its exit code
#include "core/device_root.h"
#include "core/utf.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR lpCmdLine, int)
{
    std::string line = platform::core::ToUtf8(lpCmdLine);
    {
        std::ofstream out(platform::device::HostPath("run/test_program.out"), std::ios::trunc);
        const char* module = std::getenv("MOLTRA_MODULE_PATH");
        out << line << '\n' << (module ? module : "") << '\n' << (instance ? "instance" : "none") << '\n';
    }
    if (line.rfind("hang", 0) == 0)
        Sleep(INFINITE);
    return static_cast<int>(std::strtoul(line.c_str(), nullptr, 10));
}
