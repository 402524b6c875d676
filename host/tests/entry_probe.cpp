// A device program that checks what the entry hands WinMain: exit code 0
// when the instance is the program's own module (its name and its language
// module's strings can be asked of it), else the number of the first check
// that failed.
#include <windows.h>
#include <winuser.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR, int)
{
    if (instance == nullptr || instance != GetModuleHandleW(nullptr))
        return 1;
    if (previous != nullptr)
        return 2;
    WCHAR path[MAX_PATH] = {};
    if (GetModuleFileNameW(instance, path, MAX_PATH) == 0)
        return 3;
    WCHAR text[32] = {};
    if (LoadStringW(instance, 2522, text, 32) <= 0)
        return 4;
    return 0;
}
