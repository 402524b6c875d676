/*
 * Implements the native methods of the Java Bluetooth classes as thin adapters over the ZvJabwt
 * porting calls. A typical native pops its arguments from the VM stack, last one first, turns
 * arrays into raw pointers, makes one porting call and returns its answer as an int. Buffers
 * handed to a request are pinned first and stay pinned until Java calls the unpin native of the
 * same class. Some natives answer with an object or a pending exception instead. The table at the
 * end ties class and method names to these functions.
 */
#include "bluetooth_natives.h"

#include "km_notifiers.h"
#include "mx_event_queue.h"
#include "mx_native_fatal.h"
#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "zv_jabwt.h"

#include <vmkit/vmkit.h>

#include <cstdint>
#include <cstring>

namespace {

// Passed on when the queue is created. It also sizes the local buffer of BytesOfEvent, where it
// limits a length in bytes, not in words.
constexpr int kMaxEventWords = 24;
constexpr int kFriendlyNameSize = 248;
// Bytes per UUID in the packed array given to SearchServices.
constexpr int kUuidSize = 16;

// The first 6 bytes of a Java address array into out: null for a null or
// shorter array (the porting layer then answers its failure).
const uint8_t* Address(VmkitObject array, uint8_t* out)
{
    // The length is tested before the copy, so a short array is never read past its end. The
    // result points to the caller's own buffer, not into the Java array, so it stays usable if the
    // array moves; that buffer must outlive the use of the pointer.
    if (!array || mxNativeMethod_getArrayLength(array) < 6)
        return nullptr;
    std::memcpy(out, mxNativeMethod_getArrayData(array), 6);
    return out;
}

uint8_t* Bytes(VmkitObject array)
{
    // Points into the array itself, without a copy. The pointer holds only while the array cannot
    // move, so callers pin the array first or allocate nothing between this call and the last use.
    return array ? static_cast<uint8_t*>(mxNativeMethod_getArrayData(array)) : nullptr;
}

int32_t Length(VmkitObject array)
{
    // Null counts as empty, so a null buffer reaches a porting call as a null pointer with length
    // 0.
    return array ? mxNativeMethod_getArrayLength(array) : 0;
}

// Pins an array the porting layer keeps using; a refusal ends the VM.
void Pin(VmkitObject array, const char* failure)
{
    if (array && mxMemory_objectLock(array) != 0)
        mxNativeMethod_fatal(failure);
}

// The unpin native of a class: int unpin(byte[] buffer).
void Unpin(const char* failure)
{
    VmkitObject array = vmkitPopObject();
    // A null array is accepted and still answers 0, which mirrors Pin: it locks nothing for null,
    // so there is nothing to unlock.
    if (array && mxMemory_objectUnlock(array) != 0)
        mxNativeMethod_fatal(failure);
    vmkitReturnInt(0);
}

// bytes [offset, offset + length) of an array, or null.
uint8_t* Range(VmkitObject array, int32_t offset, int32_t length)
{
    const int32_t size = Length(array);
    // Compares length with size - offset rather than adding offset and length, since that sum
    // could overflow. With size 10 and offset 4, length 6 passes and 7 is refused. An offset equal
    // to the size is allowed with length 0.
    if (!array || offset < 0 || length < 0 || offset > size || length > size - offset)
        return nullptr;
    return Bytes(array) + offset;
}

// The device record of the trust requests: {address, 2 zero bytes, a, b}.
bool DeviceRecord(VmkitObject address, int32_t a, int32_t b, uint8_t* record)
{
    // The record must hold 16 bytes. Clearing it first is what leaves bytes 6 and 7 zero, because
    // the address fills only 0 to 5 and the two integers start at 8 and 12, in the byte order of
    // the machine.
    std::memset(record, 0, 16);
    if (!Address(address, record))
        return false;
    std::memcpy(record + 8, &a, 4);
    std::memcpy(record + 12, &b, 4);
    return true;
}

// ---- Event queue ----

void CreateEventQueue()
{
    const int32_t capacity = vmkitPopInt();
    vmkitPopObject();  // this
    mxEventQueue* queue = capacity > 0 ? mxEvent_createQueue(capacity, kMaxEventWords, 0) : nullptr;
    // Zero means failure here, whereas calls such as ZvJabwtLocDevGetAddress below use zero for
    // success. A refused capacity, a failed creation and a failed registration all give Java the
    // same -1.
    if (!queue || KmmJabwtRegisterEventQueue(queue) == 0) {
        vmkitReturnInt(-1);
        return;
    }
    vmkitReturnInt(mxEvent_registerThread(queue, MX_EVENT_CLASS_2));
}

// byte[] bytesOfEvent(int[] words, int wordIndex, int length)
void BytesOfEvent()
{
    const int32_t length = vmkitPopInt();
    const int32_t index = vmkitPopInt();
    VmkitObject words = vmkitPopObject();
    const int32_t wordCount = Length(words);
    // Length is in bytes and index in words, so the length is rounded up to whole words. With 10
    // words and index 8, 8 bytes need 2 words and fit, while 9 bytes need 3 and give null. The
    // limit on length is tested first, which also keeps length + 3 from overflowing.
    if (!words || index < 0 || length < 0 || length > kMaxEventWords || index > wordCount ||
        (length + 3) / 4 > wordCount - index) {
        vmkitReturnObject(nullptr);
        return;
    }
    // Copied out first: the new array's allocation may collect, and a
    // collection may move the event's array.
    uint8_t bytes[kMaxEventWords];
    std::memcpy(bytes, static_cast<const int32_t*>(mxNativeMethod_getArrayData(words)) + index,
                static_cast<size_t>(length));
    vmkitReturnObject(mxNativeMethod_newByteArray(bytes, length));
}

// ---- Local device ----

void IsPowerOn()
{
    vmkitReturnInt(ZvJabwtLocDevIsPowerOn());
}

void Initialize()
{
    vmkitReturnInt(ZvJabwtLocDevReqInitialize(vmkitPopInt()));
}

void FriendlyName()
{
    char name[kFriendlyNameSize];
    const int length = ZvJabwtLocDevGetFriendlyName(name);
    // The longest name accepted is 247 bytes. An empty name, a negative result and a length that
    // reaches the buffer size all become null.
    vmkitReturnObject(length >= 1 && length < kFriendlyNameSize ? mxNativeMethod_newStringUtf8(name, length)
                                                                : nullptr);
}

void LocalAddress()
{
    uint8_t address[6];
    vmkitReturnObject(ZvJabwtLocDevGetAddress(address) == 0 ? mxNativeMethod_newByteArray(address, 6) : nullptr);
}

void Discoverable()
{
    int32_t code = 0;
    // The code comes back through the out parameter, because the call's own result only tells
    // success from failure. Java sees -1 for a failure.
    vmkitReturnInt(ZvJabwtLocDevGetDiscoverable(&code) == 0 ? code : -1);
}

void SetDiscoverable()
{
    // Popped in a statement of its own because C++ does not fix the order in which call arguments
    // are evaluated. Two pops inside one call could swap the code and the request. The other
    // natives with several arguments keep to the same rule.
    const int32_t code = vmkitPopInt();
    vmkitReturnInt(ZvJabwtLocDevReqSetDiscoverable(vmkitPopInt(), code));
}

void SetServiceClasses()
{
    const int32_t classes = vmkitPopInt();
    vmkitReturnInt(ZvJabwtLocDevReqSetServiceClasses(vmkitPopInt(), classes));
}

void DeviceClass()
{
    vmkitReturnInt(ZvJabwtLocDevReqGetDeviceClass(vmkitPopInt()));
}

// ---- Remote device ----

void RemoteName()
{
    VmkitObject buffer = vmkitPopObject();
    const int32_t askAgain = vmkitPopInt();
    VmkitObject addressArray = vmkitPopObject();
    const int32_t request = vmkitPopInt();
    uint8_t address[6];
    const uint8_t* device = Address(addressArray, address);
    // Pinning comes before Bytes takes the pointer, so the address given to the request stays
    // right after this native returns. Java must call unpin once the answer has arrived.
    if (buffer)
        Pin(buffer, "[RemoteDevice:GetFriendlyName] buffer lock failed.");
    const int result = ZvJabwtRemDevReqGetFriendlyName(request, device, askAgain,
                                                       reinterpret_cast<char*>(Bytes(buffer)), Length(buffer));
    vmkitReturnInt(result);
}

void RemoteUnpin()
{
    Unpin("[RemoteDevice] buffer unlock failed.");
}

// ---- Device manager and trust ----

void PreknownCount()
{
    vmkitReturnInt(ZvJabwtBccReqGetPreknownDeviceCount(vmkitPopInt()));
}

void PreknownDevices()
{
    VmkitObject buffer = vmkitPopObject();
    const int32_t request = vmkitPopInt();
    if (buffer)
        Pin(buffer, "[DevMgr] buffer lock failed.");
    // The capacity is passed in whole addresses of 6 bytes: a buffer of 20 bytes counts as 3 and
    // its last 2 bytes are left out. A null buffer counts as 0.
    const int result = ZvJabwtBccReqGetPreknownDevices(request, Bytes(buffer), Length(buffer) / 6);
    vmkitReturnInt(result);
}

void DeviceManagerUnpin()
{
    Unpin("[DevMgr] buffer unlock failed.");
}

void IsAuthorized()
{
    VmkitObject addressArray = vmkitPopObject();
    uint8_t address[6];
    vmkitReturnInt(ZvJabwtBccReqIsAuthorized(vmkitPopInt(), Address(addressArray, address)));
}

// The porting call is a template argument, not a parameter, because a table entry needs a function
// that takes no arguments. Each instance is such a function with its call built in.
template <int (*Request)(int32_t, const uint8_t*)>
void TrustRequest()
{
    const int32_t b = vmkitPopInt();
    const int32_t a = vmkitPopInt();
    VmkitObject address = vmkitPopObject();
    const int32_t request = vmkitPopInt();
    uint8_t record[16];
    // A missing or short address turns the whole record into null, so the request never sees a
    // record with an empty address.
    vmkitReturnInt(Request(request, DeviceRecord(address, a, b, record) ? record : nullptr));
}

void TrustConstant()
{
    vmkitReturnInt(3);
}

// ---- ACL links ----

void LinkState()
{
    const int32_t kind = vmkitPopInt();
    VmkitObject addressArray = vmkitPopObject();
    uint8_t address[6];
    // The single pop left in this call takes the request. Address only reads an object already
    // popped, so the order of evaluation does not matter here.
    vmkitReturnInt(ZvJabwtAclLinkReqGetState(vmkitPopInt(), Address(addressArray, address), kind));
}

void LinkAuthenticate()
{
    VmkitObject addressArray = vmkitPopObject();
    uint8_t address[6];
    vmkitReturnInt(ZvJabwtAclLinkReqAuthenticate(vmkitPopInt(), Address(addressArray, address)));
}

void LinkEncrypt()
{
    const int32_t on = vmkitPopInt();
    VmkitObject addressArray = vmkitPopObject();
    uint8_t address[6];
    vmkitReturnInt(ZvJabwtAclLinkReqSetEncryption(vmkitPopInt(), Address(addressArray, address), on));
}

// ---- Service database ----

void CreateRecord()
{
    VmkitObject self = vmkitPopObject();
    uint32_t handle = 0;
    // On failure the Java object keeps its old field value and only the -1 tells the caller.
    if (ZvJabwtSddbCreateRecord(&handle) != 0) {
        vmkitReturnInt(-1);
        return;
    }
    // The unsigned handle is kept bit for bit in a signed Java int, so 0x80000000 shows as a
    // negative number there. UpdateRecord and RemoveRecord cast it back to the same unsigned
    // value.
    mxNativeMethod_setFieldByName(self, "svcRecHandle", "I", static_cast<int>(handle));
    vmkitReturnInt(0);
}

void RegisterRecord()
{
    VmkitObject bytes = vmkitPopObject();
    const int32_t request = vmkitPopInt();
    // The record bytes stay pinned whatever the request answers, so Java owes an unpin even when
    // the result is a failure.
    if (bytes)
        Pin(bytes, "[SDDB:register] buffer lock failed.");
    const int result = ZvJabwtSddbReqRegisterRecord(request, Bytes(bytes), Length(bytes));
    vmkitReturnInt(result);
}

void UpdateRecord()
{
    VmkitObject bytes = vmkitPopObject();
    const auto handle = static_cast<uint32_t>(vmkitPopInt());
    const int32_t request = vmkitPopInt();
    if (bytes)
        Pin(bytes, "[SDDB:update] buffer lock failed.");
    const int result = ZvJabwtSddbReqUpdateRecord(request, handle, Bytes(bytes), Length(bytes));
    vmkitReturnInt(result);
}

void RemoveRecord()
{
    // Takes only the handle and the request, so unlike register and update it pins nothing and
    // needs no unpin afterwards.
    const auto handle = static_cast<uint32_t>(vmkitPopInt());
    vmkitReturnInt(ZvJabwtSddbReqRemoveRecord(vmkitPopInt(), handle));
}

void SddbUnpin()
{
    Unpin("[SDDB] buffer unlock failed.");
}

// ---- Discovery ----

void StartInquiry()
{
    const int32_t code = vmkitPopInt();
    vmkitReturnInt(ZvJabwtInqReqStartInquiry(vmkitPopInt(), code));
}

void CancelInquiry()
{
    vmkitReturnInt(ZvJabwtInqReqCancelInquiry(vmkitPopInt()));
}

// The attribute ids of a short array in a memory handle for the call:
// false with OutOfMemoryError pending when none can be had. The handle's
// allocation may collect and move the arrays of the call: the array is read
// from its handle slot after it, as the callers read theirs.
struct AttributeIds {
    mxMemoryHandle handle = nullptr;
    const uint16_t* ids = nullptr;
    int32_t count = 0;

