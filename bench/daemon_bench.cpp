// A request of the daemon's SMS service (op 5, find a message for a port)
// and its reply against a running daemon server, beside a bare loopback TCP
// ping-pong of the same bytes (6 out, 4 back) with a server thread that only
// reads and answers. The counter "ratio" is the daemon's round trip over the
// bare one; "ours_ns" is the round trip itself (goal: under 100 us).
#include "daemon_ipc.h"

#include "bench_compare.h"
#include "device_root.h"
#include "wait_until.h"

#include "utils/reg_util.h"
#include "utils/socket_stream.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

const uint8_t kRequest[] = {DaemonProtocol::kConnSms, DaemonProtocol::kOpFindByDstPort, 0x88, 0x13, 0, 0};

bool RoundTrip(SocketConn& conn)
{
    SocketOutputStream out(conn);
    SocketInputStream in(conn);
    int32_t reply = 0;
    return out.Write(kRequest, sizeof kRequest) == static_cast<int>(sizeof kRequest) && in.Read(&reply, 4) == 4;
}

void BM_DaemonRoundTrip(benchmark::State& state)
{
    test_support::DeviceRoot device;
    Winsock2Obj winsock;
    DaemonContext context;
    DaemonIpcThread server(context);
    server.start(JAVA_THREAD_START_RUNNING);
    test_support::WaitUntil([] {
        std::u16string value;
        return RegUtil::GetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kDaemonAddress, value);
    });
    SocketConn daemon;
    daemon.Create();
    daemon.Connect("127.0.0.1", DaemonProtocol::kPort);

    // The bare peer: reads the 6 bytes, answers 4.
    SocketConn listener;
    listener.Create();
    listener.Bind("127.0.0.1", 27022);
    listener.Listen(1);
    std::thread peer([&listener] {
        std::string who;
        std::unique_ptr<SocketConn> conn = listener.Accept(who);
        SocketInputStream in(*conn);
        SocketOutputStream out(*conn);
        uint8_t request[sizeof kRequest];
        int32_t reply = -1;
        while (in.Read(request, sizeof request) == static_cast<int>(sizeof request))
            out.Write(&reply, 4);
    });
    SocketConn bare;
    bare.Create();
    bare.Connect("127.0.0.1", 27022);

    bench::Compare<bench::WallTime>(
        state, [&] { benchmark::DoNotOptimize(RoundTrip(daemon)); },
        [&] { benchmark::DoNotOptimize(RoundTrip(bare)); });
    bare.Close();
    peer.join();
    // Ended as the daemon program ends: the server first (no connection is
    // accepted after it), then the connections, whose threads serve from
    // the context and close their sockets through Winsock until they have
    // given the context back.
    daemon.Close();
    server.Stop();
    server.WaitUntilExit();
    if (!EndConnections(context, 10000)) {
        // Its thread still uses the context and Winsock: nothing may be
        // torn down under it.
        std::fprintf(stderr, "daemon_bench: a connection thread of the daemon did not end\n");
        std::_Exit(1);
    }
}
BENCHMARK(BM_DaemonRoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
