// The native build's side the connection events of the porting layer go to:
// there is no VM, so the notifiers of km_notifiers.h put each event's words
// into one queue (native_events.cpp), taken here as the VM's connection
// thread would take them from its queue.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace bench {

// The oldest event's words into *words, waiting for one as the VM's
// connection thread waits on its queue: asleep, not spinning, so that on a
// busy machine the waiting side takes no processor from the threads that
// make the event.
void WaitNativeEvent(std::vector<int32_t>* words);

class EventSide {
public:
    EventSide() = default;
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
        std::vector<int32_t> words;
        WaitNativeEvent(&words);
        return words;
    }
};

}  // namespace bench
