// An over-the-air install of a 1 MB suite by the manager's installer thread
// against libcurl fetching the same JAD and JAR from the same loopback
// server in the same run. The installer runs in this process as in
// Moltra_AMS: the main window and its install prompt on this thread, the
// installer on its own, the trace on. Both sides fetch the descriptor first
// (ours through the downloader the installer uses, left in "\My Documents"
// as the browser leaves it); ours then runs the whole job: resolution,
// descriptor check, free space, confirmation, JAR download, install into
// the suite storage and the launch question. The questions are answered as
// a user would, at once: Yes to the install, OK to "download complete", No
// to the launch. The suite is deleted between installs, outside the timing,
// so every install is a new one. The counter "ratio" is our time over
// libcurl's per install (the goal is 1.5 or less).
#include "ovms.h"
#include "ovms_list.h"
#include "port_main/ams_install_prompt.h"
#include "port_main/ams_window.h"
#include "port_main/ota_inst_thread.h"
#include "port_ota/net_downloader.h"
#include "port_ota/suite_storage.h"
#include "stored_zip.h"
#include "utils/byte_array.h"
#include "utils/byte_array_streams.h"
#include "utils/file_util.h"
#include "utils/locale_mgr.h"
#include "utils/trace_log.h"
#include "zsc_net.h"

#include "bench_compare.h"
#include "device_root.h"
#include "loopback_http_server.h"
#include "ota_bench_curl.h"
#include "wait_until.h"

#include <windows.h>
#include <objbase.h>
#include <winuser.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kResourceBytes = 1024 * 1024;
constexpr const char* kSuiteName = "Bench";
constexpr const char* kVendor = "Moltra";
constexpr const char16_t* kJadPath = u"\\My Documents\\bench.jad";

std::string Attributes()
{
    return std::string("MIDlet-Name: ") + kSuiteName + "\r\nMIDlet-Vendor: " + kVendor +
           "\r\nMIDlet-Version: 1.0\r\nMIDlet-1: Bench, , bench.Main\r\n"
           "MicroEdition-Profile: MIDP-2.0\r\nMicroEdition-Configuration: CLDC-1.1\r\n";
}

// A suite of one MIDlet whose JAR carries 1 MB of resource bytes that do not
// compress.
std::vector<uint8_t> SuiteJar()
{
    std::string resource(kResourceBytes, '\0');
    std::mt19937 random(7);
    for (char& c : resource)
        c = static_cast<char>(random());
    return tools::romimage::StoredZip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n" + Attributes()},
                                       {"bench/Main.class", "\xCA\xFE\xBA\xBE"},
                                       {"bench/data.bin", resource}});
}

// The manager's window procedure, under the benchmark's: the user's answers
// and the end of each job.
WNDPROC g_managerProc = nullptr;
bool g_jobDone = false;

LRESULT CALLBACK BenchWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == AMS_INST_COMPLETE) {
        // The manager's own end of the job (the installer released, the
        // prompt closed) without what the kinds of completion go on to: the
        // lists, or the window's end.
        g_jobDone = true;
        return CallWindowProcW(g_managerProc, hwnd, msg, wParam & ~WPARAM(15), lParam);
    }
    const LRESULT result = CallWindowProcW(g_managerProc, hwnd, msg, wParam, lParam);
    if (msg == AMS_INSTALL_SET_KEYS) {
        // The keys are up: the user presses one at once. Each question of a
        // whole install comes with keys other than those shown before it; a
        // failing job's second OK message brings none, is not answered and
        // ends the run at the wait's bound with an error.
        const std::u16string launch = AmsWnd_FormatStr(OTA_STR_LAUNCH_QUESTION, u"Bench");
        if (wParam == AMS_INSTALL_OK)
            AmsInstall_OnOk();
        else if (wParam == (AMS_INSTALL_YES | AMS_INSTALL_NO))
            AmsInstall_Prompt().text == launch ? AmsInstall_OnCancel() : AmsInstall_OnOk();
    }
    return result;
}

// The manager's language module beside this program, where the language
// manager looks for it.
bool InstallLanguageModule(const test_support::DeviceRoot& root)
{
    WCHAR path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::string module;
    for (char16_t c : std::u16string(path, length) + u".0409.mui")
        module += static_cast<char>(c);
    std::error_code error;
    std::filesystem::copy_file(std::string(MOLTRA_PROGRAMS_DIR) + "/Moltra_AMS.exe.0409.mui",
                               root.DeviceFile(module), std::filesystem::copy_options::overwrite_existing, error);
    return !error;
}

