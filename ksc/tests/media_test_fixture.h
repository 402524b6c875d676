// What the media players' tests share: a fresh device on the virtual clock,
// a fresh VM run with a media event queue, and no player or engine left
// behind.
#pragma once

#include "MMAPI/mmapi_player.h"

#include "device/mobile_bae.h"
#include "device_root.h"
#include "mx_media.h"
#include "mx_sections.h"
#include "tests/event_fixture.h"
#include "time/clock.h"
#include "wait_until.h"
#include "zv_media.h"

#include <vector>

class MediaFixture : public EventFixture {
public:
    using Words = std::vector<int32_t>;

protected:
    void SetUp() override
    {
        ASSERT_EQ(mxSection_reinitializeVm(), 0);
        EventFixture::SetUp();
        platform::time::EnableVirtualClock();
        platform::device::bae::Reset();
        waitId_ = KmMediaCreateEventQueue(64);
        MmapiPrefetchLimit_Forget();
    }
    void TearDown() override
    {
        std::vector<MmapiPlayer*> players;
        MmapiRegistry_ForEach(
            [](MmapiPlayer* p, void* list) { static_cast<std::vector<MmapiPlayer*>*>(list)->push_back(p); },
            &players);
        for (MmapiPlayer* player : players)
            MmapiRegistry_Delete(player);
        BeatnikEngine_Fini();
        // The engine's thread outlives the test: a player left in its model
        // would go on playing in real time once the virtual clock is off,
        // and log its file's notes into the next test's device.
        platform::device::bae::Reset();
        ZvMedia_ResetPauseCount();
        platform::time::DisableVirtualClock();
        EventFixture::TearDown();
    }
    // The events posted so far, oldest first.
    std::vector<Words> Events()
    {
        std::vector<Words> events;
        for (Words event = Take(waitId_); !event.empty(); event = Take(waitId_))
            events.push_back(event);
        return events;
    }
    // Waits until count more events came (they come from other threads).
    std::vector<Words> WaitEvents(size_t count)
    {
        std::vector<Words> events;
        test_support::WaitUntil([&] {
            for (Words event = Take(waitId_); !event.empty(); event = Take(waitId_))
                events.push_back(event);
            return events.size() >= count;
        });
        return events;
    }

    test_support::DeviceRoot device_;
    int waitId_ = 0;
};
