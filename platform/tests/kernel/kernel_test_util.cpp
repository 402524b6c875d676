#include "kernel_test_util.h"
#include "wait_until.h"

#include <memory>

namespace kernel_test {

namespace {
DWORD WINAPI Trampoline(LPVOID raw)
{
    // Owned here, so a thread ended inside fn still frees it while unwinding.
    std::unique_ptr<std::function<DWORD()>> fn(static_cast<std::function<DWORD()>*>(raw));
    return (*fn)();
}
}  // namespace

HANDLE StartThread(std::function<DWORD()> fn, DWORD flags, DWORD* tid)
{
    auto* heapFn = new std::function<DWORD()>(std::move(fn));
    HANDLE h = CreateThread(nullptr, 0, &Trampoline, heapFn, flags, tid);
    if (!h)
        delete heapFn;
    return h;
}

DWORD Join(HANDLE thread)
{
    if (WaitForSingleObject(thread, test_support::kWaitBoundMs) != WAIT_OBJECT_0)
        return 0xDEADDEAD;
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return code;
}

}  // namespace kernel_test