    bool Copy(const VmkitObject* array)
    {
        // A null array and an empty one both end here with true, a null ids pointer and count 0,
        // so the search goes on without attribute ids and nothing is allocated.
        count = Length(*array);
        if (count == 0)
            return true;
        // Two bytes per id: 5 attributes take a handle of 10 bytes.
        handle = mxMemory_allocHandle(count * 2);
        if (!handle) {
            mxNativeMethod_throwOutOfMemoryError();
            return false;
        }
        auto* data = static_cast<uint16_t*>(mxMemory_handleLock(handle));
        if (!data)
            mxNativeMethod_fatal("[DiscoveryAgent] attribute lock failed.");
        std::memcpy(data, mxNativeMethod_getArrayData(*array), static_cast<size_t>(count) * 2);
        ids = data;
        return true;
    }
    ~AttributeIds()
    {
        // Runs when the native returns, after the porting call, so ids is valid only during that
        // call. The handle is null if nothing was allocated. The struct owns the handle, so a copy
        // of it would free the same handle twice.
        if (handle) {
            mxMemory_handleUnlock(handle);
            mxMemory_freeHandle(handle);
        }
    }
};

void SearchServices()
{
    enum { kUuids, kAttributes, kAddress };
    // The arrays are kept in handle slots rather than plain locals because ids.Copy below may
    // trigger a collection. Pointers into them are taken from the slots only after it.
    VmkitObject* held = vmkitStartHandles(3);
    held[kUuids] = vmkitPopObject();
    held[kAttributes] = vmkitPopObject();
    held[kAddress] = vmkitPopObject();
    const int32_t request = vmkitPopInt();
    AttributeIds ids;
    // OutOfMemoryError is already pending, so the native leaves without a return value.
    if (!ids.Copy(&held[kAttributes]))
        return;
    uint8_t address[6];
    // The UUID array is packed, 16 bytes each: 48 bytes count as 3 UUIDs, and with 40 bytes the
    // last 8 are ignored.
    vmkitReturnInt(ZvJabwtSdpReqSearchServices(request, Address(held[kAddress], address), ids.ids, ids.count,
                                               Bytes(held[kUuids]), Length(held[kUuids]) / kUuidSize));
}

void CancelSearch()
{
    vmkitReturnInt(ZvJabwtSdpReqCancelServiceSearch(vmkitPopInt()));
}

// byte[] getRecord(int slot, int size)
void GetRecord()
{
    const int32_t size = vmkitPopInt();
    const int32_t slot = vmkitPopInt();
    // A negative size skips the allocation and leaves record null, which leads to the
    // RuntimeException below. Size 0 still makes an empty array and asks the porting layer.
    VmkitObject record = size >= 0 ? mxNativeMethod_newByteArray(nullptr, size) : nullptr;
    // Tells a failed allocation from a negative size, since both leave record null. Here an
    // exception is pending already and a second one must not replace it.
    if (size >= 0 && !record)
        return;  // OutOfMemoryError pending
    if (!record || ZvJabwtSdpGetRecord(slot, Bytes(record), size) != 0) {
        mxNativeMethod_throwExceptionWithMessage("java/lang/RuntimeException", "failed to get ServiceRecord");
        return;
    }
    vmkitReturnObject(record);
}

void RetrieveAttributes()
{
    enum { kAttributes, kAddress };
    VmkitObject* held = vmkitStartHandles(2);
    held[kAttributes] = vmkitPopObject();
    // Sits between the two arrays because the Java arguments run request, address, handle,
    // attributes. Changing the order of these pops would hand values to the wrong parameters.
    const auto handle = static_cast<uint32_t>(vmkitPopInt());
    held[kAddress] = vmkitPopObject();
    const int32_t request = vmkitPopInt();
    AttributeIds ids;
    if (!ids.Copy(&held[kAttributes]))
        return;
    uint8_t address[6];
    vmkitReturnInt(
        ZvJabwtSdpReqRetrieveAttributes(request, Address(held[kAddress], address), handle, ids.ids, ids.count));
}

// ---- RFCOMM ----

void OpenSocket(int32_t protocol)
{
    // Shared by both socket classes: RfcommOpen passes protocol 1 and L2capOpen passes 0. The new
    // handle goes into the socket field of the Java object, while the return value carries only 0
    // or -1.
    VmkitObject self = vmkitPopObject();
    int32_t handle = 0;
    if (ZvJabwtSocketOpen(&handle, protocol) != 0) {
        vmkitReturnInt(-1);
        return;
    }
    mxNativeMethod_setFieldByName(self, "socket", "I", handle);
    vmkitReturnInt(0);
}

void RfcommOpen()
{
    OpenSocket(1);
}

void RfcommListen()
{
    const int32_t flags = vmkitPopInt();
    const int32_t socket = vmkitPopInt();
    // The first Java argument is taken off the stack but not used, as the listen call has no
    // parameter for it.
    vmkitPopInt();
    vmkitReturnInt(ZvJabwtRfcommListen(socket, flags));
}

void RfcommAccept()
{
    const int32_t socket = vmkitPopInt();
    vmkitReturnInt(ZvJabwtRfcommReqAccept(vmkitPopInt(), socket));
}

// byte[] getPeerAddress(int handle) through the given porting call.
void PeerAddress(int (*get)(int32_t, uint8_t*))
{
    uint8_t address[6];
    // The local address is filled only by a successful call, so it is not read on failure. That
    // path leaves an IOException pending and returns no value.
    if (get(vmkitPopInt(), address) != 0) {
        mxNativeMethod_throwExceptionWithMessage("java/io/IOException", "accept: getPeerAddress failed");
        return;
    }
    vmkitReturnObject(mxNativeMethod_newByteArray(address, 6));
}

void RfcommPeerAddress()
{
    PeerAddress(ZvJabwtRfcommGetRemoteAddress);
}

void RfcommConnect()
{
    const int32_t flags = vmkitPopInt();
    const int32_t channel = vmkitPopInt();
    VmkitObject addressArray = vmkitPopObject();
    const int32_t socket = vmkitPopInt();
    const int32_t request = vmkitPopInt();
    uint8_t address[6];
    vmkitReturnInt(ZvJabwtRfcommReqConnect(request, socket, Address(addressArray, address), channel, flags));
}

// (req, socket, byte[] buffer, offset, length): the range of the pinned
// buffer handed to the RFCOMM write or read. The write copies the bytes
// before it returns, but keeps the one rule of every buffer of the class:
// Java unpins after the answer.
template <typename Byte>
void RfcommTransfer(int (*request)(int32_t, int32_t, Byte*, int32_t), const char* lockFailure)
{
    const int32_t length = vmkitPopInt();
    const int32_t offset = vmkitPopInt();
    VmkitObject buffer = vmkitPopObject();
    const int32_t socket = vmkitPopInt();
    const int32_t id = vmkitPopInt();
    // The whole array is pinned, not just the range, and this happens before the range is checked.
    // A refused range therefore still needs the unpin from Java.
    if (buffer)
        Pin(buffer, lockFailure);
    // A bad range goes on as a null pointer with the length unchanged, and the request's own
    // answer is returned to Java.
    vmkitReturnInt(request(id, socket, Range(buffer, offset, length), length));
}

void RfcommWrite()
{
    // Byte is deduced from the signature of the porting call, so one body can serve calls that
    // differ in the constness of their buffer.
    RfcommTransfer(ZvJabwtRfcommReqWrite, "[RFCOMM:write] buffer lock failed.");
}

void RfcommRead()
{
    RfcommTransfer(ZvJabwtRfcommReqRead, "[RFCOMM:read] buffer lock failed.");
}

void RfcommFlush()
{
    const int32_t socket = vmkitPopInt();
    vmkitReturnInt(ZvJabwtRfcommReqFlush(vmkitPopInt(), socket));
}

void RfcommMtu()
{
    vmkitReturnInt(ZvJabwtRfcommGetMTU(vmkitPopInt()));
}

void CloseSocket(int32_t protocol)
{
    // The protocol must match the one used in OpenSocket: 1 for RFCOMM and 0 for L2CAP. Closing is
    // a request with an id, while opening answers at once.
    const int32_t socket = vmkitPopInt();
    vmkitReturnInt(ZvJabwtSocketReqClose(vmkitPopInt(), socket, protocol));
}

void RfcommClose()
{
    CloseSocket(1);
}

void RfcommUnpin()
{
    Unpin("[RFCOMM] buffer unlock failed.");
}

// ---- L2CAP ----

void L2capOpen()
{
    OpenSocket(0);
}

void L2capListen()
{
    const int32_t flags = vmkitPopInt();
    // Transmit comes off before receive, yet the call below takes receive first. Both are plain
    // integers, so a swap would compile without complaint.
    const int32_t transmit = vmkitPopInt();
    const int32_t receive = vmkitPopInt();
    const int32_t handle = vmkitPopInt();
    vmkitPopInt();
    vmkitReturnInt(ZvJabwtL2CAPListen(handle, receive, transmit, flags));
}

void L2capAccept()
{
    const int32_t handle = vmkitPopInt();
    vmkitReturnInt(ZvJabwtL2CAPReqAccept(vmkitPopInt(), handle));
}

void L2capPeerAddress()
{
    PeerAddress(ZvJabwtL2CAPGetRemoteAddress);
}

void L2capConnect()
{
    const int32_t flags = vmkitPopInt();
    const int32_t transmit = vmkitPopInt();
    const int32_t receive = vmkitPopInt();
    // The Java order is request, handle, address, psm, receive, transmit, flags, and the pops run
    // through it backwards. The porting call takes the values in that same forward order.
    const int32_t psm = vmkitPopInt();
    VmkitObject addressArray = vmkitPopObject();
    const int32_t handle = vmkitPopInt();
    const int32_t request = vmkitPopInt();
    uint8_t address[6];
    vmkitReturnInt(
        ZvJabwtL2CAPReqConnect(request, handle, Address(addressArray, address), psm, receive, transmit, flags));
}

void L2capTransmitMtu()
{
    vmkitReturnInt(ZvJabwtL2CAPGetTransmitMTU(vmkitPopInt()));
}

void L2capReceiveMtu()
{
    vmkitReturnInt(ZvJabwtL2CAPGetReceiveMTU(vmkitPopInt()));
}

void L2capReady()
{
    vmkitReturnInt(ZvJabwtL2CAPReady(vmkitPopInt()));
}

void L2capSend()
{
    const int32_t length = vmkitPopInt();
    VmkitObject data = vmkitPopObject();
    const int32_t handle = vmkitPopInt();
    vmkitPopInt();
    if (data)
        Pin(data, "[L2CAP:send] buffer lock failed.");
    // The range starts at 0, so this only checks that length is not negative and fits the array.
    // With 100 bytes, length 101 gives null and the native answers -1 without calling the porting
    // layer. Length 0 is passed on. The pin above is held in either case.
    const uint8_t* bytes = Range(data, 0, length);
    vmkitReturnInt(bytes ? ZvJabwtL2CAPSend(handle, bytes, length) : -1);
}

void L2capReceive()
{
    VmkitObject buffer = vmkitPopObject();
    const int32_t handle = vmkitPopInt();
    vmkitPopInt();
    if (buffer)
        Pin(buffer, "[L2CAP:recv] buffer lock failed.");
    // The whole array is offered as room for the data. A null buffer is answered with -1 here and
    // never reaches the porting layer.
    vmkitReturnInt(buffer ? ZvJabwtL2CAPReceive(handle, Bytes(buffer), Length(buffer)) : -1);
}

void L2capClose()
{
    CloseSocket(0);
}

void L2capUnpin()
{
    Unpin("[L2CAP] buffer unlock failed.");
}

// Names such as open, close and unpin recur, so only class and method name together identify an
// entry. They must match the Java declarations. A native added above stays unreachable through
// this table until it has a row here.
const MxNativeEntry kNatives[] = {
    {kJabwtEventQueueClass, "createQueue", nullptr, CreateEventQueue},
    {kJabwtEventQueueClass, "bytesOfEvent", nullptr, BytesOfEvent},
    {kJabwtPublicLocalDeviceClass, "isPowerOn", nullptr, IsPowerOn},
    {kJabwtLocalDeviceClass, "initialize", nullptr, Initialize},
    {kJabwtLocalDeviceClass, "getFriendlyName", nullptr, FriendlyName},
    {kJabwtLocalDeviceClass, "getAddress", nullptr, LocalAddress},
    {kJabwtLocalDeviceClass, "getDiscoverable", nullptr, Discoverable},
    {kJabwtLocalDeviceClass, "setDiscoverable", nullptr, SetDiscoverable},
    {kJabwtLocalDeviceClass, "setServiceClasses", nullptr, SetServiceClasses},
    {kJabwtLocalDeviceClass, "getDeviceClass", nullptr, DeviceClass},
    {kJabwtRemoteDeviceClass, "getFriendlyName", nullptr, RemoteName},
    {kJabwtRemoteDeviceClass, "unpin", nullptr, RemoteUnpin},
    {kJabwtDeviceManagerClass, "getPreknownDeviceCount", nullptr, PreknownCount},
    {kJabwtDeviceManagerClass, "getPreknownDevices", nullptr, PreknownDevices},
    {kJabwtDeviceManagerClass, "unpin", nullptr, DeviceManagerUnpin},
    {kJabwtTrustClass, "isAuthorized", nullptr, IsAuthorized},
    {kJabwtTrustClass, "isTrusted", nullptr, TrustRequest<ZvJabwtBccReqIsTrusted>},
    {kJabwtTrustClass, "authorize", nullptr, TrustRequest<ZvJabwtBccReqAuthorize>},
    {kJabwtTrustClass, "getConstant", nullptr, TrustConstant},
    {kJabwtAclLinkClass, "getState", nullptr, LinkState},
    {kJabwtAclLinkClass, "authenticate", nullptr, LinkAuthenticate},
    {kJabwtAclLinkClass, "setEncryption", nullptr, LinkEncrypt},
    {kJabwtServiceDatabaseClass, "createRecord", nullptr, CreateRecord},
    {kJabwtServiceDatabaseClass, "registerRecord", nullptr, RegisterRecord},
    {kJabwtServiceDatabaseClass, "updateRecord", nullptr, UpdateRecord},
    {kJabwtServiceDatabaseClass, "removeRecord", nullptr, RemoveRecord},
    {kJabwtServiceDatabaseClass, "unpin", nullptr, SddbUnpin},
    {kJabwtDiscoveryAgentClass, "startInquiry", nullptr, StartInquiry},
    {kJabwtDiscoveryAgentClass, "cancelInquiry", nullptr, CancelInquiry},
    {kJabwtDiscoveryAgentClass, "searchServices", nullptr, SearchServices},
    {kJabwtDiscoveryAgentClass, "cancelServiceSearch", nullptr, CancelSearch},
    {kJabwtDiscoveryAgentClass, "getRecord", nullptr, GetRecord},
    {kJabwtDiscoveryAgentClass, "retrieveAttributes", nullptr, RetrieveAttributes},
    {kJabwtRfcommClass, "open", nullptr, RfcommOpen},
    {kJabwtRfcommClass, "listen", nullptr, RfcommListen},
    {kJabwtRfcommClass, "accept", nullptr, RfcommAccept},
    {kJabwtRfcommClass, "getPeerAddress", nullptr, RfcommPeerAddress},
    {kJabwtRfcommClass, "connect", nullptr, RfcommConnect},
    {kJabwtRfcommClass, "write", nullptr, RfcommWrite},
    {kJabwtRfcommClass, "flush", nullptr, RfcommFlush},
    {kJabwtRfcommClass, "read", nullptr, RfcommRead},
    {kJabwtRfcommClass, "getMTU", nullptr, RfcommMtu},
    {kJabwtRfcommClass, "close", nullptr, RfcommClose},
    {kJabwtRfcommClass, "unpin", nullptr, RfcommUnpin},
    {kJabwtL2capClass, "open", nullptr, L2capOpen},
    {kJabwtL2capClass, "listen", nullptr, L2capListen},
    {kJabwtL2capClass, "accept", nullptr, L2capAccept},
    {kJabwtL2capClass, "getPeerAddress", nullptr, L2capPeerAddress},
    {kJabwtL2capClass, "connect", nullptr, L2capConnect},
    {kJabwtL2capClass, "getTransmitMTU", nullptr, L2capTransmitMtu},
    {kJabwtL2capClass, "getReceiveMTU", nullptr, L2capReceiveMtu},
    {kJabwtL2capClass, "ready", nullptr, L2capReady},
    {kJabwtL2capClass, "send", nullptr, L2capSend},
    {kJabwtL2capClass, "receive", nullptr, L2capReceive},
    {kJabwtL2capClass, "close", nullptr, L2capClose},
    {kJabwtL2capClass, "unpin", nullptr, L2capUnpin},
};

}  // namespace

const MxNativeEntry* BluetoothNatives_table(size_t* count)
{
    *count = sizeof kNatives / sizeof kNatives[0];
    // The table has static storage, so the caller may keep the pointer. The count follows from the
    // array size and needs no update when rows are added; count itself must not be null.
    return kNatives;
}
