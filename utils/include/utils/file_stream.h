// File streams over a Win32 file handle, with 32-bit signed positions and
// sizes (files of 2 GiB or more are refused).
#pragma once

#include "utils/capabilities.h"
#include "utils/streams.h"

#include <windows.h>

#include <string>

// Gives byte-stream access to a file through a Win32 handle that each stream object owns, next to
// the path text it reports as its name. A stream starts without a handle, so Open or Create comes
// before any transfer. The reading and writing classes share no state.
class FileInputStream final : public IInputStream,
                              public ICloseable,
                              public ISeekable,
                              public IGetSizable,
                              public IGetNamable {
public:
    FileInputStream() = default;
    // A copy would hold the same handle, and the second destructor would close it again, perhaps
    // after Windows had reused its value.
    FileInputStream(const FileInputStream&) = delete;
    FileInputStream& operator=(const FileInputStream&) = delete;
    // The owner closes the stream; the destructor closes what is left open.
    ~FileInputStream() { Close(); }

    bool Open(const std::u16string& path);
    int Read(void* destination, int length) override;
    int ReadByte() override;
    int Skip(int count) override;
    int Available() override;
    int Seek(int offset, int origin) override;
    int Tell() override;
    int GetSize() const override;
    void Close() override;
    // Points into path_, so the pointer is good only while the stream lives and path_ is
    // unchanged.
    const WCHAR* GetName() const override { return path_.c_str(); }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::u16string path_;
};

class FileOutputStream final : public IOutputStream,
                               public IFlushable,
                               public ICloseable,
                               public ISeekable,
                               public IGetSizable,
                               public IResizable,
                               public IGetNamable {
public:
    FileOutputStream() = default;
    FileOutputStream(const FileOutputStream&) = delete;
    FileOutputStream& operator=(const FileOutputStream&) = delete;
    // Runs Close even when nothing was opened or the owner has closed already, so Close must
    // accept a stream without a handle.
    ~FileOutputStream() { Close(); }

    // disposition: the CreateFileW values (CREATE_ALWAYS, OPEN_ALWAYS, ...).
    bool Create(const std::u16string& path, DWORD disposition);
    // Tests against INVALID_HANDLE_VALUE, which CreateFileW returns on failure; a null handle
    // would count as open.
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    int Write(const void* source, int length) override;
    void WriteByte(int value) override;
    void Flush() override;
    int Seek(int offset, int origin) override;
    int Tell() override;
    int GetSize() const override;
    void Resize(int newSize) override;
    void Close() override;
    const WCHAR* GetName() const override { return path_.c_str(); }

private:
    // Must return to INVALID_HANDLE_VALUE once closed, or IsOpen would keep answering true.
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::u16string path_;
};
