// MIDlet HTTP and secure sockets against their peers in the same run, on the
// same loopback server: a 16 MiB body through ZvHttpOpen / ZvHttpRead (the
// request's worker, WinInet over libcurl, the connection events) against
// libcurl's own transfer, plain and chunked; and 16 MiB through a secure
// socket (its two loop threads, the platform's provider over OpenSSL, the
// events) against a plain OpenSSL client of the same TLS server. The counter
// "ratio" is the median over interleaved rounds of our time over the peer's
// per download (the goal is 1.2 or less).
#include "zsc_net.h"
#include "zv_http.h"
#include "zv_network.h"

#include "bench_compare.h"
#include "bench_event_side.h"
#include "core/device_root.h"
#include "device_root.h"
#include "kve_run_services.h"
#include "loopback_http_server.h"
#include "ota_bench_curl.h"
#include "test_pki.h"
#include "tls_bench_client.h"

#include <winsock2.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kBody = 16 * 1024 * 1024;
// What a MIDlet's stream asks the engine for at a time.
constexpr int kReadBuffer = 8192;
constexpr int32_t kUserData = 7;
constexpr int kSecureBuffer = 16384;
constexpr char kHostName[] = "tls.test";
// Rounds of one download of each side: the median of their ratios holds
// still where one download decides nothing on a busy machine. Load on a
// shared machine shifts over seconds, so the rounds span several of them.
constexpr int kRounds = 61;

struct Setup {
    test_support::DeviceRoot root;
    std::unique_ptr<bench::EventSide> events;
    net_test::LoopbackHttpServer server;
    net_test::LoopbackHttpServer tlsServer;
    uint32_t address = 0;
    std::string base;  // "http://<device address>:<port>"
    Setup()
    {
        WSADATA data{};
        WSAStartup(0x0202, &data);
        events = std::make_unique<bench::EventSide>();
        KveRunServices services{};
        services.host.testLoopMode = [] { return 0; };
        services.host.runningSuiteTrust = [] { return DWORD(1); };
        kve_setRunServices(services);
        in_addr device{};
        ZscNet_deviceAddress(&device);
        address = device.s_addr;
        // The servers listen on the device's own loopback address, which the
        // peers must name themselves.
        const std::string port = server.HostPort().substr(server.HostPort().find(':'));
        base = "http://" + ZscNet_dottedText(device) + port;
        const std::string body(kBody, 'h');
        server.Serve("/plain", net_test::HttpResponse(200, body));
        net_test::HttpResponse chunked(200, body, "Content-Type: text/plain\r\n");
        chunked.framing = net_test::HttpResponse::Framing::Chunked;
        chunked.chunkSizes = {16384};
        server.Serve("/chunked", chunked);
        chunked.headers = "Content-Type: application/octet-stream\r\n";
        server.Serve("/chunked-raw", chunked);

        platform::device::ProfileSet(std::string("hosts.") + kHostName, ZscNet_dottedText(device));
        test_pki::InstallRoot("tls_root");
        const std::string folder = test_pki::Folder() + "/";
        tlsServer.Serve("/body", net_test::HttpResponse(200, body));
        tlsServer.EnableTls(folder + "server.pem", folder + "server.key");
    }
};

Setup* g_setup = nullptr;

Setup& Environment()
{
    if (g_setup == nullptr)
        g_setup = new Setup();
    return *g_setup;
}

