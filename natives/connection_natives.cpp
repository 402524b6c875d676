#include "connection_natives.h"

#include "connection_list.h"
#include "mx_conn_event.h"
#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "zv_network.h"

#include <vmkit/standin.h>

#include <cstdio>

namespace {

constexpr char kLockFailed[] = "failed to lock an object.";
constexpr char kUnlockFailed[] = "failed to unlock an object.";

ConnectionAnswer Answer(int32_t value)
{
    return {false, value};
}

ConnectionAnswer OutOfMemory()
{
    mxNativeMethod_throwOutOfMemoryError();
    return {true, 0};
}

// ---- Natives of every connection class --------------------------------------------------

void MaxSockets()
{
    vmkitReturnInt(Connection_getMaxSockets());
}

void MaxServerSockets()
{
    vmkitReturnInt(Connection_getMaxServerSockets());
}

void MaxDatagrams()
{
    vmkitReturnInt(Connection_getMaxDatagrams());
}

void MaxSecureSockets()
{
    vmkitReturnInt(Connection_getMaxSecureSockets());
}

void HttpKind()
{
    vmkitReturnInt(mxConnEvent_getHttpKind());
}

// int getHandle(int record): the porting layer's handle of a live record of
// the class's kind, -1 for any other number.
template <uint32_t Kind>
void HandleOf()
{
    const ConnectionRecord* record = Connection_find(vmkitPopInt(), Kind);
    vmkitReturnInt(record ? record->handle : -1);
}

// int lock(Object) / int unlock(Object): the pin the porting layer's threads
// rely on while they fill or read the array.
void Lock()
{
    VmkitObject object = vmkitPopObject();
    if (!object) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    ConnectionNatives_pin(object);
    vmkitReturnInt(0);
}

void Unlock()
{
    VmkitObject object = vmkitPopObject();
    if (!object) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    ConnectionNatives_unpin(object);
    vmkitReturnInt(0);
}

// int release(int): nothing left to release natively.
void Release()
{
    vmkitPopInt();
    vmkitReturnInt(0);
}

const MxNativeEntry kNatives[] = {
    {kConnectionEventThreadClass, "getHttpKind", nullptr, HttpKind},
    {kNativeSocketClass, "getMaxSessions", nullptr, MaxSockets},
    {kNativeServerSocketClass, "getMaxSessions", nullptr, MaxServerSockets},
    {kNativeDatagramClass, "getMaxSessions", nullptr, MaxDatagrams},
    {kNativeSecureSocketClass, "getMaxSessions", nullptr, MaxSecureSockets},
    {kNativeSocketClass, "getHandle", nullptr, HandleOf<CONNECTION_KIND_SOCKET>},
    {kNativeServerSocketClass, "getHandle", nullptr, HandleOf<CONNECTION_KIND_SERVER_SOCKET>},
    {kNativeDatagramClass, "getHandle", nullptr, HandleOf<CONNECTION_KIND_DATAGRAM>},
    {kNativeSecureSocketClass, "getHandle", nullptr, HandleOf<CONNECTION_KIND_SECURE_SOCKET>},
    {kNativeSocketClass, "lock", nullptr, Lock},
    {kNativeDatagramHelperClass, "lock", nullptr, Lock},
    {kNativeSecureSocketClass, "lock", nullptr, Lock},
    {kNativeSocketClass, "unlock", nullptr, Unlock},
    {kNativeDatagramHelperClass, "unlock", nullptr, Unlock},
    {kNativeDatagramClass, "unlock", nullptr, Unlock},
    {kNativeSecureSocketClass, "unlock", nullptr, Unlock},
    {kHttpNativeConnectionClass, "unlock", nullptr, Unlock},
    {kNativeIoHelperClass, "release", nullptr, Release},
};

}  // namespace

void ConnectionNatives_answer(ConnectionAnswer answer)
{
    if (!answer.threw)
        vmkitReturnInt(answer.value);
}

