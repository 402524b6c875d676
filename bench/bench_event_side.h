// The VM side the connection events of the porting layer go to, without a
// running VM: native memory, the event system and the connection queues.
// Benchmarks take the events as the VM's connection thread would.
#pragma once

#ifdef MOLTRA_NATIVE_BENCH
// The native build has no VM: its stand-in takes the events.
#include "native_event_side.h"
#else

#include "connection_list.h"
#include "mx_conn_event.h"
#include "mx_event_queue.h"
#include "mx_native_memory.h"
#include "mx_port.h"
#include "mx_process_event.h"
#include "mx_sections.h"
#include "mx_vm_state.h"
#include "zv_system.h"

#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

class EventSide {
public:
    EventSide() : memory_(256 * 1024)
    {
        mxSection_reinitializeVm();
        mxMemory_setNativeRange(memory_.data(), static_cast<int>(memory_.size()));
        mxMemory_initialize(memory_.data(), static_cast<int>(memory_.size()));
        kjava_core_init();
        mxPort_registerSlots();
        std::memset(&g_mxVm, 0, sizeof g_mxVm);
        g_mxVm.coreRunning = 1;
        mxEvent_initialize();
        mxProcessEvent_reset();
        Connection_initialize();
        waitId_ = mxConnEvent_createQueues();
    }
    ~EventSide()
    {
        std::memset(&g_mxVm, 0, sizeof g_mxVm);
        kjava_core_fini();
    }
    EventSide(const EventSide&) = delete;
    EventSide& operator=(const EventSide&) = delete;

    // The next event's code and value (the event word plus one, as the
    // socket entry points number their events, and its value).
    std::pair<int32_t, int32_t> Next()
    {
        const std::vector<int32_t> words = NextWords();
        return {words[2] + 1, words[3]};
    }
    // The next event's words: kind, id, event, value...
    std::vector<int32_t> NextWords()
    {
        for (;;) {
            int count = 0;
            int32_t* words = mxEvent_take(waitId_, &count);
            if (words && count >= 4)
                return std::vector<int32_t>(words, words + count);
            std::this_thread::yield();
        }
    }

private:
    std::vector<unsigned char> memory_;
    int waitId_ = 0;
};

}  // namespace bench

#endif  // MOLTRA_NATIVE_BENCH