// One whole request through the engine: the bytes read (head included),
// and the reads it took in *reads.
size_t EngineGet(const std::string& url, std::vector<char>& buffer, int* reads)
{
    bench::EventSide& events = *Environment().events;
    const int handle = ZvHttpOpen(url.data(), static_cast<int>(url.size()), ZV_HTTP_METHOD_GET, kUserData);
    if (handle < 0)
        return 0;
    size_t bytes = 0;
    bool ok = events.NextWords()[2] == ZV_HTTP_EVENT_OPENED && ZvHttpFinishRequest(handle) == 0;
    while (ok && events.NextWords()[2] != ZV_HTTP_EVENT_FINISHED) {
    }
    while (ok) {
        ok = ZvHttpRead(handle, buffer.data(), static_cast<int>(buffer.size())) == 0;
        const std::vector<int32_t> event = ok ? events.NextWords() : std::vector<int32_t>{0, 0, -1, 0};
        if (event[2] != ZV_HTTP_EVENT_READ || event[3] <= 0)
            break;
        bytes += static_cast<size_t>(event[3]);
        ++*reads;
    }
    ZvHttpClose(handle);
    while (events.NextWords()[2] != ZV_HTTP_EVENT_CLOSED) {
    }
    return bytes;
}

void BM_HttpDownload(benchmark::State& state)
{
    static const char* const kPaths[] = {"/plain", "/chunked", "/chunked-raw"};
    const std::string url = Environment().base + kPaths[state.range(0)];
    std::vector<char> buffer(kReadBuffer);
    ota_bench::CurlFetcher curl(url);
    bool failed = false;
    int reads = 0;
    bench::ComparePaired(
        state, kRounds, 0,
        [&] {
            reads = 0;
            if (EngineGet(url, buffer, &reads) < kBody)
                failed = true;
        },
        [&] {
            if (curl.Fetch() != kBody)
                failed = true;
        });
    if (failed)
        state.SkipWithError("a download failed");
    state.SetLabel(kPaths[state.range(0)]);
    // Reads of one download: each is a round trip to the request's worker.
    state.counters["ours_reads"] = reads;
    bench::ReportRates(state, kBody);
}
BENCHMARK(BM_HttpDownload)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

// One whole exchange through a secure socket: the bytes received.
size_t SecureGet(const std::string& request, std::vector<char>& buffer)
{
    bench::EventSide& events = *Environment().events;
    const std::string port = Environment().tlsServer.HostPort().substr(
        Environment().tlsServer.HostPort().rfind(':') + 1);
    const int32_t handle = ZvSecureSocketOpen(kHostName, static_cast<int32_t>(sizeof kHostName - 1),
                                              std::stoi(port));
    if (handle == ZV_INVALID_HANDLE)
        return 0;
    size_t bytes = 0;
    bool ok = ZvSecureSocketConnect(handle) == 0 && events.NextWords()[3] == 0 &&
              ZvSecureSocketSend(handle, request.data(), static_cast<int32_t>(request.size())) == 0 &&
              events.NextWords()[3] == static_cast<int32_t>(request.size());
    while (ok) {
        ok = ZvSecureSocketReceive(handle, buffer.data(), static_cast<int32_t>(buffer.size())) == 0;
        const int32_t n = ok ? events.NextWords()[3] : 0;
        if (n <= 0)
            break;
        bytes += static_cast<size_t>(n);
    }
    ZvSecureSocketClose(handle);
    events.NextWords();
    return bytes;
}

void BM_SecureSocketDownload(benchmark::State& state)
{
    Setup& setup = Environment();
    const std::string request = "GET /body HTTP/1.0\r\nHost: tls.test\r\n\r\n";
    const std::string root = test_pki::Folder() + "/tls_root.pem";
    const int port = std::stoi(setup.tlsServer.HostPort().substr(setup.tlsServer.HostPort().rfind(':') + 1));
    std::vector<char> buffer(kSecureBuffer);
    bool failed = false;
    bench::ComparePaired(
        state, kRounds, 0,
        [&] {
            if (SecureGet(request, buffer) < kBody)
                failed = true;
        },
        [&] {
            if (tls_bench::Exchange(setup.address, port, root, kHostName, request) < kBody)
                failed = true;
        });
    if (failed)
        state.SkipWithError("a download failed");
    bench::ReportRates(state, kBody);
}
BENCHMARK(BM_SecureSocketDownload)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// The servers' threads take OpenSSL's locks, which OpenSSL frees at exit:
// they end before main returns.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_setup;
    return 0;
}
