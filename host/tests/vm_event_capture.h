// The VM's UI event queues without a running VM, for tests of the window's
// input and display handlers: what the handlers post through the VM's
// service API lands in the real queues and is taken back here in the order
// the VM would read it.
#pragma once

#include <cstdint>
#include <vector>

namespace host_test {

// One event as the VM reads it: the event type word and the words after it.
struct VmEvent {
    int32_t type;  // 0 key, 1 pointer, 6 display size
    int32_t kind;  // key and pointer: the kind; display: the width
    int32_t a;     // key: key id; pointer: extra; display: the height
    int32_t b;     // key: character; pointer: x
    int32_t c;     // pointer: y
    bool operator==(const VmEvent&) const = default;
};

// Lives for one test: native memory, the porting layer's lock and wake
// event, the VM core marked running and the UI queue set created.
class VmEventCapture {
public:
    VmEventCapture();
    ~VmEventCapture();
    VmEventCapture(const VmEventCapture&) = delete;
    VmEventCapture& operator=(const VmEventCapture&) = delete;

    // Every queued event, taken, in the VM's reading order.
    std::vector<VmEvent> TakeAll();

private:
    std::vector<unsigned char> memory_;
    int waitId_ = 0;
};

}  // namespace host_test
