/*
 * Offers whole-file loading and saving, plus path helpers for creating directories, deleting files
 * and making temporary names. System failures are turned into a false or otherwise recognisable
 * result instead of an exception, and most are also logged with the path and error code. Files are
 * opened through WinHandle, so early returns still close them. GenerateTempFileName builds on the
 * other path helpers.
 */
#include "utils/file_util.h"

#include "utils/byte_array.h"
#include "utils/error_report.h"

namespace {

const char kSource[] = "utils/FileUtil";

// Takes the error as an argument, so it is read before the report's own calls can change it.
void ReportFailure(const char* function, const char* call, const std::u16string& path, DWORD err)
{
    ErrorReport report(TRACE_ERROR, function, __LINE__, kSource);
    report << call << "(" << path << ") failed, "
           << "err"
           << "=" << err;
}

}  // namespace

namespace FileUtil {

// Fills data with the whole file. An empty file succeeds with size 0 and no read, whereas a short
// read is a failure. By then data has already been resized, so its old content is not kept.
bool LoadFile(const std::u16string& path, IByteArray& data)
{
    WinHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        ReportFailure("FileUtil::LoadFile", "CreateFile", path, GetLastError());
        return false;
    }
    DWORD size = ::GetFileSize(file.Get(), nullptr);
    if (size == 0xFFFFFFFF || size > 0x7FFFFFFF) {
        ReportFailure("FileUtil::LoadFile", "GetFileSize", path, GetLastError());
        return false;
    }
    data.Resize(static_cast<int>(size));  // may throw "not enough memory"; the handle still closes
    if (size > 0) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), data.GetBuffer(), size, &read, nullptr) || read != size) {
            ReportFailure("FileUtil::LoadFile", "ReadFile", path, GetLastError());
            return false;
        }
    }
    return true;
}

uint64_t GetFileSize(const std::u16string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info)) {
        ReportFailure("FileUtil::GetFileSize", "GetFileAttributesEx", path, GetLastError());
        // All bits set marks failure, because 0 is a valid size for an empty file.
        return ~static_cast<uint64_t>(0);
    }
    // Joins the two halves: high 1 and low 5 give 4294967301. The cast must come before the shift,
    // as a 32-bit value cannot be shifted by 32.
    return (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

// CREATE_ALWAYS empties an existing file before writing, so a failed write does not bring the old
// content back. Share mode 0 keeps others out meanwhile. With size 0 data is not touched and an
// empty file results.
bool SaveFile(const std::u16string& path, const void* data, DWORD size)
{
    WinHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        ReportFailure("FileUtil::SaveFile", "CreateFile", path, GetLastError());
        return false;
    }
    DWORD written = 0;
    if (size > 0 && (!WriteFile(file.Get(), data, size, &written, nullptr) || written != size)) {
        ReportFailure("FileUtil::SaveFile", "WriteFile", path, GetLastError());
        return false;
    }
    return true;
}

bool SaveByteArray(const std::u16string& path, const IByteArray& data)
{
    return SaveFile(path, data.GetBuffer(), static_cast<DWORD>(data.GetSize()));
}

// Both outputs stay untouched on failure. Free space is what the caller may use, which a quota can
// make smaller than the disk's total free space; the rest counts as used.
BOOL GetRootDiskSpace(uint64_t* freeBytes, uint64_t* usedBytes)
{
    ULARGE_INTEGER available, total, totalFree;
    BOOL ok = GetDiskFreeSpaceExW(u"\\", &available, &total, &totalFree);
    if (!ok)
        return ok;
    *freeBytes = available.QuadPart;
    *usedBytes = total.QuadPart >= available.QuadPart ? total.QuadPart - available.QuadPart : 0;
    return ok;
}

}  // namespace FileUtil

