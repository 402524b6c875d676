#include "vm_event_capture.h"

#include "km_service.h"
#include "mx_event_queue.h"
#include "mx_event_threads.h"
#include "mx_native_memory.h"
#include "mx_vm_state.h"
#include "zv_system.h"

#include <cstring>

namespace host_test {

VmEventCapture::VmEventCapture() : memory_(256 * 1024, 0)
{
    // The VM's data sections start cleared, as for a run.
    KmMoltraInitialize();
    mxMemory_setNativeRange(memory_.data(), static_cast<int>(memory_.size()));
    mxMemory_initialize(memory_.data(), static_cast<int>(memory_.size()));
    kjava_core_init();
    std::memset(&g_mxVm, 0, sizeof g_mxVm);
    g_mxVm.coreRunning = 1;
    mxEvent_initialize();
    waitId_ = mxUiEvent_createQueues();
}

VmEventCapture::~VmEventCapture()
{
    // Nothing of the queues may outlive their memory: later posts find no
    // VM and no queue.
    KmMoltraInitialize();
    kjava_core_fini();
}

std::vector<VmEvent> VmEventCapture::TakeAll()
{
    std::vector<VmEvent> out;
    for (;;) {
        int count = 0;
        const int32_t* words = mxEvent_take(waitId_, &count);
        if (words == nullptr || count < 1)
            return out;
        int32_t v[5] = {};
        std::memcpy(v, words, sizeof(int32_t) * static_cast<size_t>(count < 5 ? count : 5));
        out.push_back({v[0], v[1], v[2], v[3], v[4]});
    }
}

}  // namespace host_test
