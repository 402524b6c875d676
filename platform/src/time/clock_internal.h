// Links between the device clock and the multimedia-timer dispatcher, which
// owns the stepping of the virtual clock.
#pragma once

#include <cstdint>

namespace platform::time::detail {

uint64_t RealNowMs();
void SetVirtualNowMs(uint64_t ms);

// Implemented by the dispatcher (mm_timer.cpp).
void AdvanceDispatcher(uint64_t ms);
void WakeDispatcher();

}  // namespace platform::time::detail
