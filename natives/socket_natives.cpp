#include "socket_natives.h"

#include "connection_natives.h"
#include "mx_native_method.h"
#include "zv_network.h"

#include <vmkit/standin.h>

namespace {

constexpr int32_t kNoRecord = -1;

int32_t OpenRecordHandle(int32_t address, uint32_t kind, bool* found)
{
    const ConnectionRecord* record = ConnectionNatives_openRecord(address, kind);
    *found = record != nullptr;
    return record ? record->handle : -1;
}

// Runs call(handle) on the open client socket popped last, or answers -1.
template <typename Call>
void OnSocket(int32_t address, Call call)
{
    bool found = false;
    const int32_t handle = OpenRecordHandle(address, CONNECTION_KIND_SOCKET, &found);
    vmkitReturnInt(found ? call(handle) : kNoRecord);
}

template <typename Call>
void OnServerSocket(int32_t address, Call call)
{
    bool found = false;
    const int32_t handle = OpenRecordHandle(address, CONNECTION_KIND_SERVER_SOCKET, &found);
    vmkitReturnInt(found ? call(handle) : kNoRecord);
}

void ThrowNull()
{
    mxNativeMethod_throwException("java/lang/NullPointerException");
}

// ---- Client sockets ----------------------------------------------------------------------

struct SocketOpen {
    const char* host;
    int32_t length;
    int32_t port;
};

int32_t OpenSocket(void* context)
{
    const auto* open = static_cast<const SocketOpen*>(context);
    return ZvSocketOpen(open->host, open->length, open->port);
}

// int open(byte[] host, int port): the record, or -1 when the open failed.
void Open()
{
    const int32_t port = vmkitPopInt();
    VmkitObject host = vmkitPopObject();
    if (host)
        ConnectionNatives_pin(host);
    // The port goes as it came: cut to 16 bits, one out of range would name
    // another port, and the porting layer refuses it instead.
    SocketOpen open{reinterpret_cast<const char*>(ConnectionNatives_bytes(host)), ConnectionNatives_length(host),
                    port};
    const ConnectionAnswer answer = ConnectionNatives_openListed(CONNECTION_KIND_SOCKET, false, -1, OpenSocket,
                                                                 &open);
    // The porting layer copied or resolved the address during the open.
    if (host)
        ConnectionNatives_unpin(host);
    ConnectionNatives_answer(answer);
}

// int wrapAccepted(int handle): a record for a socket a server socket
// accepted, -1 when none can be made.
void WrapAccepted()
{
    vmkitReturnInt(ConnectionNatives_recordAccepted(vmkitPopInt()));
}

void Connect()
{
    OnSocket(vmkitPopInt(), [](int32_t handle) { return ZvSocketConnect(handle); });
}

// receive / send (int record, byte[] buffer, int offset, int length): the
// caller keeps the buffer pinned until the event. A range outside the
// buffer answers -30000 and starts nothing.
template <int32_t (*Start)(int32_t, uint8_t*, int32_t)>
void Transfer()
{
    const int32_t length = vmkitPopInt();
    const int32_t offset = vmkitPopInt();
    VmkitObject buffer = vmkitPopObject();
    const int32_t address = vmkitPopInt();
    bool found = false;
    const int32_t handle = OpenRecordHandle(address, CONNECTION_KIND_SOCKET, &found);
    if (!found) {
        vmkitReturnInt(kNoRecord);
        return;
    }
    if (!buffer) {
        ThrowNull();
        return;
    }
    uint8_t* data = ConnectionNatives_range(buffer, offset, length);
    vmkitReturnInt(data ? Start(handle, data, length) : ZV_NET_ERROR_OTHER);
}

int32_t StartReceive(int32_t handle, uint8_t* data, int32_t length)
{
    return ZvSocketReceive(handle, data, length);
}

int32_t StartSend(int32_t handle, uint8_t* data, int32_t length)
{
    return ZvSocketSend(handle, data, length);
}

void Available()
{
    OnSocket(vmkitPopInt(), [](int32_t handle) { return ZvSocketGetAvailable(handle); });
}

void Shutdown()
{
    const int32_t direction = vmkitPopInt();
    OnSocket(vmkitPopInt(), [direction](int32_t handle) { return ZvSocketShutdown(handle, direction); });
}

void SetOption()
{
    const int32_t value = vmkitPopInt();
    const int32_t option = SocketNatives_portingOption(vmkitPopInt());
    OnSocket(vmkitPopInt(), [option, value](int32_t handle) { return ZvSocketSetOption(handle, option, value); });
}

void GetOption()
{
    const int32_t option = SocketNatives_portingOption(vmkitPopInt());
    OnSocket(vmkitPopInt(), [option](int32_t handle) { return ZvSocketGetOption(handle, option); });
}

// getLocalAddress / getRemoteAddress (int record, byte[] buffer): the text
// is written at once.
void LocalAddress()
{
    ConnectionNatives_addressText(CONNECTION_KIND_SOCKET, ZvSocketGetLocalAddress);
}

void RemoteAddress()
{
    ConnectionNatives_addressText(CONNECTION_KIND_SOCKET, ZvSocketGetRemoteAddress);
}

void LocalPort()
{
    OnSocket(vmkitPopInt(), [](int32_t handle) {
        const int32_t port = ZvSocketGetLocalPort(handle);
        return port >= 0 && port <= 0xFFFF ? port : -1;
    });
}

void RemotePort()
{
    OnSocket(vmkitPopInt(), [](int32_t handle) { return ZvSocketGetRemotePort(handle); });
}

void Close()
{
    vmkitReturnInt(ConnectionNatives_close(vmkitPopInt(), CONNECTION_KIND_SOCKET, ZvSocketClose, -1));
}

// int closeHandle(int handle): an accepted socket Java could not wrap. A
// handle that an open record still owns is refused: its record closes it.
void CloseHandle()
{
    const int32_t handle = vmkitPopInt();
    if (handle == -1 || Connection_holdsHandle(CONNECTION_KIND_SOCKET, handle)) {
        vmkitReturnInt(-1);
        return;
    }
    vmkitReturnInt(ZvSocketClose(handle));
}

// ---- Server sockets ------------------------------------------------------------------------

int32_t OpenServerSocket(void* context)
{
    return ZvServerSocketOpen(*static_cast<const int32_t*>(context));
}

// int open(int port): the record, or -1 when the open failed.
void ServerOpen()
{
    int32_t port = vmkitPopInt();
    ConnectionNatives_answer(
        ConnectionNatives_openListed(CONNECTION_KIND_SERVER_SOCKET, true, -1, OpenServerSocket, &port));
}

void Listen()
{
    OnServerSocket(vmkitPopInt(), [](int32_t handle) { return ZvServerSocketListen(handle); });
}

void Accept()
{
    OnServerSocket(vmkitPopInt(), [](int32_t handle) { return ZvServerSocketAccept(handle); });
}

void ServerLocalAddress()
{
    ConnectionNatives_addressText(CONNECTION_KIND_SERVER_SOCKET, ZvServerSocketGetLocalAddress);
}

void ServerLocalPort()
{
    OnServerSocket(vmkitPopInt(), [](int32_t handle) { return ZvServerSocketGetLocalPort(handle); });
}

void ServerClose()
{
    vmkitReturnInt(ConnectionNatives_close(vmkitPopInt(), CONNECTION_KIND_SERVER_SOCKET, ZvServerSocketClose, -1));
}

const MxNativeEntry kNatives[] = {
    {kNativeSocketClass, "open", nullptr, Open},
    {kNativeSocketClass, "wrapAccepted", nullptr, WrapAccepted},
    {kNativeSocketClass, "connect", nullptr, Connect},
    {kNativeSocketClass, "receive", nullptr, Transfer<StartReceive>},
    {kNativeSocketClass, "send", nullptr, Transfer<StartSend>},
    {kNativeSocketClass, "getAvailable", nullptr, Available},
    {kNativeSocketClass, "shutdown", nullptr, Shutdown},
    {kNativeSocketClass, "setOption", nullptr, SetOption},
    {kNativeSocketClass, "getOption", nullptr, GetOption},
    {kNativeSocketClass, "getLocalAddress", nullptr, LocalAddress},
    {kNativeSocketClass, "getLocalPort", nullptr, LocalPort},
    {kNativeSocketClass, "getRemoteAddress", nullptr, RemoteAddress},
    {kNativeSocketClass, "getRemotePort", nullptr, RemotePort},
    {kNativeSocketClass, "close", nullptr, Close},
    {kNativeSocketClass, "closeHandle", nullptr, CloseHandle},
    {kNativeServerSocketClass, "open", nullptr, ServerOpen},
    {kNativeServerSocketClass, "listen", nullptr, Listen},
    {kNativeServerSocketClass, "accept", nullptr, Accept},
    {kNativeServerSocketClass, "getLocalAddress", nullptr, ServerLocalAddress},
    {kNativeServerSocketClass, "getLocalPort", nullptr, ServerLocalPort},
    {kNativeServerSocketClass, "close", nullptr, ServerClose},
};

}  // namespace

int32_t SocketNatives_portingOption(int32_t javaOption)
{
    static constexpr int32_t kPortingOptions[] = {
        ZV_SOCKET_OPTION_DELAY,  ZV_SOCKET_OPTION_LINGER, ZV_SOCKET_OPTION_KEEPALIVE,
        ZV_SOCKET_OPTION_RCVBUF, ZV_SOCKET_OPTION_SNDBUF,
    };
    return javaOption >= 0 && javaOption < 5 ? kPortingOptions[javaOption] : javaOption;
}

const MxNativeEntry* SocketNatives_table(size_t* count)
{
    *count = sizeof kNatives / sizeof kNatives[0];
    return kNatives;
}
