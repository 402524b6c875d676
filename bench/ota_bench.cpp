// The manager's JAR download (NetDownloader over WinInet, with the
// installer's 2048-byte buffer) against libcurl's easy interface fetching the
// same 16 MiB body from the same loopback server in the same run. The
// counter "ratio" is the median over interleaved rounds of our time over
// libcurl's per download (the goal is 1.2 or less).
#include "port_ota/net_downloader.h"
#include "zsc_net.h"

#include "bench_compare.h"
#include "device_root.h"
#include "loopback_http_server.h"
#include "ota_bench_curl.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr size_t kBody = 16 * 1024 * 1024;
constexpr DWORD kJarBuffer = 2048;
// Rounds of one download of each side, whose ratios' median one slow
// download on a busy machine does not move; they span several seconds, over
// which the load of a shared machine shifts.
constexpr int kRounds = 61;

class Discard final : public IOutputStream {
public:
    int Write(const void*, int length) override
    {
        bytes += static_cast<size_t>(length);
        return length;
    }
    void WriteByte(int) override { ++bytes; }
    size_t bytes = 0;
};

struct Setup {
    test_support::DeviceRoot root;
    net_test::LoopbackHttpServer server;
    std::string url;
    Setup()
    {
        server.Serve("/suite.jar", net_test::HttpResponse(200, std::string(kBody, 'j')));
        // The server listens on the device's own loopback address, which a
        // plain libcurl handle must name itself.
        in_addr device{};
        ZscNet_deviceAddress(&device);
        std::string port = server.HostPort().substr(server.HostPort().find(':'));
        url = "http://" + ZscNet_dottedText(device) + port + "/suite.jar";
    }
};

void BM_JarDownload(benchmark::State& state)
{
    static auto* setup = new Setup();
    std::u16string url(setup->url.begin(), setup->url.end());
    NetDownloader::DefUserCancel never;
    NetDownloader::DefProgressReporter silent;
    NetDownloader downloader(&never, &silent);
    Discard out;
    ota_bench::CurlFetcher curl(setup->url);
    bool failed = false;
    bench::ComparePaired(
        state, kRounds, 0,
        [&] {
            out.bytes = 0;
            if (downloader.Download(url, u"", out, kJarBuffer, 600000) != 0 || out.bytes != kBody)
                failed = true;
        },
        [&] {
            if (curl.Fetch() != kBody)
                failed = true;
        });
    if (failed)
        state.SkipWithError("a download failed");
    bench::ReportRates(state, kBody);
}
BENCHMARK(BM_JarDownload)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