namespace PathUtil {

// Creates each parent in turn, since CreateDirectory makes only the last level. For "\a\b" the
// prefixes are "\a" and then "\a\b". One trailing backslash is dropped first, so the full path is
// not tried twice.
bool CreateDirectoryRecursively(const std::u16string& path)
{
    std::u16string copy = path;
    if (!copy.empty() && copy.back() == u'\\')
        copy.pop_back();
    // Starting at 1 skips a leading backslash, and running to size() inclusive makes the full path
    // the last prefix.
    for (size_t i = 1; i <= copy.size(); ++i) {
        if (i < copy.size() && copy[i] != u'\\')
            continue;
        std::u16string prefix = copy.substr(0, i);
        if (!CreateDirectoryW(prefix.c_str(), nullptr)) {
            DWORD err = GetLastError();
            // An existing level is fine and the walk goes on; other errors stop it, leaving the
            // levels already created in place.
            if (err == ERROR_ALREADY_EXISTS)
                continue;
            ErrorReport report(TRACE_ERROR, "PathUtil::CreateDirectoryRecursively", __LINE__, kSource);
            report << "CreateDirectory(" << prefix << ") failed, "
                   << "dwErr"
                   << "=" << err;
            return false;
        }
    }
    return true;
}

// True for directories as well as files. A missing path is logged as an error, not just answered
// with false.
bool CheckFileExistence(const std::u16string& path)
{
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    DWORD err = GetLastError();
    ErrorReport report(TRACE_ERROR, "PathUtil::CheckFileExistence", __LINE__, kSource);
    report << "GetFileAttributes(" << path << ") failed,"
           << "dwErr"
           << "=" << err;
    return false;
}

bool CheckedSetFileAttributes(const std::u16string& path, DWORD attributes)
{
    if (SetFileAttributesW(path.c_str(), attributes))
        return true;
    DWORD err = GetLastError();
    ErrorReport report(TRACE_ERROR, "PathUtil::CheckedSetFileAttributes", __LINE__, kSource);
    report << "SetFileAttributes(" << path << ","
           << reinterpret_cast<const void*>(static_cast<uintptr_t>(attributes)) << ") failed, "
           << "err"
           << "=" << err;
    return false;
}

bool CheckedDeleteFile(const std::u16string& path)
{
    // Clears the read-only attribute, which would make DeleteFile fail. The result is ignored
    // because the deletion decides the outcome.
    CheckedSetFileAttributes(path, FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileW(path.c_str()))
        return true;
    ReportFailure("PathUtil::CheckedDeleteFile", "DeleteFile", path, GetLastError());
    return false;
}

// Returns out itself, left empty on failure, so callers should test for that. The directory is
// created if needed.
std::u16string& GenerateTempFileName(std::u16string& out, const std::u16string& directory,
                                     const std::u16string& extension)
{
    out.clear();
    if (!CreateDirectoryRecursively(directory))
        return out;
    WCHAR name[MAX_PATH] = {};
    // With 0 as the unique number, the system picks a free name and creates an empty file to claim
    // it.
    if (!GetTempFileNameW(directory.c_str(), u"", 0, name)) {
        DWORD err = GetLastError();
        ErrorReport report(TRACE_ERROR, "PathUtil::GenerateTempFileName", __LINE__, kSource);
        report << "GetTempFileName(" << directory << ")failed, "
               << "err"
               << "=" << err;
        return out;
    }
    // Removes that placeholder, since the final name has the extension added. The resulting file
    // is neither created nor reserved here.
    CheckedDeleteFile(name);
    out = name;
    out += extension;
    return out;
}

}  // namespace PathUtil

// Null and INVALID_HANDLE_VALUE both mean there is nothing to close, because Win32 calls differ in
// which they return on failure. Setting null at the end makes a repeated call harmless.
void WinHandle::Close()
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    if (!CloseHandle(handle)) {
        DWORD err = GetLastError();
        ErrorReport report(TRACE_ERROR, "WinHandle::Close", __LINE__, kSource);
        report << "CloseHandle(" << static_cast<const void*>(handle) << ") failed, "
               << "err"
               << "=" << err;
    }
    handle = nullptr;
}
