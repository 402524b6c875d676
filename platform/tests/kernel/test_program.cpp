// A device program for the process tests, started through the entry shim.
// It writes the command line it was given and its module path to
// <root>/run/test_program.out, then:
//   "hang"          waits for ever (the test terminates it)
//   "<number> ..."  returns the number (32 bits) as its exit code
//   "window ..."    first makes a window (so it has a message socket),
//                   then goes on with the rest of the line
//   "exit <number>" ends with ExitProcess and that code
#include "core/device_root.h"
#include "core/utf.h"

#include <windows.h>
#include <winuser.h>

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
    if (line.rfind("window ", 0) == 0) {
        line.erase(0, 7);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"TestProgram";
        RegisterClassW(&wc);
        CreateWindowExW(0, u"TestProgram", u"", WS_DISABLED, 0, 0, 10, 10, nullptr, nullptr, instance, nullptr);
    }
    if (line.rfind("hang", 0) == 0)
        Sleep(INFINITE);
    if (line.rfind("exit ", 0) == 0)
        ExitProcess(static_cast<UINT>(std::strtoul(line.c_str() + 5, nullptr, 10)));
    return static_cast<int>(std::strtoul(line.c_str(), nullptr, 10));
}
