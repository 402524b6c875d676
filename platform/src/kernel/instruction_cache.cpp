// FlushInstructionCache: x86 keeps the instruction cache coherent with data
// writes, so code written at run time needs no flush; the call still checks
// its handle as on the device.
#include <errhandlingapi.h>
#include <kfuncs.h>
#include <winerror.h>

BOOL WINAPI FlushInstructionCache(HANDLE hProcess, LPCVOID, SIZE_T)
{
    if (!hProcess) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
