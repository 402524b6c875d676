// Waiting for something another thread or process does, when there is no
// event to wait on: the test names the condition it means, never a time.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string_view>

namespace test_support {

// Generous enough for a loaded machine running the tests under emulation
// with the sanitizers, where a child process alone can take half a minute to
// start; a wait that reaches it has failed, it is not a timing.
constexpr std::chrono::milliseconds kWaitBound{120000};
// The same bound for the platform's wait calls, in milliseconds.
constexpr int kWaitBoundMs = static_cast<int>(kWaitBound.count());

// Looks at condition until it holds, sleeping a little between looks so the
// thread it waits for gets the processor. False when it still did not hold
// after bound.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = kWaitBound);

// WaitUntil on a thread that owns windows: the thread's messages (sent ones
// included) are handled between looks, so the condition may wait on them.
bool PumpMessagesUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = kWaitBound);

// The visible window of this process with the given title, once one is shown
// (a dialog another thread opens); null when none was shown within the bound.
HWND WaitForVisibleWindow(std::u16string_view title);

}  // namespace test_support
