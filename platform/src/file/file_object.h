// An open device file: the host descriptor (which carries the share-mode
// locks), the access it was opened with and its side-store key.
#pragma once

#include "core/handle_table.h"
#include "share_lock.h"

#include <windef.h>

#include <string>
#include <string_view>

namespace platform::file {

class FileObject : public core::KernelObject {
public:
    FileObject(int fd, Access access, std::string key) : fd_(fd), access_(access), key_(std::move(key)) {}
    ~FileObject() override;
    core::ObjectKind Kind() const override { return core::ObjectKind::File; }

    int Fd() const { return fd_; }
    bool CanRead() const { return (static_cast<unsigned>(access_) & 1) != 0; }
    bool CanWrite() const { return (static_cast<unsigned>(access_) & 2) != 0; }
    const std::string& Key() const { return key_; }

private:
    int fd_;
    Access access_;
    std::string key_;
};

struct OpenedFile {
    DWORD error = 0;  // ERROR_SUCCESS or the Win32 error
    int fd = -1;
    bool existed = false;
    Access access = Access::None;
    std::string key;
};

enum class WriteThrough { No, Yes };

// Opens a device file with CreateFileW's rules: dispositions, the read-only
// attribute and share modes. attributes are the flags a new file gets.
OpenedFile OpenDeviceFile(std::u16string_view path, DWORD desiredAccess, DWORD shareMode, DWORD disposition,
                          DWORD attributes, WriteThrough writeThrough);

// Writes like WriteFile: honours the "disk full" conditions (fault
// "WriteFile", profile disk.full=1). Returns ERROR_SUCCESS or the error, with
// the bytes actually written.
DWORD WriteWithDiskRules(int fd, const void* data, size_t size, size_t* written);

}  // namespace platform::file
