// The network natives through the kit stand-in: the VM core marked running,
// the connection list started as at a VM start, the connection event queues
// made, every natives table of natives/ registered, on a fresh device. Each
// test ends with the list's terminate hook, as the end of a run.
#pragma once

#include "connection_natives.h"
#include "device_root.h"
#include "services_kit_fixture.h"
#include "trace_capture.h"
#include "vmkit/java_call.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace net_test {

// One parameter slot of a native call.
using vmkit::Arg;

// A TCP listener on the device's loopback address over the platform's
// Winsock, as a peer device would listen; its accepted connections are
// closed with it.
class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int Port() const { return port_; }
    // The next connection (blocks); its socket, owned by the listener.
    uintptr_t Accept();
    // Reads exactly count bytes of the connection (less when it ends).
    static std::string Read(uintptr_t connection, size_t count);
    static void Write(uintptr_t connection, const std::string& data);

private:
    uintptr_t listener_;
    int port_ = 0;
    std::vector<uintptr_t> accepted_;
};

class NetNatives : public ServicesKit {
protected:
    void SetUp() override;
    void TearDown() override;

    // Calls class.method with the arguments in declaration order.
    static VmkitCallResult Call(const char* className, const char* method, std::initializer_list<Arg> args = {});
    // The int answer of a call that returned; fails the test otherwise.
    static int32_t Int(const char* className, const char* method, std::initializer_list<Arg> args = {});
    // The pending exception's class after a call that threw ("" when none).
    static std::string Threw(const VmkitCallResult& result);

    static VmkitObject Bytes(const std::string& text);
    static std::string Text(VmkitObject bytes, int32_t length);
    // A Java string's text ("<null>" for null).
    static std::string StringText(VmkitObject string);

    // How many 12-byte blocks (a record, a list node) native memory could
    // still give without growing: equal counts before and after an operation
    // mean it left nothing allocated.
    static int FreeSmallBlocks();
    // Native memory that gives exactly count more 12-byte blocks, until
    // RestoreMemory.
    void LimitMemory(int count);
    void RestoreMemory();

    // The next connection event, waited for up to the tests' bound; empty
    // when none came.
    std::vector<int32_t> NextEvent();
    // Events already queued, without waiting.
    std::vector<std::vector<int32_t>> QueuedEvents();

    test_support::DeviceRoot root_;
    utils_test::TraceCapture trace_;
    int32_t waitId_ = 0;

private:
    std::vector<void*> held_;
};

}  // namespace net_test
