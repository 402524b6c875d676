// Native stand-in for the 3D engine's benchmark: the process exit that the
// engine's port (natives/m3g_port.cpp) takes for a failure outside any
// operation. The benchmark's operations never end the process so; should one
// do it, the program ends with the code as the device's would.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

void WINAPI ExitProcess(UINT uExitCode)
{
    std::fprintf(stderr, "bench: the 3D engine ended the process (exit code %u)\n", uExitCode);
    std::exit(static_cast<int>(uExitCode));
}
