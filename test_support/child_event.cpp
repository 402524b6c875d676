// Apart from run_child.cpp: only programs that wait on kernel objects link
// this, and with it the platform's kernel.
#include "run_child.h"

namespace test_support {

bool WaitForChildEvent(Child& child, HANDLE event, std::chrono::milliseconds bound)
{
    // Looks at the child between slices of the wait on the event; the slice
    // bounds only how soon an early end is noticed.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        DWORD r = WaitForSingleObject(event, 100);
        if (r == WAIT_OBJECT_0)
            return true;
        if (r != WAIT_TIMEOUT)
            return false;
        if (!child.Running())
            return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

}  // namespace test_support
