// The demo suite's two Bluetooth MIDlets, each in the Moltra_VM of its own
// device, both devices in one world: the client finds the server by
// inquiry, its echo channel by service search, and gets its line back.
#include "core/device_root.h"
#include "device_root.h"
#include "wait_until.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace {

HANDLE StartMidlet(const char16_t* midletClass)
{
    std::u16string line = std::u16string(u"-SuiteName Demo -VendorName Moltra -MIDletClass ") + midletClass;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(u"\\Program Files\\Moltra\\Moltra_VM.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, nullptr, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

DWORD Finish(HANDLE process)
{
    DWORD code = 0xFFFFFFFF;
    if (WaitForSingleObject(process, test_support::kWaitBoundMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process, &code);
    else
        TerminateProcess(process, 9);
    CloseHandle(process);
    return code;
}

// The device's Moltra_VM trace (UTF-16 on the device; its ASCII text here).
std::string Trace(const test_support::DeviceRoot& root)
{
    std::ifstream trace(root.DeviceFile("\\Program Files\\Moltra\\Moltra_VM.trace.txt"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

TEST(BluetoothDemoCrossProcess, ClientMidletFindsTheServerMidletAndGetsItsLineBack)
{
    test_support::DeviceRoot client;
    test_support::DeviceRoot server;
    const std::string world = server.HostPath("world");
    const struct {
        const test_support::DeviceRoot& root;
        const char* address;
        const char* name;
    } devices[] = {{client, "0x000A0B0C0D01", "Alpha"}, {server, "0x000A0B0C0D02", "Bravo"}};
    for (const auto& device : devices) {
        platform::device::SetRoot(device.root.Path());
        std::string error;
        ASSERT_TRUE(device.root.InstallDemo(MOLTRA_PROGRAMS_DIR, &error)) << error;
        platform::device::ProfileSet("world", world);
        platform::device::ProfileSet("bt.address", device.address);
        platform::device::ProfileSet("net.name", device.name);
    }

    // The server is ready once its record is registered and it accepts.
    HANDLE serving = StartMidlet(u"demo.BtServer");
    ASSERT_NE(serving, nullptr);
    ASSERT_TRUE(test_support::WaitUntil([&] {
        return Trace(server).find("demo.BtServer: serving") != std::string::npos ||
               WaitForSingleObject(serving, 0) == WAIT_OBJECT_0;
    }));
    ASSERT_NE(Trace(server).find("demo.BtServer: serving \"Moltra echo\" on 000A0B0C0D02 channel"),
              std::string::npos)
        << Trace(server);

    platform::device::SetRoot(client.Path());
    HANDLE asking = StartMidlet(u"demo.BtClient");
    ASSERT_NE(asking, nullptr);
    // Both MIDlets end by themselves, and their programs with them.
    EXPECT_EQ(Finish(asking), 0u);
    platform::device::SetRoot(server.Path());
    EXPECT_EQ(Finish(serving), 0u);

    const std::string asked = Trace(client);
    for (const char* line :
         {"demo.BtClient: found 000A0B0C0D02", "demo.BtClient: service \"Moltra echo\" on 000A0B0C0D02 channel",
          "demo.BtClient: answer: hello over Bluetooth", "demo.BtClient: closed"})
        EXPECT_NE(asked.find(line), std::string::npos) << line << "\n" << asked;
    const std::string served = Trace(server);
    for (const char* line :
         {"demo.BtServer: client 000A0B0C0D01 connected", "demo.BtServer: echoed: hello over Bluetooth",
          "demo.BtServer: client closed", "demo.BtServer: closed"})
        EXPECT_NE(served.find(line), std::string::npos) << line << "\n" << served;
    for (const std::string* text : {&asked, &served})
        EXPECT_EQ(text->find("failed:"), std::string::npos) << *text;
}

}  // namespace
