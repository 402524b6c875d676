// The daemon program in processes of its own: single instance, an occupied
// port, and a push SMS sent through one device's test-harness channel that
// starts the MIDlet's Moltra_VM on another device. A push start of
// Moltra_VM handed to the one that runs, or to one that is ending.
#include "daemon_ipc.h"
#include "daemon_started.h"
#include "mixed_sms_send_api.h"

#include "push_registry_store.h"
#include "zv_push.h"

#include "core/device_root.h"
#include "device/run_app_at_time.h"
#include "device_root.h"
#include "time/clock.h"
#include "wait_until.h"

#include "utils/reg_util.h"
#include "utils/settings_keys.h"
#include "utils/socket_stream.h"
#include "utils/test_hold.h"
#include "vm_window_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

void InstallDaemon(const test_support::DeviceRoot& root)
{
    std::ofstream(root.HostPath("programs.conf"), std::ios::app)
        << "\\Program Files\\Moltra\\MoltraDaemon.exe=" << MOLTRA_PROGRAMS_DIR << "/MoltraDaemon\n";
}

// A program of the device; pid, when given, receives its process id.
HANDLE StartProgram(const char16_t* program, std::u16string line = u"", DWORD* pid = nullptr)
{
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    if (pid != nullptr)
        *pid = pi.dwProcessId;
    return pi.hProcess;
}

const char16_t kVmProgram[] = u"\\Program Files\\Moltra\\Moltra_VM.exe";

HANDLE StartDaemon()
{
    return StartProgram(u"\\Program Files\\Moltra\\MoltraDaemon.exe");
}

