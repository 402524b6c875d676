// The device's temporary folder and unique temporary file names.
#include "device_path.h"
#include "file_object.h"

#include <errhandlingapi.h>
#include <fileapi.h>
#include <handleapi.h>
#include <processthreadsapi_ids.h>
#include <winerror.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {
constexpr char16_t kTempPath[] = u"\\Temp\\";
std::atomic<unsigned> g_counter{0};
}  // namespace

DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer)
{
    // sizeof counts the terminator too, so subtracting one gives the bare length: the path has six
    // characters, and seven is the smallest buffer accepted.
    DWORD length = sizeof(kTempPath) / sizeof(WCHAR) - 1;
    if (!lpBuffer || nBufferLength <= length) {
        SetLastError(ERROR_SUCCESS);
        return length + 1;  // size needed, terminator included
    }
    std::memcpy(lpBuffer, kTempPath, sizeof(kTempPath));
    SetLastError(ERROR_SUCCESS);
    return length;
}

UINT WINAPI GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName)
{
    using namespace platform::file;
    if (!lpPathName || !lpTempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    MappedPath folder = MapDevicePath(lpPathName);
    struct stat st {};
    // lstat does not follow links, so a folder that is itself a symbolic link is refused here
    // along with missing paths and plain files.
    if (!folder.ok() || !folder.exists || lstat(folder.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    std::u16string base(lpPathName);
    if (base.empty() || (base.back() != u'\\' && base.back() != u'/'))
        base += u'\\';
    // Up to three characters of the prefix, as Windows takes them.
    for (int i = 0; i < 3 && lpPrefixString && lpPrefixString[i]; ++i)
        base += lpPrefixString[i];
    // Digits are taken lowest first and then appended in reverse: 0x1A3 is stored as 3, A, 1 and
    // comes out as "1A3". The do loop runs at least once, so zero still yields "0".
    auto makeName = [&](unsigned number) {
        static const char16_t digits[] = u"0123456789ABCDEF";
        std::u16string name = base;
        char16_t hex[4];
        int n = 0;
        do {
            hex[n++] = digits[number & 0xF];
            number >>= 4;
        } while (number && n < 4);
        while (n)
            name += hex[--n];
        return name + u".tmp";
    };
    auto store = [&](const std::u16string& name) -> bool {
        // A length equal to MAX_PATH is refused as well, because the terminator needs the last
        // place in the caller's buffer.
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return false;
        }
        std::memcpy(lpTempFileName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
        return true;
    };
    if (uUnique != 0) {
        // A caller-chosen number: only the name is made, no file.
        if (!store(makeName(uUnique & 0xFFFF)))
            return 0;
        SetLastError(ERROR_SUCCESS);
        return uUnique;
    }
    // The process id and the counter spread the starting points, so processes and successive calls
    // seldom try the same names first. The loop then wraps through the 16-bit range once, skipping
    // 0 because that is the failure result.
    unsigned start = (static_cast<unsigned>(getpid()) * 7919u + g_counter.fetch_add(1) * 40503u) & 0xFFFF;
    for (unsigned i = 0; i < 0x10000; ++i) {
        unsigned number = (start + i) & 0xFFFF;
        if (number == 0)
            continue;
        std::u16string name = makeName(number);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        // Created exclusively: the name is unique once the file exists.
        OpenedFile f = OpenDeviceFile(name, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, WriteThrough::No);
        // Only a taken name moves the search on. Another error, such as a full disk, would most
        // likely repeat for each number, so it ends the call.
        if (f.error == ERROR_FILE_EXISTS)
            continue;
        if (f.error != ERROR_SUCCESS) {
            SetLastError(f.error);
            return 0;
        }
        // The empty file stays behind to reserve the name.
        close(f.fd);
        store(name);
        SetLastError(ERROR_SUCCESS);
        return number;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}
