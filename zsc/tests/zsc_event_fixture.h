// What the network tests share: the VM's connection event queues without a
// running VM, a started Winsock on the test's device, run services that say
// no test loop runs, and the next event read back with a generous bound.
// After each test no data-connection or socket-environment reference is
// left and no event is left unread.
#pragma once

#include "zsc_conn_manager.h"
#include "zsc_socket_env.h"

#include "connection_list.h"
#include "event_fixture.h"
#include "kve_run_services.h"
#include "mx_conn_event.h"
#include "mx_sections.h"

#include "wait_until.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <vector>

class ZscEventFixture : public EventFixture {
protected:
    using Words = std::vector<int32_t>;

    void SetUp() override
    {
        ASSERT_EQ(mxSection_reinitializeVm(), 0);
        EventFixture::SetUp();
        Connection_initialize();
        waitId_ = mxConnEvent_createQueues();
        WSADATA data{};
        ASSERT_EQ(WSAStartup(0x0202, &data), 0);
        testLoop_ = 0;
        KveRunServices services{};
        services.host.testLoopMode = [] { return testLoop_; };
        kve_setRunServices(services);
    }
    void TearDown() override
    {
        EXPECT_EQ(Take(waitId_), Words()) << "no event after the last one expected";
        cJConnManager::closeConnection(true);
        cJWinSocketEnv::fini(true);
        kve_setRunServices(KveRunServices{});
        WSACleanup();
        EventFixture::TearDown();
    }

    // The next event of the queues behind waitId.
    Words Next(int waitId)
    {
        Words event;
        bool arrived = test_support::WaitUntil([&] {
            event = Take(waitId);
            return !event.empty();
        });
        EXPECT_TRUE(arrived) << "no event came";
        return event;
    }
    Words Next() { return Next(waitId_); }

    int waitId_ = 0;
    // What the run services answer for the test loop.
    static inline int testLoop_ = 0;
};
