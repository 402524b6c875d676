// A VM-side environment for event tests without a running VM: native memory
// over a buffer, the porting layer's wake event and lock, the VM core marked
// running and a fresh event system.
#pragma once

#include "device_root.h"
#include "mx_event_queue.h"
#include "mx_native_memory.h"
#include "mx_port.h"
#include "mx_process_event.h"
#include "mx_vm_state.h"
#include "zv_system.h"

#include <vmkit/standin.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

class EventFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        memory_.assign(256 * 1024, 0);
        mxMemory_setNativeRange(memory_.data(), static_cast<int>(memory_.size()));
        mxMemory_initialize(memory_.data(), static_cast<int>(memory_.size()));
        // Handle pages an earlier test made lie in a kit heap that has gone.
        mxMemory_resetHandlePages();
        kjava_core_init();
        // The kit's log goes out through the porting slots.
        mxPort_registerSlots();
        std::memset(&g_mxVm, 0, sizeof g_mxVm);
        g_mxVm.coreRunning = 1;
        mxEvent_initialize();
        mxProcessEvent_reset();
    }
    void TearDown() override
    {
        std::memset(&g_mxVm, 0, sizeof g_mxVm);
        kjava_core_fini();
    }

    // A registered queue with an event thread of class 2 on it.
    int MakeQueue(int capacity, int maxEvent, int fixed, int* waitId = nullptr)
    {
        mxEventQueue* queue = mxEvent_createQueue(capacity, maxEvent, fixed);
        int id = mxEvent_registerQueue(queue);
        int wait = mxEvent_registerThread(queue, MX_EVENT_CLASS_2);
        if (waitId)
            *waitId = wait;
        return id;
    }

    static std::vector<int32_t> Take(int waitId)
    {
        int count = 0;
        int32_t* words = mxEvent_take(waitId, &count);
        return words ? std::vector<int32_t>(words, words + count) : std::vector<int32_t>();
    }

    static int Post(std::vector<int32_t> words, int queueId)
    {
        return mxEvent_post(words.data(), static_cast<int>(words.size()), queueId);
    }

    test_support::DeviceRoot root_;
    std::vector<unsigned char> memory_;
};

// With the kit's host thread as the Java thread natives run on (waits block
// it), the kit's heap taken from a static area of its own.
class KitEventFixture : public EventFixture {
protected:
    void SetUp() override
    {
        EventFixture::SetUp();
        staticArea_.assign(2 * 1024 * 1024 / 4, 0);
        mxVm_setStaticArea(staticArea_.data(), static_cast<int32_t>(staticArea_.size() * 4));
        ASSERT_EQ(vmkitBeginStandalone(), 0);
    }
    void TearDown() override
    {
        vmkitEndStandalone();
        EventFixture::TearDown();
    }

    std::vector<uint32_t> staticArea_;
};
