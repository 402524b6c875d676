// Share modes across threads and processes. Every open file description
// holds shared OFD locks on bytes far beyond any file's end, one byte per
// fact: "open", "open for reading", "open for writing", "denies reading",
// "denies writing". An open probes the bytes its access and share mode
// conflict with; OFD locks belong to the open file description, so two
// handles of one process conflict like handles of two processes, and the
// kernel drops the locks when the last descriptor closes, also when a process
// dies. The probe and the taking of the locks run under a gate lock on the
// same file (a flock), so two opens never both pass.
#pragma once

#include <windef.h>

namespace platform::file {

class ShareGate {
public:
    explicit ShareGate(int fd);  // waits for the file's gate
    ~ShareGate();
    ShareGate(const ShareGate&) = delete;
    ShareGate& operator=(const ShareGate&) = delete;

private:
    int fd_;
};

enum class Access : unsigned { None = 0, Read = 1, Write = 2, ReadWrite = 3 };

// Under the gate: ERROR_SUCCESS with the locks of this open taken, or
// ERROR_SHARING_VIOLATION.
DWORD TakeShareLocks(int fd, Access access, DWORD shareMode);

// Under the gate: true when a handle other than fd has the file open.
bool IsOpenElsewhere(int fd);

}  // namespace platform::file
