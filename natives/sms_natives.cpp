#include "sms_natives.h"

#include "connection_natives.h"
#include "mx_callbacks.h"
#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "zv_system.h"
#include "zv_wma.h"

#include <vmkit/standin.h>

#include <cstring>

namespace {

// A handle the open native gave out and no close took back.
struct OpenNode {
    OpenNode* next;
    int32_t handle;
};
DEVICE_LAYOUT_ASSERT(sizeof(OpenNode) == 8);

// A String's characters in native memory: what the send native takes as its
// text, since the sending thread reads it after the native has returned.
struct NativeText {
    uint32_t count;
    WCHAR chars[1];
};

struct MessageFields {
    int type;
    int address;
    int timeStampHigh;
    int timeStampLow;
    int timeStampAvailable;
    int payloadData;
    int payloadText;
};

struct SmsNativesState {
    int initialized;
    OpenNode* open;
    MessageFields fields;
};
// Reset with the VM's data before every run, as the callback list is.
ZV_VMBSS(SmsNativesState, g_sms);

void ThrowNull()
{
    mxNativeMethod_throwException("java/lang/NullPointerException");
}

// A message record in native memory; a shortage ends the VM with the text
// (or the plain out-of-memory end without one).
ZvWmaMessage* NewMessage(const char* outOfMemory)
{
    auto* message = static_cast<ZvWmaMessage*>(mxMemory_allocPointer(sizeof(ZvWmaMessage)));
    if (!message) {
        if (outOfMemory)
            mxNativeMethod_fatal(outOfMemory);
        mxNativeMethod_fatalOutOfMemory();
    }
    return message;
}

void Forget(int32_t handle)
{
    for (OpenNode** link = &g_sms.open; *link; link = &(*link)->next) {
        if ((*link)->handle == handle) {
            OpenNode* node = *link;
            *link = node->next;
            mxMemory_freePointer(node);
            return;
        }
    }
}

// The VM stops: connections the MIDlet left open are closed, so the daemon
// gives their ports to the next listener.
void CloseAllOnStop()
{
    while (OpenNode* node = g_sms.open) {
        g_sms.open = node->next;
        ZvWmaClose(node->handle);
        mxMemory_freePointer(node);
    }
}

const mxVmCallbackTable kCallbacks = {nullptr, nullptr, nullptr, CloseAllOnStop};

// static void initialize()
void Initialize()
{
    if (g_sms.initialized)
        return;
    if (mxVmCallback_registerFunction(&kCallbacks) != 1)
        mxNativeMethod_fatal("[WMA] mxVmCallback_registerFunction faild.");
    // The Java side names the class, so it is loaded before its first use.
    vmkitLoadClass(kZvtWmaMessageClass);
    MessageFields& f = g_sms.fields;
    f.type = mxNativeMethod_getFieldIdByClassName("type", "I", kZvtWmaMessageClass);
    f.address = mxNativeMethod_getFieldIdByClassName("address", "Ljava/lang/String;", kZvtWmaMessageClass);
    f.timeStampHigh = mxNativeMethod_getFieldIdByClassName("timeStampHigh", "I", kZvtWmaMessageClass);
    f.timeStampLow = mxNativeMethod_getFieldIdByClassName("timeStampLow", "I", kZvtWmaMessageClass);
    f.timeStampAvailable = mxNativeMethod_getFieldIdByClassName("timeStampAvailable", "Z", kZvtWmaMessageClass);
    f.payloadData = mxNativeMethod_getFieldIdByClassName("payloadData", "[B", kZvtWmaMessageClass);
    f.payloadText = mxNativeMethod_getFieldIdByClassName("payloadText", "Ljava/lang/String;", kZvtWmaMessageClass);
    g_sms.initialized = 1;
}

// int nativeSmsOpen(byte[] url)
void Open()
{
    VmkitObject url = vmkitPopObject();
    vmkitPopObject();  // this
    if (!url) {
        ThrowNull();
        return;
    }
    ConnectionNatives_pin(url);
    int32_t handle = 0;
    const int32_t result = ZvWmaOpen(reinterpret_cast<const char*>(ConnectionNatives_bytes(url)),
                                     ConnectionNatives_length(url), &handle);
    ConnectionNatives_unpin(url);
    switch (result) {
    case ZV_WMA_OK: break;
    case -3: mxNativeMethod_throwException("javax/microedition/io/ConnectionNotFoundException"); return;
    case ZV_WMA_ERROR_NOT_PERMITTED: mxNativeMethod_throwException("java/lang/SecurityException"); return;
    default: mxNativeMethod_throwException("java/io/IOException"); return;
    }
    auto* node = static_cast<OpenNode*>(mxMemory_allocPointer(sizeof(OpenNode)));
    if (!node)
        mxNativeMethod_fatal("nativeSmsOpen: Out of memory.");
    node->handle = handle;
    node->next = g_sms.open;
    g_sms.open = node;
    vmkitReturnInt(handle);
}

// int nativeSmsClose(int handle)
void Close()
{
    const int32_t handle = vmkitPopInt();
    vmkitPopObject();  // this
    const int32_t result = ZvWmaClose(handle);
    // Forgotten whatever the result: Java regards the connection as closed
    // either way, and the stop handler must not close a handle again that
    // the porting layer may since have handed out anew.
    Forget(handle);
    vmkitReturnInt(result);
}

void SetAddress(ZvWmaMessage* message, VmkitObject address)
{
    message->address = reinterpret_cast<char*>(ConnectionNatives_bytes(address));
    message->addressLength = ConnectionNatives_length(address);
}

void SetText(ZvWmaMessage* message, VmkitObject text)
{
    message->kind = ZV_WMA_KIND_TEXT;
    message->text = text ? const_cast<WCHAR*>(mxNativeMethod_getStringChars(text)) : nullptr;
    message->textLength = text ? vmkitGetStringLength(text) : 0;
}

void SetBinary(ZvWmaMessage* message, VmkitObject payload)
{
    message->kind = ZV_WMA_KIND_BINARY;
    message->binary = ConnectionNatives_bytes(payload);
    message->binaryLength = ConnectionNatives_length(payload);
}

// The counting natives pin their arrays for the call only.
template <typename Count>
void CountSegments(VmkitObject address, VmkitObject payload, const char* outOfMemory, Count count)
{
    if (address)
        ConnectionNatives_pin(address);
    if (payload)
        ConnectionNatives_pin(payload);
    ZvWmaMessage* message = NewMessage(outOfMemory);
    SetAddress(message, address);
    const int32_t result = count(message);
    mxMemory_freePointer(message);
    if (payload)
        ConnectionNatives_unpin(payload);
    if (address)
        ConnectionNatives_unpin(address);
    vmkitReturnInt(result);
}

// int nativeSmsNumberOfSegmentsBinaryMessage(int handle, byte[] address, byte[] payload)
void CountBinary()
{
    VmkitObject payload = vmkitPopObject();
    VmkitObject address = vmkitPopObject();
    const int32_t handle = vmkitPopInt();
    vmkitPopObject();  // this
    CountSegments(address, payload, "nativeSmsNumberOfSegmentsBinaryMessage: Out of memory.", [&](ZvWmaMessage* m) {
        SetBinary(m, payload);
        return ZvWmaNumberOfSegments(handle, m);
    });
}

// int nativeSmsNumberOfSegmentsTextMessage(int handle, byte[] address, String text)
void CountText()
{
    VmkitObject text = vmkitPopObject();
    VmkitObject address = vmkitPopObject();
    const int32_t handle = vmkitPopInt();
    vmkitPopObject();  // this
    CountSegments(address, nullptr, "nativeSmsNumberOfSegmentsTextMessage: Out of memory.", [&](ZvWmaMessage* m) {
        SetText(m, text);
        return ZvWmaNumberOfSegments(handle, m);
    });
}

// int nativeSmsNumberOfSegmentsByUrlBinaryMessage(byte[] url, byte[] address, byte[] payload)
void CountBinaryByUrl()
{
    VmkitObject payload = vmkitPopObject();
    VmkitObject address = vmkitPopObject();
    VmkitObject url = vmkitPopObject();
    vmkitPopObject();  // this
    if (!url) {
        vmkitReturnInt(0);
        return;
    }
    ConnectionNatives_pin(url);
    CountSegments(address, payload, nullptr, [&](ZvWmaMessage* m) {
        SetBinary(m, payload);
        return ZvWmaNumberOfSegmentsByUrl(reinterpret_cast<const char*>(ConnectionNatives_bytes(url)),
                                          ConnectionNatives_length(url), m);
    });
    ConnectionNatives_unpin(url);
}

// int nativeSmsNumberOfSegmentsByUrlTextMessage(byte[] url, byte[] address, String text)
void CountTextByUrl()
{
    VmkitObject text = vmkitPopObject();
    VmkitObject address = vmkitPopObject();
    VmkitObject url = vmkitPopObject();
    vmkitPopObject();  // this
    if (!url) {
        vmkitReturnInt(0);
        return;
    }
    ConnectionNatives_pin(url);
    CountSegments(address, nullptr, "nativeSmsNumberOfSegmentsByUrlTextMessage: Out of memory.",
                  [&](ZvWmaMessage* m) {
                      SetText(m, text);
                      return ZvWmaNumberOfSegmentsByUrl(reinterpret_cast<const char*>(ConnectionNatives_bytes(url)),
                                                        ConnectionNatives_length(url), m);
                  });
    ConnectionNatives_unpin(url);
}

// int nativeSmsSend(int handle, int kind, byte[] address, byte[] payload, int nativeText)
// The address and the payload stay pinned after a send that started: the
// sending thread reads them until the send event, after which Java calls
// nativeSmsReleaseSend.
void Send()
{
    const auto* text = reinterpret_cast<const NativeText*>(static_cast<uintptr_t>(vmkitPopInt()));
    VmkitObject payload = vmkitPopObject();
    VmkitObject address = vmkitPopObject();
    const int32_t kind = vmkitPopInt();
    const int32_t handle = vmkitPopInt();
    vmkitPopObject();  // this
    if (!address) {
        ThrowNull();
        return;
    }
    ConnectionNatives_pin(address);
    if (payload)
        ConnectionNatives_pin(payload);
    ZvWmaMessage* message = NewMessage(nullptr);
    message->kind = kind;
    SetAddress(message, address);
    message->binary = ConnectionNatives_bytes(payload);
    message->binaryLength = payload ? ConnectionNatives_length(payload) : 0;
    message->text = text ? const_cast<WCHAR*>(text->chars) : nullptr;
    message->textLength = text ? static_cast<int32_t>(text->count) : 0;
    const int32_t result = ZvWmaSendMessage(handle, message);
    mxMemory_freePointer(message);
    if (result != ZV_WMA_OK) {
        if (payload)
            ConnectionNatives_unpin(payload);
        ConnectionNatives_unpin(address);
    }
    vmkitReturnInt(result);
}

// void nativeSmsReleaseSend(int, int, byte[] address, byte[] payload)
void ReleaseSend()
{
    VmkitObject payload = vmkitPopObject();
    VmkitObject address = vmkitPopObject();
    vmkitPopInt();
    vmkitPopInt();
    vmkitPopObject();  // this
    if (payload)
        ConnectionNatives_unpin(payload);
    if (address)
        ConnectionNatives_unpin(address);
}

// int nativeSmsIsPermittedToReceive(int handle)
void IsPermittedToReceive()
{
    const int32_t handle = vmkitPopInt();
    vmkitPopObject();  // this
    vmkitReturnInt(ZvWmaIsPermittedToReceive(handle));
}

void* AllocBuffer(int32_t size)
{
    if (size <= 0)
        return nullptr;
    void* buffer = mxMemory_allocPointer(size);
    if (!buffer)
        mxNativeMethod_fatal("nativeSmsReceiveMessage: Out of memory.");
    return buffer;
}

// int nativeSmsReceiveMessage(int handle, ZvtWmaMessage message)
void ReceiveMessage()
{
    // The message object, the address string and the payload live in the
    // handle frame: each allocation of a Java object may move them, so they
    // are read from there after it.
    VmkitObject* handles = vmkitStartHandles(3);
    handles[0] = vmkitPopObject();
    const int32_t handle = vmkitPopInt();
    vmkitPopObject();  // this
    if (!handles[0]) {
        ThrowNull();
        return;
    }
    ZvWmaMessage record{};
    int32_t result = ZvWmaGetReceivedMessageInfo(handle, &record);
    if (result != ZV_WMA_OK) {
        vmkitReturnInt(result);
        return;
    }
    record.address = static_cast<char*>(AllocBuffer(record.addressLength));
    if (record.kind == ZV_WMA_KIND_BINARY)
        record.binary = static_cast<uint8_t*>(AllocBuffer(record.binaryLength));
    else
        record.text = static_cast<WCHAR*>(AllocBuffer(record.textLength * 2));
    auto freeBuffers = [&] {
        mxMemory_freePointer(record.address);
        mxMemory_freePointer(record.binary);
        mxMemory_freePointer(record.text);
    };
    result = ZvWmaReceiveMessage(handle, &record);
    if (result != ZV_WMA_OK) {
        freeBuffers();
        vmkitReturnInt(result);
        return;
    }
    const MessageFields& f = g_sms.fields;
    handles[1] = record.addressLength > 0 ? mxNativeMethod_newStringUtf8(record.address, record.addressLength)
                                          : nullptr;
    VmkitObject object = handles[0];
    mxNativeMethod_setIntField(f.type, object, record.kind);
    mxNativeMethod_setObjectField(f.address, object, handles[1]);
    mxNativeMethod_setIntField(f.timeStampHigh, object, record.timeStampHigh);
    mxNativeMethod_setIntField(f.timeStampLow, object, record.timeStampLow);
    mxNativeMethod_setByteField(f.timeStampAvailable, object, record.timeStampAvailable);
    const bool binary = record.kind == ZV_WMA_KIND_BINARY;
    if (binary) {
        handles[2] = mxNativeMethod_newByteArray(record.binary, record.binaryLength);
        if (!handles[2]) {
            freeBuffers();
            return;
        }
    } else {
        handles[2] = mxNativeMethod_newString(record.text, record.textLength);
    }
    object = handles[0];
    mxNativeMethod_setObjectField(f.payloadData, object, binary ? handles[2] : nullptr);
    mxNativeMethod_setObjectField(f.payloadText, object, binary ? nullptr : handles[2]);
    freeBuffers();
    vmkitReturnInt(ZV_WMA_OK);
}

// static int nativeCopyString(String text): a NativeText, 0 when native
// memory is short.
void CopyString()
{
    VmkitObject string = vmkitPopObject();
    if (!string) {
        vmkitReturnInt(0);
        return;
    }
    const int32_t count = vmkitGetStringLength(string);
    const WCHAR* chars = mxNativeMethod_getStringChars(string);
    if (count < 0 || (count > 0 && !chars))
        mxNativeMethod_fatal("failed to lock an object.");
    auto* text = static_cast<NativeText*>(
        mxMemory_allocPointer(static_cast<int>(sizeof(uint32_t)) + 2 * count + 2));
    if (!text) {
        vmkitReturnInt(0);
        return;
    }
    text->count = static_cast<uint32_t>(count);
    if (count > 0)
        std::memcpy(text->chars, chars, static_cast<size_t>(count) * sizeof(WCHAR));
    vmkitReturnInt(static_cast<int32_t>(reinterpret_cast<uintptr_t>(text)));
}

// static void nativeFreeString(int nativeText)
void FreeString()
{
    void* text = reinterpret_cast<void*>(static_cast<uintptr_t>(vmkitPopInt()));
    if (text)
        mxMemory_freePointer(text);
}

const MxNativeEntry kNatives[] = {
    {kNativeSmsClass, "initialize", nullptr, Initialize},
    {kNativeSmsClass, "nativeSmsOpen", nullptr, Open},
    {kNativeSmsClass, "nativeSmsClose", nullptr, Close},
    {kNativeSmsClass, "nativeSmsNumberOfSegmentsBinaryMessage", nullptr, CountBinary},
    {kNativeSmsClass, "nativeSmsNumberOfSegmentsTextMessage", nullptr, CountText},
    {kNativeSmsClass, "nativeSmsNumberOfSegmentsByUrlBinaryMessage", nullptr, CountBinaryByUrl},
    {kNativeSmsClass, "nativeSmsNumberOfSegmentsByUrlTextMessage", nullptr, CountTextByUrl},
    {kNativeSmsClass, "nativeSmsSend", nullptr, Send},
    {kNativeSmsClass, "nativeSmsReleaseSend", nullptr, ReleaseSend},
    {kNativeSmsClass, "nativeSmsIsPermittedToReceive", nullptr, IsPermittedToReceive},
    {kNativeSmsClass, "nativeSmsReceiveMessage", nullptr, ReceiveMessage},
    {kNativeSmsClass, "nativeCopyString", nullptr, CopyString},
    {kNativeSmsClass, "nativeFreeString", nullptr, FreeString},
};

}  // namespace

const MxNativeEntry* SmsNatives_table(size_t* count)
{
    *count = sizeof kNatives / sizeof kNatives[0];
    return kNatives;
}

void SmsNatives_declareClasses()
{
    static const VmkitFieldSpec kFields[] = {
        {"type", "I", 0},
        {"address", "Ljava/lang/String;", 0},
        {"timeStampHigh", "I", 0},
        {"timeStampLow", "I", 0},
        {"timeStampAvailable", "Z", 0},
        {"payloadData", "[B", 0},
        {"payloadText", "Ljava/lang/String;", 0},
    };
    vmkitDeclareClass(kZvtWmaMessageClass, nullptr, kFields, sizeof kFields / sizeof kFields[0]);
}