ConnectionAnswer ConnectionNatives_openListed(uint32_t kind, bool throwOnShortage, int32_t failedAnswer,
                                              ConnectionOpenFn open, void* context)
{
    ConnectionRecord* record = Connection_newRecord(kind);
    if (!record)
        return throwOnShortage ? OutOfMemory() : Answer(-1);
    if (Connection_add(record) != 0) {
        Connection_freeRecord(record);
        return OutOfMemory();
    }
    record->handle = open(context);
    if (record->handle == -1) {
        Connection_remove(record);
        Connection_freeRecord(record);
        return Answer(failedAnswer);
    }
    record->status = CONNECTION_STATUS_OPEN;
    return Answer(record->number);
}

ConnectionAnswer ConnectionNatives_recordOpened(uint32_t kind, int32_t handle, ConnectionCloseFn close)
{
    ConnectionRecord* record = Connection_newRecord(kind);
    if (record) {
        record->status = CONNECTION_STATUS_OPEN;
        record->handle = handle;
        if (Connection_add(record) == 0)
            return Answer(record->number);
        Connection_freeRecord(record);
    }
    close(handle);
    return OutOfMemory();
}

int32_t ConnectionNatives_recordAccepted(int32_t handle)
{
    // A handle an open record owns already stays that record's alone: two
    // records would close one socket twice.
    if (handle == -1 || Connection_holdsHandle(CONNECTION_KIND_SOCKET, handle))
        return -1;
    ConnectionRecord* record = Connection_newRecord(CONNECTION_KIND_SOCKET);
    if (!record)
        return -1;
    record->status = CONNECTION_STATUS_OPEN;
    record->handle = handle;
    if (Connection_add(record) != 0) {
        Connection_freeRecord(record);
        return -1;
    }
    return record->number;
}

int32_t ConnectionNatives_close(int32_t number, uint32_t kind, ConnectionCloseFn close, int32_t closedAnswer)
{
    ConnectionRecord* record = Connection_find(number, kind);
    if (!record)
        return closedAnswer;
    Connection_remove(record);
    int32_t result = closedAnswer;
    if (record->status == CONNECTION_STATUS_OPEN) {
        record->status = CONNECTION_STATUS_CLOSED;
        result = close(record->handle);
    }
    Connection_freeRecord(record);
    return result;
}

ConnectionRecord* ConnectionNatives_openRecord(int32_t number, uint32_t kind)
{
    ConnectionRecord* record = Connection_find(number, kind);
    return record && record->status == CONNECTION_STATUS_OPEN ? record : nullptr;
}

void ConnectionNatives_pin(VmkitObject array)
{
    if (mxMemory_objectLock(array) != 0)
        mxNativeMethod_fatal(kLockFailed);
}

void ConnectionNatives_unpin(VmkitObject array)
{
    if (mxMemory_objectUnlock(array) != 0)
        mxNativeMethod_fatal(kUnlockFailed);
}

void ConnectionNatives_addressText(uint32_t kind, ConnectionAddressFn get)
{
    VmkitObject buffer = vmkitPopObject();
    const ConnectionRecord* record = ConnectionNatives_openRecord(vmkitPopInt(), kind);
    if (!record) {
        vmkitReturnInt(-1);
        return;
    }
    if (!buffer) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    ConnectionNatives_pin(buffer);
    const int32_t result = get(record->handle, reinterpret_cast<char*>(ConnectionNatives_bytes(buffer)),
                               ConnectionNatives_length(buffer));
    ConnectionNatives_unpin(buffer);
    vmkitReturnInt(result);
}

uint8_t* ConnectionNatives_bytes(VmkitObject array)
{
    return array ? static_cast<uint8_t*>(mxNativeMethod_getArrayData(array)) : nullptr;
}

int32_t ConnectionNatives_length(VmkitObject array)
{
    return array ? mxNativeMethod_getArrayLength(array) : 0;
}

uint8_t* ConnectionNatives_range(VmkitObject array, int32_t offset, int32_t length)
{
    const int32_t size = ConnectionNatives_length(array);
    if (!array || offset < 0 || length < 0 || offset > size || length > size - offset)
        return nullptr;
    return ConnectionNatives_bytes(array) + offset;
}

const MxNativeEntry* ConnectionNatives_table(size_t* count)
{
    *count = sizeof kNatives / sizeof kNatives[0];
    return kNatives;
}

std::string ConnectionNatives_serialText(const std::vector<uint8_t>& serial)
{
    std::string text;
    for (size_t i = 0; i < serial.size(); ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : ":%02X", serial[i]);
        text += pair;
    }
    return text;
}
