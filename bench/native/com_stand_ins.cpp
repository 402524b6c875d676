// Native stand-ins for the COM core around the imaging factory: the JPEG
// benchmark measures the factory's decode and the porting layer's image
// creation, not the class registry or the apartments, so CoCreateInstance
// makes the imaging factory directly and refuses every other class.
#include "com/com_internal.h"

#include <windows.h>
#include <imaging.h>
#include <objbase.h>

#include <cstring>

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD)
{
    return S_OK;
}

void WINAPI CoUninitialize() {}

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD, REFIID iid, LPVOID* object)
{
    if (outer || std::memcmp(&clsid, &CLSID_ImagingFactory, sizeof clsid) != 0)
        return REGDB_E_CLASSNOTREG;
    return platform::com::CreateImagingFactory(iid, object);
}

// Files: the benchmark decodes from memory, never from a file.
HANDLE WINAPI CreateFileW(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)
{
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

DWORD WINAPI GetFileSize(HANDLE, LPDWORD)
{
    return INVALID_FILE_SIZE;
}

BOOL WINAPI ReadFile(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED)
{
    return FALSE;
}
