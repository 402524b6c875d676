// Whether the VM window may suspend the running MIDlet. The porting layer
// clears the flag around work that a suspend must not cut into (a question
// to the user on the screen, a blocking set-up) and sets it again
// afterwards; while it is 0 the window ignores suspend requests. 1 when the
// program starts. Any thread.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<int32_t> kjava_suspendAllowed;
