// Failure-reporting wrappers around the Win32 file, directory and handle
// calls. Every failure writes one error line quoting the call, its argument
// and the error code; callers see only the result.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

class IByteArray;

namespace FileUtil {

// The whole file into data; a caller-owned array that cannot take it throws
// IOException "not enough memory" (8).
bool LoadFile(const std::u16string& path, IByteArray& data);
// All ones on failure.
uint64_t GetFileSize(const std::u16string& path);
// Creates or overwrites the file with exactly size bytes.
bool SaveFile(const std::u16string& path, const void* data, DWORD size);
bool SaveByteArray(const std::u16string& path, const IByteArray& data);
// Bytes available to the caller and used on the root volume, in full
// whatever the volume's size.
BOOL GetRootDiskSpace(uint64_t* freeBytes, uint64_t* usedBytes);

}  // namespace FileUtil

namespace PathUtil {

bool CreateDirectoryRecursively(const std::u16string& path);
// True for files and directories; a missing path leaves an error line.
bool CheckFileExistence(const std::u16string& path);
bool CheckedSetFileAttributes(const std::u16string& path, DWORD attributes);
bool CheckedDeleteFile(const std::u16string& path);
// A name in directory that does not exist, ending in extension; empty on
// failure.
std::u16string& GenerateTempFileName(std::u16string& out, const std::u16string& directory,
                                     const std::u16string& extension);

}  // namespace PathUtil

// Owns one Win32 handle; 0 and INVALID_HANDLE_VALUE both mean none.
class WinHandle {
public:
    explicit WinHandle(HANDLE handle = nullptr) : handle(handle) {}
    ~WinHandle() { Close(); }
    WinHandle(const WinHandle&) = delete;
    WinHandle& operator=(const WinHandle&) = delete;

    void Close();
    HANDLE Get() const { return handle; }

    HANDLE handle;
};

// Path texts (no file-system access).
namespace PathUtil {

// The part after the last '\' or '/'; the whole path when there is none.
std::u16string GetFileName(const std::u16string& path);
// The part before the last '\' or '/'; empty when there is none.
std::u16string GetDirectoryPart(const std::u16string& path);
// The path without its last '.'-suffix (the whole path when it has no '.'),
// followed by newExtension.
std::u16string ChangeExtension(const std::u16string& path, const std::u16string& newExtension);
// Characters not allowed in file names (control characters and
// \ / : * ? " < > |) replaced by replacement.
std::u16string& SanitizeFileName(std::u16string& out, const std::u16string& name, WCHAR replacement);

}  // namespace PathUtil