DWORD Finish(HANDLE process)
{
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(process, test_support::kWaitBoundMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

void Stop(HANDLE process)
{
    TerminateProcess(process, 9);
    Finish(process);
}

TEST(DaemonProgramCrossProcess, RunsOncePerDeviceAndServes)
{
    test_support::DeviceRoot root;
    InstallDaemon(root);
    Winsock2Obj winsock;
    HANDLE first = StartDaemon();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(test_support::WaitUntil(DaemonStarted));
    EXPECT_NE(FindWindowW(u"MoltraDaemon", nullptr), nullptr);

    HANDLE second = StartDaemon();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Finish(second), 0u);

    SocketConn client;
    client.Create();
    client.Connect("127.0.0.1", DaemonProtocol::kPort);
    SocketOutputStream out(client);
    const uint8_t request[] = {DaemonProtocol::kConnSms, DaemonProtocol::kOpFindByDstPort, 0x88, 0x13, 0, 0};
    ASSERT_EQ(out.Write(request, sizeof request), static_cast<int>(sizeof request));
    SocketInputStream in(client);
    int32_t reply = 0;
    ASSERT_EQ(in.Read(&reply, 4), 4);
    EXPECT_EQ(reply, -1);
    Stop(first);
}

TEST(DaemonProgramCrossProcess, EndsWhenItsPortIsTaken)
{
    test_support::DeviceRoot root;
    InstallDaemon(root);
    Winsock2Obj winsock;
    SocketConn taken;
    taken.Create();
    ASSERT_EQ(taken.Bind("127.0.0.1", DaemonProtocol::kPort), 0);
    taken.Listen(1);
    HANDLE daemon = StartDaemon();
    ASSERT_NE(daemon, nullptr);
    // An orderly end through its window: WM_QUIT's code.
    EXPECT_EQ(Finish(daemon), 0u);
}

// Sends a text SMS through the current device's daemon, as a desktop test
// harness does (test-harness channel, request 1); the daemon's answer byte.
int SendThroughTestChannel(const std::string& url, const std::string& text)
{
    SocketConn conn;
    conn.Create();
    conn.Connect("127.0.0.1", DaemonProtocol::kPort);
    std::vector<uint8_t> request = {DaemonProtocol::kConnHarness, DaemonProtocol::kHarnessSend};
    auto put = [&](const std::string& field) {
        for (int i = 3; i >= 0; --i)
            request.push_back(static_cast<uint8_t>(field.size() >> (8 * i)));
        request.insert(request.end(), field.begin(), field.end());
    };
    put(url);
    request.push_back(0);
    put(text);
    SocketOutputStream out(conn);
    if (out.Write(request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size()))
        return -1;
    SocketInputStream in(conn);
    return in.ReadByte();
}

LRESULT VmState()
{
    HWND vm = FindWindowW(u"Moltra_VM", nullptr);
    return vm != nullptr ? SendMessageW(vm, VM_CMD_GET_STATE, 0, 0) : -1;
}

TEST(DaemonProgramCrossProcess, PushSmsThroughTheTestChannelStartsTheMidletOnAnotherDevice)
{
    test_support::DeviceRoot sender;
    test_support::DeviceRoot receiver;
    Winsock2Obj winsock;
    const std::string world = receiver.HostPath("world");
    // The receiver is the current device now: the demo suite, its MIDlet
    // registered for port 5000, its daemon.
    std::string error;
    ASSERT_TRUE(receiver.InstallDemo(MOLTRA_PROGRAMS_DIR, &error)) << error;
    platform::device::ProfileSet("world", world);
    platform::device::ProfileSet("radio.number", "+15550002");
    ASSERT_EQ(PushRegistry::Register(u"sms", u"5000", u"+1555*", u"Demo", u"Moltra", u"demo.Hello"), S_OK);
    HANDLE receiverDaemon = StartDaemon();
    ASSERT_NE(receiverDaemon, nullptr);
    ASSERT_TRUE(test_support::WaitUntil(DaemonStarted));

    platform::device::SetRoot(sender.Path());
    platform::device::ProfileSet("world", world);
    platform::device::ProfileSet("radio.number", "+15550001");
    InstallDaemon(sender);
    HANDLE senderDaemon = StartDaemon();
    ASSERT_NE(senderDaemon, nullptr);
    ASSERT_TRUE(test_support::WaitUntil(DaemonStarted));
    // Two parts: the receiver reassembles them before it launches.
    EXPECT_EQ(SendThroughTestChannel("sms://+15550002:5000", std::string(200, 'p')), 0);

    platform::device::SetRoot(receiver.Path());
    EXPECT_TRUE(test_support::WaitUntil([] { return VmState() == VM_VMSTATE_RUN; }))
        << "the receiver's daemon started its Moltra_VM with the push command line";
    if (HWND vm = FindWindowW(u"Moltra_VM", nullptr))
        PostMessageW(vm, VM_CMD_KILL_VM_PROCESS, 0, 0);
    EXPECT_TRUE(test_support::WaitUntil([] { return FindWindowW(u"Moltra_VM", nullptr) == nullptr; }));
    Stop(receiverDaemon);
    platform::device::SetRoot(sender.Path());
    Stop(senderDaemon);
}

// A device's Moltra_VM trace (UTF-16 on the device; its ASCII text here).
std::string VmTrace(const test_support::DeviceRoot& root)
{
    std::ifstream trace(root.DeviceFile("\\Program Files\\Moltra\\Moltra_VM.trace.txt"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

TEST(DaemonProgramCrossProcess, DemoMidletSmsStartsThePushMidletOnAnotherDevice)
{
    test_support::DeviceRoot sender;
    test_support::DeviceRoot receiver;
    Winsock2Obj winsock;
    const std::string world = receiver.HostPath("world");
    std::string error;
    ASSERT_TRUE(receiver.InstallDemo(MOLTRA_PROGRAMS_DIR, &error)) << error;
    platform::device::ProfileSet("world", world);
    platform::device::ProfileSet("radio.number", "+15550002");
    // Registered as the push MIDlet's suite registers it, through the porting
    // layer.
    const std::u16string url = u"sms://:5000", midlet = u"demo.SmsPush", filter = u"+1555*", suite = u"Demo",
                         vendor = u"Moltra";
    auto view = [](const std::u16string& s) { return ZvPushString{s.data(), static_cast<int32_t>(s.size())}; };
    const ZvPushRegistrationRecord record{view(url), view(midlet), view(filter), view(suite), view(vendor)};
    ASSERT_EQ(ZvPushRegisterConnection(&record), ZV_PUSH_OK);
    HANDLE receiverDaemon = StartDaemon();
    ASSERT_NE(receiverDaemon, nullptr);
    ASSERT_TRUE(test_support::WaitUntil(DaemonStarted));

    // The first device runs its sending MIDlet; it needs no daemon of its own.
    platform::device::SetRoot(sender.Path());
    ASSERT_TRUE(sender.InstallDemo(MOLTRA_PROGRAMS_DIR, &error)) << error;
    platform::device::ProfileSet("world", world);
    platform::device::ProfileSet("radio.number", "+15550001");
    HANDLE sending = StartProgram(kVmProgram, u"-SuiteName Demo -VendorName Moltra -MIDletClass demo.SmsSend");
    ASSERT_NE(sending, nullptr);
    CloseHandle(sending);
    // The MIDlet ends after the send's event, and its Moltra_VM with it (the
    // window goes first; a sanitized program's exit can take long after).
    EXPECT_TRUE(test_support::WaitUntil([&] {
        return VmTrace(sender).find("demo.SmsSend: sent to sms://+15550002:5000: hello from the first device") !=
               std::string::npos;
    })) << VmTrace(sender);
    EXPECT_TRUE(test_support::WaitUntil([] { return FindWindowW(u"Moltra_VM", nullptr) == nullptr; }));
    EXPECT_FALSE(DaemonStarted()) << "a client connection needs no daemon";

    platform::device::SetRoot(receiver.Path());
    EXPECT_TRUE(test_support::WaitUntil([&] {
        return VmTrace(receiver).find("demo.SmsPush: received from sms://+15550001 at ") != std::string::npos;
    })) << VmTrace(receiver);
    const std::string trace = VmTrace(receiver);
    EXPECT_NE(trace.find(": hello from the first device"), std::string::npos);
    // The MIDlet ends after the message, and its Moltra_VM with it.
    EXPECT_TRUE(test_support::WaitUntil([] { return FindWindowW(u"Moltra_VM", nullptr) == nullptr; }));
    Stop(receiverDaemon);
}

// The process whose Moltra_VM window is up, 0 when none is.
DWORD VmProcess()
{
    DWORD pid = 0;
    if (HWND vm = FindWindowW(u"Moltra_VM", nullptr))
        GetWindowThreadProcessId(vm, &pid);
    return pid;
}

const char16_t kHelloRun[] = u"-SuiteName Demo -VendorName Moltra -MIDletClass demo.Hello";
const char16_t kHelloPush[] = u"-PushMidlet -SuiteName \"Demo\" -VendorName \"Moltra\" -MIDletClass \"demo.Hello\"";

// The run of a Moltra_VM started from its command line ends, and the
// program is held in its end (a test hook) while a push start hands its
// command line over: the ending program takes none, so the push start runs
// the MIDlet itself once that program has gone.
TEST(PushStartCrossProcess, AStartHandedToAVmThatIsEndingRunsInTheStartItself)
{
    test_support::DeviceRoot root;
    std::string error;
    ASSERT_TRUE(root.InstallDemo(MOLTRA_PROGRAMS_DIR, &error)) << error;
    HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, TestHoldName(kVmTestHoldScope, kVmTestHoldEnd).c_str());
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, TestHeldName(kVmTestHoldScope, kVmTestHoldEnd).c_str());
    DWORD firstPid = 0;
    HANDLE first = StartProgram(kVmProgram, kHelloRun, &firstPid);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(test_support::WaitUntil([] { return VmState() == VM_VMSTATE_RUN; })) << VmTrace(root);
    PostMessageW(FindWindowW(u"Moltra_VM", nullptr), VM_CMD_STOP_MIDLET, 0, 0);
    const HANDLE endOrHeld[] = {held, first};
    ASSERT_EQ(WaitForMultipleObjects(2, endOrHeld, FALSE, test_support::kWaitBoundMs), WAIT_OBJECT_0)
        << "the program was not held in its end";

    DWORD laterPid = 0;
    HANDLE later = StartProgram(kVmProgram, kHelloPush, &laterPid);
    ASSERT_NE(later, nullptr);
    ASSERT_TRUE(test_support::WaitUntil([] { return RegUtil::SettingValueExists(SettingName::kVmCommandLine); }))
        << "the push start handed its command line over";
    SetEvent(hold);
    EXPECT_EQ(Finish(first), 0u);
    EXPECT_TRUE(test_support::WaitUntil([&] { return VmProcess() == laterPid && VmState() == VM_VMSTATE_RUN; }))
        << VmTrace(root);
    EXPECT_FALSE(RegUtil::SettingValueExists(SettingName::kVmCommandLine));
    PostMessageW(FindWindowW(u"Moltra_VM", nullptr), VM_CMD_KILL_VM_PROCESS, 0, 0);
    EXPECT_EQ(Finish(later), 0u);
    CloseHandle(hold);
    CloseHandle(held);
}

// A push start handed to the Moltra_VM that runs its MIDlet: the MIDlet is
// not listening for what it was started for, so once its run ends it runs
// again in that program; the push start ends at once.
TEST(PushStartCrossProcess, AStartHandedToAVmRunningItsMidletRunsItAgainThere)
{
    test_support::DeviceRoot root;
    std::string error;
    ASSERT_TRUE(root.InstallDemo(MOLTRA_PROGRAMS_DIR, &error)) << error;
    DWORD firstPid = 0;
    HANDLE first = StartProgram(kVmProgram, kHelloRun, &firstPid);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(test_support::WaitUntil([] { return VmState() == VM_VMSTATE_RUN; })) << VmTrace(root);
    DWORD laterPid = 0;
    HANDLE later = StartProgram(kVmProgram, kHelloPush, &laterPid);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(Finish(later), 0u);
    EXPECT_EQ(VmState(), VM_VMSTATE_RUN);
    PostMessageW(FindWindowW(u"Moltra_VM", nullptr), VM_CMD_STOP_MIDLET, 0, 0);
    auto runs = [&] {
        const std::string trace = VmTrace(root);
        size_t n = 0;
        for (size_t at = trace.find("]MIDlet started: "); at != std::string::npos;
             at = trace.find("]MIDlet started: ", at + 1))
            ++n;
        return n;
    };
    EXPECT_TRUE(test_support::WaitUntil([&] { return runs() == 2 && VmState() == VM_VMSTATE_RUN; }))
        << VmTrace(root);
    EXPECT_EQ(VmProcess(), firstPid);
    PostMessageW(FindWindowW(u"Moltra_VM", nullptr), VM_CMD_KILL_VM_PROCESS, 0, 0);
    EXPECT_EQ(Finish(first), 0u);
}

// A MIDlet's alarm arms the system's timed start of Moltra_VM; moving the
// device's clock past it starts the program with "AppRunAtTime", which runs
// the MIDlet of the due alarm.
TEST(DaemonProgramCrossProcess, MovingTheClockPastAnAlarmRunsItsMidlet)
{
    test_support::DeviceRoot root;
    std::string error;
    ASSERT_TRUE(root.InstallDemo(MOLTRA_PROGRAMS_DIR, &error)) << error;
    const int64_t hour = 3600000;
    const int64_t alarmAt = (platform::time::WallClockMs() - 11644473600000LL) + hour;  // Java time
    const std::u16string suite = u"Demo", vendor = u"Moltra";
    auto view = [](const std::u16string& s) { return ZvPushString{s.data(), static_cast<int32_t>(s.size())}; };
    auto setAlarm = [&](const std::u16string& midlet, int64_t at) {
        const ZvPushAlarmRecord alarm{view(midlet), static_cast<int32_t>(at >> 32), static_cast<uint32_t>(at),
                                      view(suite), view(vendor)};
        int32_t previous[2] = {-1, -1};
        return ZvPushRegisterAlarm(&alarm, previous);
    };
    // A later alarm of another MIDlet, stored last, must not cancel the
    // earlier one's start, and is armed again once that one has run.
    ASSERT_EQ(setAlarm(u"demo.SmsSend", alarmAt), ZV_PUSH_OK);
    ASSERT_EQ(setAlarm(u"demo.Hello", alarmAt + 4 * hour), ZV_PUSH_OK);
    ASSERT_EQ(platform::device::ScheduledAppStarts().size(), 1u);

    EXPECT_EQ(platform::device::StartDueAppStarts(), 0) << "not due yet";
    platform::time::SetWallClockMs(platform::time::WallClockMs() + 2 * hour);
    EXPECT_EQ(platform::device::StartDueAppStarts(), 1);
    EXPECT_TRUE(platform::device::ScheduledAppStarts().empty());
    EXPECT_TRUE(test_support::WaitUntil([&] { return VmTrace(root).find("demo.SmsSend: ") != std::string::npos; }))
        << VmTrace(root);
    EXPECT_TRUE(test_support::WaitUntil([] { return FindWindowW(u"Moltra_VM", nullptr) == nullptr; }));
    std::vector<PushRegistry::PushAlarmRecord> left;
    PushRegistry::EnumerateAlarms(left);
    ASSERT_EQ(left.size(), 1u) << "the alarm that ran is gone";
    EXPECT_EQ(left[0].midletClass, u"demo.Hello");
    const auto starts = platform::device::ScheduledAppStarts();
    ASSERT_EQ(starts.size(), 1u) << "the next alarm is armed again";
    EXPECT_EQ(platform::device::StartDueAppStarts(), 0);
}

}  // namespace
