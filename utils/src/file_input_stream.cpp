/*
 * Reads an existing file through a Win32 handle, with positions and sizes kept within int range.
 * Open must succeed before the other calls are useful; it reports failure by returning false,
 * whereas later read and seek failures throw IOException. Skip, Available and Tell all rest on
 * Seek and the file pointer held by the system, so no position is cached here.
 */
#include "utils/file_stream.h"

#include "utils/error_report.h"
#include "utils/exceptions.h"
#include "utils/string_util.h"

namespace {

// Call this straight after the failing API call, before another one can replace the last error.
[[noreturn]] void ThrowLastError(const char16_t* message)
{
    throw IOException(message, static_cast<int>(GetLastError()));
}

}  // namespace

// Any file already open is closed first, so a failed Open leaves the stream closed. Other
// processes may read the file meanwhile but not open it for writing.
bool FileInputStream::Open(const std::u16string& path)
{
    Close();
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        ErrorReport report(TRACE_ERROR, "FileInputStream::Open", __LINE__, "utils/FileStream");
        report << "CreateFile(" << path << ") failed, "
               << "err"
               << "=" << err;
        return false;
    }
    handle_ = h;
    path_ = path;
    return true;
}

// May return fewer bytes than asked, and 0 at the end of the file; callers needing the full length
// must compare, as DataInputStream::ReadFully does.
int FileInputStream::Read(void* destination, int length)
{
    if (!destination || length <= 0)
        return 0;
    DWORD read = 0;
    if (!ReadFile(handle_, destination, static_cast<DWORD>(length), &read, nullptr)) {
        DWORD err = GetLastError();
        std::u16string message;
        StringUtil::FormatW(&message, u"ReadFile() failed, error=%d", static_cast<int>(err));
        throw IOException(message, static_cast<int>(err));
    }
    return static_cast<int>(read);
}

// Returns int so that a byte of 0xFF, given as 255, stays distinct from -1 at the end of the file.
int FileInputStream::ReadByte()
{
    uint8_t b = 0;
    return Read(&b, 1) == 1 ? b : -1;
}

int FileInputStream::Skip(int count)
{
    if (count <= 0)
        return 0;
    int before = Tell();
    // Origin 1 is FILE_CURRENT.
    int after = Seek(count, 1);
    return after - before;
}

int FileInputStream::Available()
{
    DWORD size = ::GetFileSize(handle_, nullptr);
    if (size > 0x7FFFFFFF)
        ThrowLastError(u"FileSize exceeded INT_MAX");
    return static_cast<int>(size) - Tell();
}

// Origins 0, 1 and 2 are the start, current position and end. Others return -1 without moving the
// pointer.
int FileInputStream::Seek(int offset, int origin)
{
    if (origin < 0 || origin > 2)
        return -1;
    DWORD position = SetFilePointer(handle_, offset, nullptr, static_cast<DWORD>(origin));
    if (position == 0xFFFFFFFF)
        ThrowLastError(u"SetFilePointer() failed");
    if (position > 0x7FFFFFFF)
        ThrowLastError(u"SetFilePointer() exceeded INT_MAX");
    return static_cast<int>(position);
}

int FileInputStream::Tell()
{
    return Seek(0, FILE_CURRENT);
}

int FileInputStream::GetSize() const
{
    DWORD size = ::GetFileSize(handle_, nullptr);
    if (size == 0xFFFFFFFF)
        ThrowLastError(u"GetFileSize() failed");
    if (size > 0x7FFFFFFF)
        ThrowLastError(u"GetFileSize() exceeded INT_MAX");
    return static_cast<int>(size);
}

void FileInputStream::Close()
{
    if (handle_ == INVALID_HANDLE_VALUE)
        return;
    if (!CloseHandle(handle_)) {
        DWORD err = GetLastError();
        ErrorReport report(TRACE_ERROR, "FileInputStream::Close", __LINE__, "utils/FileStream");
        report << "CloseHandle("
               << "m_hFile"
               << "=" << static_cast<const void*>(handle_) << ") failed, "
               << "err"
               << "=" << err;
    }
    // The handle is forgotten even if closing failed, so it is not closed a second time.
    handle_ = INVALID_HANDLE_VALUE;
    path_.clear();
}
