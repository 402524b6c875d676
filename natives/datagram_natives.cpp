#include "datagram_natives.h"

#include "connection_natives.h"
#include "mx_conn_event.h"
#include "mx_native_method.h"
#include "zv_network.h"

#include <vmkit/standin.h>

namespace {

constexpr int32_t kNoRecord = -1;

// Runs call(handle) on the open datagram record, or answers -1.
template <typename Call>
void OnDatagram(int32_t address, Call call)
{
    const ConnectionRecord* record = ConnectionNatives_openRecord(address, CONNECTION_KIND_DATAGRAM);
    vmkitReturnInt(record ? call(record->handle) : kNoRecord);
}

void ThrowNull()
{
    mxNativeMethod_throwException("java/lang/NullPointerException");
}

// int open(byte[] host or null, int port): the record, or 0 when the open
// failed. The porting layer keeps the host text, so it stays pinned until
// Java unpins it.
void Open()
{
    const int32_t port = vmkitPopInt();
    VmkitObject host = vmkitPopObject();
    if (host)
        ConnectionNatives_pin(host);
    const int32_t handle = ZvUdpOpen(reinterpret_cast<const char*>(ConnectionNatives_bytes(host)),
                                     ConnectionNatives_length(host), port);
    if (handle == -1) {
        vmkitReturnInt(0);
        return;
    }
    ConnectionNatives_answer(ConnectionNatives_recordOpened(CONNECTION_KIND_DATAGRAM, handle, ZvUdpClose));
}

void Connect()
{
    OnDatagram(vmkitPopInt(), [](int32_t handle) { return ZvUdpConnect(handle); });
}

// int sendTo(int record, byte[] host, int port, byte[] data, int offset,
// int length): both arrays stay pinned until Java unpins them. A range
// outside the data answers -30000 and sends nothing.
void SendTo()
{
    const int32_t length = vmkitPopInt();
    const int32_t offset = vmkitPopInt();
    VmkitObject data = vmkitPopObject();
    const int32_t port = vmkitPopInt();
    VmkitObject host = vmkitPopObject();
    const ConnectionRecord* record = ConnectionNatives_openRecord(vmkitPopInt(), CONNECTION_KIND_DATAGRAM);
    if (!record) {
        vmkitReturnInt(kNoRecord);
        return;
    }
    if (!data || !host) {
        ThrowNull();
        return;
    }
    ConnectionNatives_pin(data);
    ConnectionNatives_pin(host);
    const uint8_t* bytes = ConnectionNatives_range(data, offset, length);
    vmkitReturnInt(bytes ? ZvUdpSendTo(record->handle, bytes, length,
                                       reinterpret_cast<const char*>(ConnectionNatives_bytes(host)),
                                       ConnectionNatives_length(host), port)
                         : ZV_NET_ERROR_OTHER);
}

// int receiveFrom(int record, byte[] address, byte[] buffer, int offset,
// int length): the datagram and its sender's address text are written when
// one arrives, so both arrays stay pinned until Java unpins them.
void ReceiveFrom()
{
    const int32_t length = vmkitPopInt();
    const int32_t offset = vmkitPopInt();
    VmkitObject buffer = vmkitPopObject();
    VmkitObject sender = vmkitPopObject();
    const ConnectionRecord* record = ConnectionNatives_openRecord(vmkitPopInt(), CONNECTION_KIND_DATAGRAM);
    if (!record) {
        vmkitReturnInt(kNoRecord);
        return;
    }
    if (!buffer || !sender) {
        ThrowNull();
        return;
    }
    ConnectionNatives_pin(sender);
    ConnectionNatives_pin(buffer);
    uint8_t* bytes = ConnectionNatives_range(buffer, offset, length);
    vmkitReturnInt(bytes ? ZvUdpReceiveFrom(record->handle, bytes, length,
                                            reinterpret_cast<char*>(ConnectionNatives_bytes(sender)),
                                            ConnectionNatives_length(sender))
                         : ZV_NET_ERROR_OTHER);
}

// int getLocalAddress(int record, byte[] buffer): pinned for the call.
void LocalAddress()
{
    ConnectionNatives_addressText(CONNECTION_KIND_DATAGRAM, ZvUdpGetLocalAddress);
}

void LocalPort()
{
    OnDatagram(vmkitPopInt(), [](int32_t handle) { return ZvUdpGetLocalPort(handle); });
}

void NominalLength()
{
    OnDatagram(vmkitPopInt(), [](int32_t handle) { return ZvUdpGetNominalLength(handle); });
}

void MaximumLength()
{
    OnDatagram(vmkitPopInt(), [](int32_t handle) { return ZvUdpGetMaximumLength(handle); });
}

void Close()
{
    vmkitReturnInt(ConnectionNatives_close(vmkitPopInt(), CONNECTION_KIND_DATAGRAM, ZvUdpClose, -1));
}

// ---- Helper class ----------------------------------------------------------------------

// int initQueryQueue(int count, int size): the wait id of the host-name
// query queue.
void InitQueryQueue()
{
    const int32_t size = vmkitPopInt();
    const int32_t count = vmkitPopInt();
    vmkitReturnInt(mxConnEvent_createUdpQueryQueue(count, size));
}

// int queryHostName(byte[] name): whether the name resolves arrives later in
// the query queue; the name is copied at once.
void QueryHostName()
{
    VmkitObject name = vmkitPopObject();
    if (!name) {
        ThrowNull();
        return;
    }
    ConnectionNatives_pin(name);
    const int32_t result = ZvUdpQueryHostName(reinterpret_cast<const char*>(ConnectionNatives_bytes(name)),
                                              ConnectionNatives_length(name));
    ConnectionNatives_unpin(name);
    vmkitReturnInt(result);
}

const MxNativeEntry kNatives[] = {
    {kNativeDatagramClass, "open", nullptr, Open},
    {kNativeDatagramClass, "connect", nullptr, Connect},
    {kNativeDatagramClass, "sendTo", nullptr, SendTo},
    {kNativeDatagramClass, "receiveFrom", nullptr, ReceiveFrom},
    {kNativeDatagramClass, "getLocalAddress", nullptr, LocalAddress},
    {kNativeDatagramClass, "getLocalPort", nullptr, LocalPort},
    {kNativeDatagramClass, "getNominalLength", nullptr, NominalLength},
    {kNativeDatagramClass, "getMaximumLength", nullptr, MaximumLength},
    {kNativeDatagramClass, "close", nullptr, Close},
    {kNativeDatagramHelperClass, "initQueryQueue", nullptr, InitQueryQueue},
    {kNativeDatagramHelperClass, "queryHostName", nullptr, QueryHostName},
};

}  // namespace

const MxNativeEntry* DatagramNatives_table(size_t* count)
{
    *count = sizeof kNatives / sizeof kNatives[0];
    return kNatives;
}
