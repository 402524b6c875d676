/*
 * Writes a file through a Win32 handle, with positions and sizes kept within int range. Create
 * opens the file and returns false on failure, while later write, seek and size failures are
 * logged and thrown together with the path. Failed calls give an IOException carrying the Win32
 * error; an oversized position or size gives a plain CppException. Flush and Close only log their
 * failures.
 */
#include "utils/file_stream.h"

#include "utils/error_report.h"
#include "utils/exceptions.h"

namespace {

const char kSource[] = "utils/FileStream";

// Reports a failed call, then throws IOException with the report's text and
// the converted Win32 error.
[[noreturn]] void ReportAndThrow(const char* function, const std::u16string& path, const char* call, DWORD err)
{
    std::u16string text;
    {
        ErrorReport report(TRACE_ERROR, function, __LINE__, kSource);
        report << path << call << "err"
               << "=" << err;
        report.GetText(text);
    }
    throw IOException(text, static_cast<int>(err));
}

// Used when the system call itself succeeded, so there is no Win32 error to carry. A handler for
// IOException alone does not catch what this throws.
[[noreturn]] void ReportTooLarge(const char* function, const std::u16string& path)
{
    std::u16string text;
    {
        ErrorReport report(TRACE_ERROR, function, __LINE__, kSource);
        report << path << ", SetFilePointer() exceeded INT_MAX";
        report.GetText(text);
    }
    throw CppException(text);
}

}  // namespace

// The disposition decides what happens to an existing file; CREATE_ALWAYS, for instance, empties
// it. A previously open file is closed first, even if the new one then fails to open. Others may
// read the file while it is being written.
bool FileOutputStream::Create(const std::u16string& path, DWORD disposition)
{
    Close();
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        ErrorReport report(TRACE_ERROR, "FileOutputStream::Create", __LINE__, kSource);
        report << path << ", CreateFile() failed, "
               << "err"
               << "=" << err;
        return false;
    }
    handle_ = h;
    path_ = path;
    return true;
}

// Null or non-positive input writes nothing and returns 0. The result can be less than length,
// which callers such as DataOutputStream::WriteFully turn into an error.
int FileOutputStream::Write(const void* source, int length)
{
    if (!source || length <= 0)
        return 0;
    DWORD written = 0;
    if (!WriteFile(handle_, source, static_cast<DWORD>(length), &written, nullptr))
        ReportAndThrow("FileOutputStream::Write", path_, ", WriteFile() failed, ", GetLastError());
    return static_cast<int>(written);
}

void FileOutputStream::WriteByte(int value)
{
    // Only the low 8 bits are kept: 0x141 is written as 0x41.
    uint8_t b = static_cast<uint8_t>(value);
    DWORD written = 0;
    if (!WriteFile(handle_, &b, 1, &written, nullptr) || written != 1)
        ReportAndThrow("FileOutputStream::WriteByte", path_, ", WriteFile() failed, ", GetLastError());
}

void FileOutputStream::Flush()
{
    if (!FlushFileBuffers(handle_))
        TraceLog_PrintfW(TRACE_ERROR, "FileOutputStream::Flush", __LINE__, false, true,
                         u"%s, FlushFileBuffers() failed, err=%d", path_.c_str(), static_cast<int>(GetLastError()));
}

int FileOutputStream::Seek(int offset, int origin)
{
    if (origin < 0 || origin > 2)
        return -1;
    DWORD position = SetFilePointer(handle_, offset, nullptr, static_cast<DWORD>(origin));
    // This test must come before the INT_MAX test below, since 0xFFFFFFFF is also above 0x7FFFFFFF
    // and would be reported as a size problem.
    if (position == 0xFFFFFFFF) {
        DWORD err = GetLastError();
        std::u16string text;
        {
            ErrorReport report(TRACE_ERROR, "FileOutputStream::Seek", __LINE__, kSource);
            report << path_ << ", SetFilePointer("
                   << "offset"
                   << "=" << offset << ", "
                   << "dwMethod"
                   << "=" << origin << ") failed, "
                   << "err"
                   << "=" << err;
            report.GetText(text);
        }
        throw IOException(text, static_cast<int>(err));
    }
    // The pointer has already moved by the time this throws.
    if (position > 0x7FFFFFFF)
        ReportTooLarge("FileOutputStream::Seek", path_);
    return static_cast<int>(position);
}

int FileOutputStream::Tell()
{
    DWORD position = SetFilePointer(handle_, 0, nullptr, FILE_CURRENT);
    if (position == 0xFFFFFFFF)
        ReportAndThrow("FileOutputStream::Tell", path_, ", SetFilePointer(0,FILE_CURRENT) failed, ",
                       GetLastError());
    if (position > 0x7FFFFFFF)
        ReportTooLarge("FileOutputStream::Tell", path_);
    return static_cast<int>(position);
}

int FileOutputStream::GetSize() const
{
    DWORD size = ::GetFileSize(handle_, nullptr);
    if (size == 0xFFFFFFFF)
        ReportAndThrow("FileOutputStream::GetSize", path_, ", GetFileSize() failed, ", GetLastError());
    if (size > 0x7FFFFFFF) {
        std::u16string text;
        {
            ErrorReport report(TRACE_ERROR, "FileOutputStream::GetSize", __LINE__, kSource);
            report << path_ << ", GetFileSize() exceeded INT_MAX";
            report.GetText(text);
        }
        throw CppException(text);
    }
    return static_cast<int>(size);
}

// SetEndOfFile cuts or extends the file at the current pointer, so the pointer is moved to the new
// size and put back afterwards. Shrinking from position 100 to size 40 leaves the pointer at 100,
// past the new end.
void FileOutputStream::Resize(int newSize)
{
    int position = Tell();
    Seek(newSize, FILE_BEGIN);
    BOOL ok = SetEndOfFile(handle_);
    // Saved before the second Seek, whose own system call could replace the error. The throw waits
    // until the position is restored.
    DWORD err = GetLastError();
    Seek(position, FILE_BEGIN);
    if (!ok)
        ReportAndThrow("FileOutputStream::Resize", path_, ", SetEndOfFile() failed, ", err);
}

void FileOutputStream::Close()
{
    if (handle_ == INVALID_HANDLE_VALUE)
        return;
    if (!CloseHandle(handle_)) {
        DWORD err = GetLastError();
        ErrorReport report(TRACE_ERROR, "FileOutputStream::Close", __LINE__, kSource);
        report << path_ << ", CloseHandle() failed, "
               << "err"
               << "=" << err;
    }
    // Cleared whether or not closing worked, which makes a second Close, or the one at the start
    // of Create, do nothing.
    handle_ = INVALID_HANDLE_VALUE;
    path_.clear();
}
