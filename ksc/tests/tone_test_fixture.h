// The tone players' tests: the VM window stood in by a message table and a
// queue that the test thread works off as the window's thread would, on a
// fresh device on the virtual clock, with the MIDI log of its audio device.
#pragma once

#include "MMAPI/tone_scheduler.h"

#include "audio/wave_out_device.h"
#include "kve_run_services.h"
#include "media_test_fixture.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>

class ToneFixture : public MediaFixture {
protected:
    void SetUp() override
    {
        MediaFixture::SetUp();
        KveRunServices services{};
        services.windowMessages.registerWindowMessage = Register;
        services.windowMessages.setWindowMessageTraced = SetTraced;
        services.host.postToVmWindow = Post;
        kve_setRunServices(services);
        ToneSeq_ForgetToneLimitation();
        // As at the end of an earlier run: no tone played.
        ZvMediaToneStopAllNotes();
        ASSERT_EQ(ToneSeq_Init(), 1);
    }
    void TearDown() override
    {
        ToneSeq_Fini();
        Pump();
        kve_setRunServices(KveRunServices{});
        MediaFixture::TearDown();
    }

    // Handles the posted messages as the VM window's thread, until none is
    // left.
    static void Pump()
    {
        for (;;) {
            Message m{};
            {
                std::lock_guard<std::mutex> hold(Window().lock);
                if (Window().queue.empty())
                    return;
                m = Window().queue.front();
                Window().queue.pop_front();
            }
            auto found = Window().handlers.find(m.id);
            if (found != Window().handlers.end())
                found->second(m.id, m.wParam, m.lParam);
        }
    }
    // Moves the clock on by ms, handling what falls due.
    static void Advance(uint64_t ms)
    {
        platform::time::AdvanceVirtualClock(ms);
        Pump();
    }
    // The device's MIDI log once it holds count messages, described.
    static std::vector<std::string> Midi(size_t count)
    {
        std::vector<sim::audio::MidiEvent> events;
        test_support::WaitUntil([&] {
            events = sim::audio::MidiEvents();
            return events.size() >= count;
        });
        std::vector<std::string> lines;
        for (const auto& e : events)
            lines.push_back(sim::audio::Describe(e));
        return lines;
    }
    static uint64_t Now() { return platform::time::NowMs(); }

    struct Message {
        UINT id;
        WPARAM wParam;
        LPARAM lParam;
    };
    struct WindowModel {
        std::mutex lock;
        std::map<UINT, KveWindowMessageHandler> handlers;
        std::map<UINT, std::string> names;
        std::map<UINT, int> traced;
        std::deque<Message> queue;
        UINT next = 1235;
    };
    // The handlers stay for the process, as the window's ids do.
    static WindowModel& Window()
    {
        static WindowModel window;
        return window;
    }
    static UINT Register(const char* name, KveWindowMessageHandler handler)
    {
        std::lock_guard<std::mutex> hold(Window().lock);
        for (const auto& entry : Window().names) {
            if (entry.second == name)
                return entry.first;
        }
        const UINT id = Window().next++;
        Window().handlers[id] = handler;
        Window().names[id] = name;
        Window().traced[id] = 1;
        return id;
    }
    static bool SetTraced(UINT id, int traced)
    {
        std::lock_guard<std::mutex> hold(Window().lock);
        Window().traced[id] = traced;
        return true;
    }
    static BOOL Post(UINT id, WPARAM wParam, LPARAM lParam)
    {
        std::lock_guard<std::mutex> hold(Window().lock);
        Window().queue.push_back({id, wParam, lParam});
        return TRUE;
    }
};
