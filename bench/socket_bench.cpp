// A client socket of the porting layer (overlapped emulation, event thread
// and connection events included) against the same exchange over plain
// POSIX sockets, both with the same POSIX peer on the device's loopback
// address, one thread of which answers both clients. Throughput: 64 KiB
// sends the peer drains; latency: a 64-byte round trip through an echoing
// peer. The counter "ratio" is the median over
// interleaved rounds of our time over the POSIX time per exchange (the goal
// is 1.2 or less).
//
// Where our side spends more: a 64 KiB send nearly always completes at once,
// in the same one send() as the POSIX side; its completion sets the
// operation's event, as an overlapped completion must, but the socket's event
// thread watches that event only while a send is outstanding, so such a send
// wakes no other thread.
//
// A round trip's receive waits. The socket's event thread, waiting for the
// receive's event, watches the socket itself, so the echo wakes it directly
// (not the platform's I/O thread first); it reports through the event queue
// before the caller runs: one thread switch the POSIX side does not make, a
// delay that grows with the machine's load. Where waking a thread costs most
// of an exchange (on a virtual machine, some 20 us), that switch makes our
// round trip about 1.5 times the POSIX one. An echo already there when the
// receive starts is taken and reported at once, waking no thread.
#include "zsc_net.h"
#include "zv_network.h"

#include "bench_compare.h"
#include "bench_event_side.h"
#include "device_root.h"
#include "socket_bench_posix.h"

#include <winsock2.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kPing = 64;
// Pairs of 2.5 ms blocks, ours and the POSIX side's in turn: a single exchange
// lasts tens of microseconds, which one scheduling delay on a busy machine
// multiplies. The rounds span two seconds, over which the load of a shared
// machine shifts.
constexpr int kRounds = 401;
constexpr double kBlockNs = 2.5e6;

struct Setup {
    test_support::DeviceRoot root;
    std::unique_ptr<bench::EventSide> events;
    uint32_t address = 0;
    Setup()
    {
        WSADATA data{};
        WSAStartup(0x0202, &data);
        events = std::make_unique<bench::EventSide>();
        in_addr device{};
        ZscNet_deviceAddress(&device);
        address = device.s_addr;
    }
};

Setup& Environment()
{
    static auto* setup = new Setup();
    return *setup;
}

class Ours {
public:
    explicit Ours(const posix_bench::Peer& peer)
    {
        in_addr at{};
        at.s_addr = Environment().address;
        std::string text = ZscNet_dottedText(at);
        handle_ = ZvSocketOpen(text.c_str(), static_cast<int32_t>(text.size()), peer.Port());
        // A socket that cannot connect sends no event the exchanges wait for.
        if (handle_ == ZV_INVALID_HANDLE || ZvSocketConnect(handle_) != ZV_NET_OK ||
            Environment().events->Next() != std::pair<int32_t, int32_t>(ZV_SOCKET_EVENT_CONNECT, ZV_NET_OK)) {
            std::fprintf(stderr, "socket_bench: the porting layer's socket did not connect to the peer\n");
            std::exit(1);
        }
        ZvSocketSetOption(handle_, ZV_SOCKET_OPTION_DELAY, 0);
    }
    ~Ours()
    {
        ZvSocketClose(handle_);
        Environment().events->Next();
        Environment().events->Next();
    }
    void Send(const char* data, size_t length)
    {
        ZvSocketSend(handle_, data, static_cast<int32_t>(length));
        Environment().events->Next();
    }
    void Receive(char* buffer, size_t length)
    {
        size_t got = 0;
        while (got < length) {
            ZvSocketReceive(handle_, buffer + got, static_cast<int32_t>(length - got));
            int32_t n = Environment().events->Next().second;
            if (n <= 0)
                return;
            got += static_cast<size_t>(n);
        }
    }

private:
    int32_t handle_ = -1;
};

void BM_SocketThroughput(benchmark::State& state)
{
    posix_bench::Peer peer(Environment().address, false);
    Ours ours(peer);
    posix_bench::Client posix(Environment().address, peer.Port());
    std::vector<char> chunk(kChunk, 'x');
    bench::ComparePaired(
        state, kRounds, kBlockNs, [&] { ours.Send(chunk.data(), chunk.size()); },
        [&] { posix.Send(chunk.data(), chunk.size()); });
    bench::ReportRates(state, kChunk);
}
BENCHMARK(BM_SocketThroughput)->Unit(benchmark::kMicrosecond)->Iterations(100);

void BM_SocketRoundTrip(benchmark::State& state)
{
    posix_bench::Peer peer(Environment().address, true);
    Ours ours(peer);
    posix_bench::Client posix(Environment().address, peer.Port());
    char ping[kPing] = {};
    char pong[kPing];
    bench::ComparePaired(
        state, kRounds, kBlockNs,
        [&] {
            ours.Send(ping, kPing);
            ours.Receive(pong, kPing);
        },
        [&] {
            posix.Send(ping, kPing);
            posix.Receive(pong, kPing);
        });
    bench::ReportRates(state, kPing);
}
BENCHMARK(BM_SocketRoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
