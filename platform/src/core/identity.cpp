// Thread and process ids are the host's: unique across every process of the
// device, so a thread id can be the target of a post from another process.
#include <windef.h>

#include <sys/syscall.h>
#include <unistd.h>

DWORD WINAPI GetCurrentThreadId()
{
    static thread_local DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

DWORD WINAPI GetCurrentProcessId()
{
    return static_cast<DWORD>(getpid());
}