struct Setup {
    test_support::DeviceRoot root;
    net_test::LoopbackHttpServer server;
    std::string jadUrl;
    std::string jarUrl;
    size_t jadBytes = 0;
    size_t jarBytes = 0;
    HWND window = nullptr;
    std::string error;

    Setup()
    {
        if (!root.InstallDemo(MOLTRA_PROGRAMS_DIR, &error))
            return;
        // The server listens on the device's own loopback address, which
        // the plain libcurl handle must name itself.
        in_addr device{};
        ZscNet_deviceAddress(&device);
        const std::string base = "http://" + ZscNet_dottedText(device) +
                                 server.HostPort().substr(server.HostPort().find(':'));
        jadUrl = base + "/bench.jad";
        jarUrl = base + "/bench.jar";
        const std::vector<uint8_t> jar = SuiteJar();
        const std::string jad = Attributes() + "MIDlet-Jar-URL: " + jarUrl +
                                "\r\nMIDlet-Jar-Size: " + std::to_string(jar.size()) + "\r\n";
        jadBytes = jad.size();
        jarBytes = jar.size();
        server.Serve("/bench.jad",
                     net_test::HttpResponse(200, jad, "Content-Type: text/vnd.sun.j2me.app-descriptor\r\n"));
        server.Serve("/bench.jar", net_test::HttpResponse(200, std::string(jar.begin(), jar.end()),
                                                          "Content-Type: application/java-archive\r\n"));

        // What Moltra_AMS does at its start, with its trace as it keeps it.
        std::filesystem::create_directories(root.DeviceFile("\\My Documents"));
        if (!InstallLanguageModule(root) || !LocaleMgr_Init(GetModuleHandleW(nullptr))) {
            error = "the manager's language module did not load";
            return;
        }
        TraceLog_Init(u"Moltra_ams.trace.txt", true);
        TraceLog_SetAutoFlush(true);
        if (cOvmsList::Init() == 0) {
            error = "the suite storage did not open";
            return;
        }
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        AmsWnd_RegisterMessages();
        AmsWnd_RegisterClass();
        window = AmsWnd_Create();
        if (window == nullptr) {
            error = "the main window was not made";
            return;
        }
        g_managerProc = reinterpret_cast<WNDPROC>(
            SetWindowLongW(window, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<intptr_t>(&BenchWindowProc))));
    }

    // This thread's messages until the job ends; false when it does not
    // within the bound.
    static bool RunJob()
    {
        MSG msg{};
        while (!g_jobDone) {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (g_jobDone)
                break;
            if (MsgWaitForMultipleObjects(0, nullptr, FALSE, test_support::kWaitBoundMs, QS_ALLINPUT) ==
                WAIT_TIMEOUT)
                return false;
        }
        return true;
    }

    // The browser's part and the install; false unless the suite is then
    // installed.
    bool Install(NetDownloader& downloader) const
    {
        ByteArray jad;
        GeneralByteArrayOutputStream out(jad);
        const std::u16string url(jadUrl.begin(), jadUrl.end());
        if (downloader.Download(url, u"", out, 2048, 600000) != 0 || !FileUtil::SaveByteArray(kJadPath, jad))
            return false;
        g_jobDone = false;
        if (!StartOtaInstall(kJadPath, false) || !RunJob())
            return false;
        return ovms_idx_findSuite(kSuiteName, kVendor) >= 0;
    }

    static void Uninstall()
    {
        const int id = ovms_idx_findSuite(kSuiteName, kVendor);
        if (id >= 0)
            ovms_deleteSuite(id);
        cOvmsList::Reload();
    }
};

void BM_OtaInstall(benchmark::State& state)
{
    static auto* setup = new Setup();
    if (!setup->error.empty()) {
        state.SkipWithError(setup->error.c_str());
        return;
    }
    NetDownloader::DefUserCancel never;
    NetDownloader::DefProgressReporter silent;
    NetDownloader downloader(&never, &silent);
    ota_bench::CurlFetcher jad(setup->jadUrl);
    ota_bench::CurlFetcher jar(setup->jarUrl);
    bool failed = false;
    bench::CompareEach<bench::WallTime>(
        state, [] { Setup::Uninstall(); },
        [&] {
            if (!setup->Install(downloader))
                failed = true;
        },
        [&] {
            if (jad.Fetch() != setup->jadBytes || jar.Fetch() != setup->jarBytes)
                failed = true;
        });
    if (failed)
        state.SkipWithError("an install or a fetch failed");
    bench::ReportRates(state, setup->jarBytes);
}
BENCHMARK(BM_OtaInstall)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
