#include "kernel_test_util.h"

#include <chrono>
#include <memory>
#include <thread>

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
    if (!h) delete heapFn;
    return h;
}

bool Eventually(const std::function<bool()>& pred)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        if (pred()) return true;
        std::this_thread::yield();
    }
    return pred();
}

DWORD Join(HANDLE thread)
{
    if (WaitForSingleObject(thread, 20000) != WAIT_OBJECT_0) return 0xDEADDEAD;
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return code;
}

}  // namespace kernel_test
