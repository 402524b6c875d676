// The program entry: sets up the platform for the device named by
// MOLTRA_DEVICE, rebuilds the raw command line and calls WinMain. The exit
// code is WinMain's result.
//
// The command line is the one CreateProcessW was given (MOLTRA_CMDLINE), as it
// was given; a program started from a host shell gets its arguments joined by
// single spaces.
#include "core/device_root.h"
#include "core/utf.h"
#include "kernel/address_layout.h"
#include "kernel/process_internal.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    platform::kernel::ApplyAddressLayout();
    if (!platform::device::HasRoot()) {
        std::fprintf(stderr, "%s: no device (set MOLTRA_DEVICE to a device root made by the device tool)\n",
                     argc > 0 ? argv[0] : "program");
        return 1;
    }
    platform::kernel::SweepExitRecords();
    std::string commandLine;
    if (const char* raw = std::getenv("MOLTRA_CMDLINE")) {
        commandLine = raw;
        // Programs this one starts by other means must not inherit it.
        unsetenv("MOLTRA_CMDLINE");
    } else {
        for (int i = 1; i < argc; ++i) {
            if (i > 1)
                commandLine += ' ';
            commandLine += argv[i];
        }
    }
    std::u16string wide = platform::core::FromUtf8(commandLine);
    // The instance is the program's own module as the module table knows it,
    // so resources and module names can be asked of it as on the device.
    HINSTANCE instance = GetModuleHandleW(nullptr);
    int result = WinMain(instance, nullptr, wide.data(), 1 /* SW_SHOWNORMAL */);
    platform::kernel::PublishExitCode(static_cast<DWORD>(result));
    std::fflush(nullptr);
    return result;
}
