// The daemon program in processes of its own: single instance, an occupied
// port, and a push SMS from one device's radio to another's daemon.
#include "daemon_ipc.h"
#include "daemon_started.h"
#include "mixed_sms_send_api.h"

#include "push_registry_store.h"

#include "core/device_root.h"
#include "device_root.h"
#include "wait_until.h"

#include "utils/reg_util.h"
#include "utils/socket_stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Maps the device path that StartDaemon launches to the built executable, so it must run first;
// append mode keeps entries already in the file.
void InstallDaemon(const test_support::DeviceRoot& root)
{
    std::ofstream(root.HostPath("programs.conf"), std::ios::app)
        << "\\Program Files\\Moltra\\MoltraDaemon.exe=" << MOLTRA_DAEMON_PROGRAM << '\n';
}

// Returns a process handle the caller must pass to Finish or Stop, or null on failure. The server
// may not be up yet, so tests wait for DaemonStarted.
HANDLE StartDaemon()
{
    // CreateProcessW wants a writable command line, hence a buffer and not a literal.
    std::u16string line;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(u"\\Program Files\\Moltra\\MoltraDaemon.exe", line.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, nullptr, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Closes the handle, so it is called once per process. On a timeout the result stays 0xFFFFFFFF,
// which matches neither exit code the tests expect.
DWORD Finish(HANDLE process)
{
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(process, test_support::kWaitBoundMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

// TerminateProcess only begins the ending; Finish then waits for it and closes the handle.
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

    // Started only after the first has signalled, so which of the two is the running instance is
    // settled.
    HANDLE second = StartDaemon();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Finish(second), 0u);

    SocketConn client;
    client.Create();
    client.Connect("127.0.0.1", kDaemonPort);
    SocketOutputStream out(client);
    // Connection type 2, operation 5, then a 32-bit integer, low byte first: 0x88 + 0x13 * 256 =
    // 5000.
    const uint8_t request[] = {2, 5, 0x88, 0x13, 0, 0};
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
    // The port is held before the daemon starts; exit code 1 tells this from the 0 of a second
    // instance.
    ASSERT_EQ(taken.Bind("127.0.0.1", kDaemonPort), 0);
    taken.Listen(1);
    HANDLE daemon = StartDaemon();
    ASSERT_NE(daemon, nullptr);
    EXPECT_EQ(Finish(daemon), 1u);
}

TEST(DaemonProgramCrossProcess, PushSmsFromAnotherDeviceLaunchesTheMidlet)
{
    test_support::DeviceRoot sender;
    test_support::DeviceRoot receiver;
    // Both devices' profiles name this one directory, which joins their radios.
    std::string world = receiver.HostPath("world");
    // The receiver is the current device now.
    platform::device::ProfileSet("world", world);
    platform::device::ProfileSet("radio.number", "+15550002");
    InstallDaemon(receiver);
    // The sender filter +1555* covers +15550001, the number the sending device takes below.
    ASSERT_EQ(PushRegistry::Register(u"sms", u"5000", u"+1555*", u"Demo", u"Acme", u"demo.Hello"), S_OK);
    HANDLE daemon = StartDaemon();
    ASSERT_NE(daemon, nullptr);
    ASSERT_TRUE(test_support::WaitUntil(DaemonStarted));
    // From now on the receiver's launches are recorded, not run.
    platform::device::ProfileSet("process.create_mode", "record");

    platform::device::SetRoot(sender.Path());
    platform::device::ProfileSet("world", world);
    platform::device::ProfileSet("radio.number", "+15550001");
    // 180 characters exceed the 160 that one SMS holds, so the text travels in parts.
    std::u16string text(180, u'p');
    ASSERT_EQ(MixedSmsSendApi::SendTextSmsMsg(u"+15550002", 5000, static_cast<int>(text.size()), text.c_str()),
              S_OK);

    std::string launches;
    // Each poll rereads the log; while it is missing or empty, the wait goes on. A failure here
    // does not end the test, so the daemon is still stopped.
    EXPECT_TRUE(test_support::WaitUntil([&] {
        std::ifstream in(receiver.HostPath("run/create_process.log"));
        std::stringstream all;
        all << in.rdbuf();
        launches = all.str();
        return !launches.empty();
    }));
    EXPECT_NE(launches.find("-PushMidlet -SuiteName \"Demo\" -VendorName \"Acme\" -MIDletClass \"demo.Hello\""),
              std::string::npos)
        << launches;
    platform::device::SetRoot(receiver.Path());
    Stop(daemon);
}

}  // namespace
