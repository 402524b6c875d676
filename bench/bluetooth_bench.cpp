// An L2CAP packet round trip of the porting layer (ZvJabwtL2CAPSend, then
// ZvJabwtL2CAPReady and ZvJabwtL2CAPReceive, over the platform's L2CAP
// library) against the same 64-byte packets over a bare SOCK_SEQPACKET
// pair. Both peers echo on a thread of their own. The counter "ratio" is our
// time over the bare pair's per round trip (the goal is 1.5 or less).
#include "kjava_mbox.h"
#include "zv_jabwt.h"
#ifndef MOLTRA_NATIVE_BENCH
#include "km_notifiers.h"
#include "mx_event_queue.h"
#include "mx_native_memory.h"
#include "mx_port.h"
#include "mx_sections.h"
#include "mx_vm_state.h"
#include "zv_system.h"
#endif

#include "bench_compare.h"
#include "device_root.h"

#include <l2capapi.h>

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr int kPacket = 64;
constexpr unsigned short kMtu = 672;

// Echoes every packet of the L2CAP library's channels on the PSM until the
// channel closes.
void EchoL2cap(unsigned short psm)
{
    BT_ADDR peer = 0;
    unsigned short cid = 0, in = 0, out = 0;
    if (L2CAPAccept(psm, &peer, &cid, &in, &out) != 0)
        return;
    char packet[kMtu];
    for (;;) {
        unsigned int size = 0;
        if (L2CAPRead(cid, sizeof packet, &size, packet) != 0 || L2CAPWrite(cid, size, packet) != 0)
            return;
    }
}

// The VM around the porting layer: the mailboxes of its worker and, in the
// i386 build, native memory, the event system and the Bluetooth event queue.
// The native build has no VM; its stand-in notifier drops the events (the
// round trip waits on the channel, not on them).
class VmSide {
public:
#ifdef MOLTRA_NATIVE_BENCH
    VmSide()
    {
        kjava_mbox_createAll();
    }
    ~VmSide()
    {
        kjava_mbox_closeAll();
    }
#else
    VmSide() : memory_(256 * 1024)
    {
        mxSection_reinitializeVm();
        mxMemory_setNativeRange(memory_.data(), static_cast<int>(memory_.size()));
        mxMemory_initialize(memory_.data(), static_cast<int>(memory_.size()));
        kjava_core_init();
        mxPort_registerSlots();
        std::memset(&g_mxVm, 0, sizeof g_mxVm);
        g_mxVm.coreRunning = 1;
        mxEvent_initialize();
        kjava_mbox_createAll();
        mxEventQueue* queue = mxEvent_createQueue(256, 24, 0);
        KmmJabwtRegisterEventQueue(queue);
        mxEvent_registerThread(queue, MX_EVENT_CLASS_2);
    }
    ~VmSide()
    {
        kjava_mbox_closeAll();
        std::memset(&g_mxVm, 0, sizeof g_mxVm);
        kjava_core_fini();
    }

private:
    std::vector<unsigned char> memory_;
#endif
};

class L2capSide {
public:
    L2capSide()
    {
        // The simulator's packet log is a test instrument, not part of the
        // round trip measured here.
        std::ofstream(root_.HostPath("profile.conf"), std::ios::app)
            << "bt.address=0x0012345678AB\nbt.log_packets=0\n";
        vm_.emplace();
        ZvJabwtLocDevReqInitialize(1);
        L2CAPListen(0x1001, kMtu);
        echo_ = std::thread(EchoL2cap, 0x1001);
        ZvJabwtSocketOpen(&client_, 0);
        const uint8_t self[6] = {0x00, 0x12, 0x34, 0x56, 0x78, 0xAB};
        ZvJabwtL2CAPReqConnect(2, client_, self, 0x1001, kMtu, -1, 0);
        while (ZvJabwtL2CAPGetTransmitMTU(client_) <= 0)
            std::this_thread::yield();
    }
    ~L2capSide()
    {
        ZvJabwtFinalize();  // closes the channel, which ends the echo
        echo_.join();
        vm_.reset();
    }

    void RoundTrip()
    {
        ZvJabwtL2CAPSend(client_, packet_, kPacket);
        while (ZvJabwtL2CAPReady(client_) != 1)
            std::this_thread::yield();
        ZvJabwtL2CAPReceive(client_, reply_, sizeof reply_);
    }

private:
    test_support::DeviceRoot root_;
    std::optional<VmSide> vm_;
    std::thread echo_;
    int32_t client_ = 0;
    uint8_t packet_[kPacket] = {};
    uint8_t reply_[kPacket] = {};
};

class BarePair {
public:
    BarePair()
    {
        socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_);
        echo_ = std::thread([fd = fds_[1]] {
            char packet[kMtu];
            for (;;) {
                const ssize_t n = recv(fd, packet, sizeof packet, 0);
                if (n <= 0 || send(fd, packet, static_cast<size_t>(n), 0) != n)
                    return;
            }
        });
    }
    ~BarePair()
    {
        shutdown(fds_[0], SHUT_RDWR);
        echo_.join();
        close(fds_[0]);
        close(fds_[1]);
    }
    void RoundTrip()
    {
        send(fds_[0], packet_, kPacket, 0);
        recv(fds_[0], reply_, sizeof reply_, 0);
    }

private:
    int fds_[2] = {-1, -1};
    std::thread echo_;
    char packet_[kPacket] = {};
    char reply_[kPacket] = {};
};

void BM_L2capRoundTrip(benchmark::State& state)
{
    L2capSide ours;
    BarePair bare;
    bench::Compare<bench::WallTime>(
        state, [&] { ours.RoundTrip(); }, [&] { bare.RoundTrip(); });
}
BENCHMARK(BM_L2capRoundTrip)->Iterations(1000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
