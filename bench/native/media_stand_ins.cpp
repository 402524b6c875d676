// Native stand-ins for what the media graph needs of the platform around it:
// the device's files (a device path names a host file below <root>/fs, as on
// the simulated device), COM's creation of the graph classes, a fresh device
// root, and the few calls the graph makes of the window manager, the module
// loader and fault injection. The multimedia timers and the device clock are
// the platform's own (platform/src/time), built here from the same sources,
// so the graph ticks on the virtual clock exactly as it does in the i386
// build.
#include "com/com_internal.h"
#include "com/dshow_capture.h"
#include "device_root.h"

#include <errhandlingapi.h>
#include <fileapi.h>
#include <handleapi.h>
#include <libloaderapi.h>
#include <objbase.h>
#include <synchapi.h>
#include <winerror.h>
#include <winuser.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace {

std::string HostPath(LPCWSTR devicePath)
{
    const char* root = std::getenv("MOLTRA_DEVICE");
    std::string path = std::string(root ? root : ".") + "/fs";
    if (!devicePath || devicePath[0] != u'\\')
        path += '/';
    for (const WCHAR* c = devicePath; c && *c; ++c)
        path += *c == u'\\' ? '/' : static_cast<char>(*c < 0x80 ? *c : '_');
    return path;
}

// A handle is the descriptor plus one, so that no handle is null.
int Fd(HANDLE handle)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(handle)) - 1;
}

}  // namespace

// ---- the device's files ----

HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                          HANDLE)
{
    int flags = (access & GENERIC_WRITE) ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (disposition == CREATE_ALWAYS)
        flags |= O_CREAT | O_TRUNC;
    else if (disposition == OPEN_ALWAYS)
        flags |= O_CREAT;
    else if (disposition == CREATE_NEW)
        flags |= O_CREAT | O_EXCL;
    const int fd = ::open(HostPath(name).c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1);
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD read, LPOVERLAPPED)
{
    DWORD total = 0;
    while (total < bytes) {
        const ssize_t n = ::read(Fd(file), static_cast<char*>(buffer) + total, bytes - total);
        if (n < 0)
            return FALSE;
        if (n == 0)
            break;
        total += static_cast<DWORD>(n);
    }
    if (read)
        *read = total;
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD written, LPOVERLAPPED)
{
    DWORD total = 0;
    while (total < bytes) {
        const ssize_t n = ::write(Fd(file), static_cast<const char*>(buffer) + total, bytes - total);
        if (n <= 0)
            return FALSE;
        total += static_cast<DWORD>(n);
    }
    if (written)
        *written = total;
    return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG, DWORD method)
{
    const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_END ? SEEK_END : SEEK_CUR;
    const off_t at = ::lseek(Fd(file), distance, whence);
    return at < 0 ? INVALID_SET_FILE_POINTER : static_cast<DWORD>(at);
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD high)
{
    struct stat info {};
    if (::fstat(Fd(file), &info) != 0)
        return INVALID_FILE_SIZE;
    if (high)
        *high = 0;
    return static_cast<DWORD>(info.st_size);
}

BOOL WINAPI CloseHandle(HANDLE handle)
{
    return ::close(Fd(handle)) == 0;
}

BOOL WINAPI DeleteFileW(LPCWSTR name)
{
    return ::unlink(HostPath(name).c_str()) == 0;
}

BOOL WINAPI CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES)
{
    return ::mkdir(HostPath(name).c_str(), 0755) == 0;
}

void WINAPI Sleep(DWORD ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- COM: the graph's classes only ----

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD)
{
    return S_OK;
}

void WINAPI CoUninitialize() {}

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD, REFIID riid, LPVOID* ppv)
{
    using namespace platform::com;
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    static const struct {
        const CLSID* clsid;
        HRESULT (*create)(REFIID, void**);
    } kClasses[] = {
        {&CLSID_FilterGraph, &CreateFilterGraph},     {&CLSID_CaptureGraphBuilder2, &CreateCaptureGraphBuilder},
        {&CLSID_AudioCapture, &CreateAudioCapture},   {&CLSID_WavDest, &CreateWavDest},
        {&CLSID_FileWriter, &CreateFileWriter},       {&CLSID_DMOWrapperFilter, &CreateDmoWrapper},
        {&CLSID_AmrFileFilter, &CreateAmrFileFilter},
    };
    for (const auto& c : kClasses) {
        if (*c.clsid == clsid)
            return c.create(riid, ppv);
    }
    return REGDB_E_CLASSNOTREG;
}

// ---- what the graph asks of the window manager and the module loader ----

// The benchmark gives the graph no notification window.
BOOL WINAPI PostMessageW(HWND, UINT, WPARAM, LPARAM)
{
    return TRUE;
}

// No filter library is loaded: AMR and AAC files do not render here.
HMODULE WINAPI GetModuleHandleW(LPCWSTR)
{
    return nullptr;
}

namespace platform::core {

bool ShouldFail(const char*)
{
    return false;
}

}  // namespace platform::core

// The device clock's wall-clock offset lives in the profile; the benchmarks
// never move it.
namespace platform::device {

bool HasRoot()
{
    return false;
}
int64_t ProfileInt(std::string_view, int64_t fallback)
{
    return fallback;
}
void ProfileSetInt(std::string_view, int64_t) {}

}  // namespace platform::device

// ---- a fresh device root: the folders the graph and the microphone use ----

namespace test_support {

DeviceRoot::DeviceRoot()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/moltra-bench-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("DeviceRoot: mkdtemp failed");
    path_ = pattern;
    std::filesystem::create_directories(path_ + "/fs");
    setenv("MOLTRA_DEVICE", path_.c_str(), 1);
}

DeviceRoot::~DeviceRoot()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string DeviceRoot::HostPath(const std::string& relative) const
{
    return path_ + "/" + relative;
}

}  // namespace test_support
