/*
 * Waits by polling: WaitUntil is the loop, and the other two give it a condition that first drains
 * the thread's messages or searches the window tree. The condition runs on the calling thread, at
 * least once even with a zero bound.
 */
#include "wait_until.h"

#include <windows.h>
#include <winuser.h>

#include "user/control.h"

#include <algorithm>
#include <thread>

namespace test_support {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // Short looks first (most conditions hold almost at once), then longer
    // sleeps, so a slow condition does not keep a busy machine busier.
    auto pause = std::chrono::microseconds(100);
    while (!condition()) {
        // One more look at the deadline catches a condition that came true since the last.
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(pause);
        // Doubles from 100 microseconds to 200, 400 and so on up to 6400, then stays at 10 ms.
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
    return true;
}

bool PumpMessagesUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound)
{
    return WaitUntil(
        [&] {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&m);
            return condition();
        },
        bound);
}

HWND WaitForVisibleWindow(std::u16string_view title)
{
    HWND found = nullptr;
    WaitUntil([&] {
        // With several matches the last one in the tree wins.
        for (const auto& node : platform::user::control::WindowTree())
            if (node.title == title && node.visible)
                found = node.hwnd;
        return found != nullptr;
    });
    return found;
}

}  // namespace test_support
