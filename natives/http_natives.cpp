#include "http_natives.h"

#include "connection_natives.h"
#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "mx_sections.h"
#include "zv_http.h"

#include <utils/handle_table.h>
#include <vmkit/standin.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A record that is null or not open: nothing reaches the porting layer.
constexpr int32_t kNotOpen = -2;
constexpr int32_t kByteArray = VMKIT_ARRAY_BYTE;

MX_VMBSS(int32_t, g_headerListField);

// The header lists the Java connection objects hold (by number, in an int
// field) from setRequestHeaders until releaseHeaders frees them; the porting
// layer reads a list while its request sends the headers. Outside the VM's
// sections: the table is no plain data, and its numbers are never handed out
// twice, so one a run left behind finds nothing a later run holds.
HandleTable<ZvHttpHeaderEntry*>& HeaderLists()
{
    static auto* table = new HandleTable<ZvHttpHeaderEntry*>;
    return *table;
}

int32_t HttpHandle(int32_t address, bool* open)
{
    const ConnectionRecord* record = ConnectionNatives_openRecord(address, CONNECTION_KIND_HTTP);
    *open = record != nullptr;
    return record ? record->handle : -1;
}

// Runs call(handle) on the open record popped last, or answers -2.
template <typename Call>
void OnRequest(int32_t address, Call call)
{
    bool open = false;
    const int32_t handle = HttpHandle(address, &open);
    vmkitReturnInt(open ? call(handle) : kNotOpen);
}

VmkitObject* Elements(VmkitObject array)
{
    return static_cast<VmkitObject*>(mxNativeMethod_getArrayData(array));
}

// ---- HttpNativeConnection ------------------------------------------------------------------

// static void initIDs()
void InitIds()
{
    g_headerListField = mxNativeMethod_getFieldIdByClassName("nativeHeaderList_", "I", kHttpNativeConnectionClass);
}

struct HttpOpenArgs {
    const char* url;
    int32_t length;
    int32_t method;
    int32_t userData;
};

int32_t OpenRequest(void* context)
{
    const auto* a = static_cast<const HttpOpenArgs*>(context);
    return ZvHttpOpen(a->url, a->length, a->method, a->userData);
}

// int open(byte[] url, int method, int userData, boolean flag): the record,
// 0 when the open failed. The URL stays pinned (the request's worker reads it
// only during the open, but Java unpins it itself).
void Open()
{
    vmkitPopInt();  // the flag: the porting layer does not use it
    const int32_t userData = vmkitPopInt();
    const int32_t method = vmkitPopInt();
    VmkitObject url = vmkitPopObject();
    if (!url) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    ConnectionNatives_pin(url);
    HttpOpenArgs args{reinterpret_cast<const char*>(ConnectionNatives_bytes(url)), ConnectionNatives_length(url),
                      method, userData};
    ConnectionNatives_answer(ConnectionNatives_openListed(CONNECTION_KIND_HTTP, true, 0, OpenRequest, &args));
}

// The header list's entries: the pinned elements of names and values.
void FillHeaderList(ZvHttpHeaderEntry* list, VmkitObject names, VmkitObject values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        VmkitObject name = Elements(names)[i];
        VmkitObject value = Elements(values)[i];
        list[i] = {reinterpret_cast<const char*>(ConnectionNatives_bytes(name)),
                   static_cast<uint32_t>(name ? ConnectionNatives_length(name) : 0),
                   reinterpret_cast<const char*>(ConnectionNatives_bytes(value)),
                   static_cast<uint32_t>(value ? ConnectionNatives_length(value) : 0)};
    }
}

// int setRequestHeaders(int record, byte[][] names, byte[][] values): every
// element is pinned, also for a closed record, until releaseHeaders.
void SetRequestHeaders()
{
    // The list's native memory may come from the Java heap, whose collection
    // may move the two arrays and the connection: they are read from the
    // handle frame after it.
    enum { kNames, kValues, kSelf };
    VmkitObject* held = vmkitStartHandles(3);
    held[kValues] = vmkitPopObject();
    held[kNames] = vmkitPopObject();
    const int32_t address = vmkitPopInt();
    held[kSelf] = mxNativeMethod_getThis();
    if (!held[kNames] || !held[kValues] || !held[kSelf]) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    const int32_t count = ConnectionNatives_length(held[kNames]);
    if (ConnectionNatives_length(held[kValues]) < count) {
        mxNativeMethod_throwException("java/lang/ArrayIndexOutOfBoundsException");
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        for (VmkitObject element : {Elements(held[kNames])[i], Elements(held[kValues])[i]})
            if (element)
                ConnectionNatives_pin(element);
    }
    bool open = false;
    const int32_t handle = HttpHandle(address, &open);
    if (!open) {
        vmkitReturnInt(kNotOpen);
        return;
    }
    auto* list = static_cast<ZvHttpHeaderEntry*>(
        mxMemory_allocPointer(static_cast<int>(sizeof(ZvHttpHeaderEntry)) * (count > 0 ? count : 1)));
    const int32_t number = list ? HeaderLists().Add(list) : 0;
    mxNativeMethod_setIntField(g_headerListField, held[kSelf], number);
    if (number == 0) {
        if (list)
            mxMemory_freePointer(list);
        mxNativeMethod_throwOutOfMemoryError();
        return;
    }
    FillHeaderList(list, held[kNames], held[kValues], count);
    vmkitReturnInt(ZvHttpSendHeader(handle, list, count));
}

// void releaseHeaders(byte[][] names, byte[][] values)
void ReleaseHeaders()
{
    VmkitObject values = vmkitPopObject();
    VmkitObject names = vmkitPopObject();
    VmkitObject self = mxNativeMethod_getThis();
    if (!names || !values || !self) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    // Exactly what setRequestHeaders pinned: a name and its value per index
    // of the names, nothing when the values were too few. A value past the
    // names was never pinned, and unpinning it would end the VM.
    const int32_t count = ConnectionNatives_length(names);
    if (ConnectionNatives_length(values) >= count) {
        for (int32_t i = 0; i < count; ++i) {
            if (Elements(names)[i])
                ConnectionNatives_unpin(Elements(names)[i]);
            if (Elements(values)[i])
                ConnectionNatives_unpin(Elements(values)[i]);
        }
    }
    const int32_t number = mxNativeMethod_getIntField(g_headerListField, self);
    // A number that finds no list (0 among them) owns nothing here: it frees
    // nothing and gives back no number.
    if (ZvHttpHeaderEntry* list = HeaderLists().Withdraw(number)) {
        HeaderLists().Release(number);
        mxMemory_freePointer(list);
    }
    mxNativeMethod_setIntField(g_headerListField, self, 0);
}

// int writeBody / read (int record, byte[] data, int offset, int length): the
// array stays pinned until Java unpins it after the event.
template <int (*Start)(int, uint8_t*, int)>
void Transfer()
{
    const int32_t length = vmkitPopInt();
    const int32_t offset = vmkitPopInt();
    VmkitObject data = vmkitPopObject();
    const int32_t address = vmkitPopInt();
    bool open = false;
    const int32_t handle = HttpHandle(address, &open);
    if (!open) {
        vmkitReturnInt(kNotOpen);
        return;
    }
    if (!data) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    uint8_t* bytes = ConnectionNatives_range(data, offset, length);
    if (!bytes) {
        vmkitReturnInt(-1);
        return;
    }
    ConnectionNatives_pin(data);
    vmkitReturnInt(Start(handle, bytes, length));
}

int StartWrite(int handle, uint8_t* data, int length)
{
    return ZvHttpWriteBody(handle, data, length);
}

int StartRead(int handle, uint8_t* data, int length)
{
    return ZvHttpRead(handle, data, length);
}

void Flush()
{
    OnRequest(vmkitPopInt(), [](int32_t handle) { return ZvHttpFlush(handle); });
}

void FinishRequest()
{
    OnRequest(vmkitPopInt(), [](int32_t handle) { return ZvHttpFinishRequest(handle); });
}

void Available()
{
    OnRequest(vmkitPopInt(), [](int32_t handle) { return ZvHttpGetAvailable(handle); });
}

int32_t CloseRequest(int32_t handle)
{
    return ZvHttpClose(handle);
}

void Close()
{
    const int32_t address = vmkitPopInt();
    vmkitReturnInt(address ? ConnectionNatives_close(address, CONNECTION_KIND_HTTP, CloseRequest, kNotOpen)
                           : kNotOpen);
}

// void setState(int, int): nothing for the porting layer to do.
void SetState()
{
    vmkitPopInt();
    vmkitPopInt();
}

// ---- Security information and server certificate ------------------------------------------

// The handle of the open record popped last; false (null answered) when there
// is none.
bool SecureHandle(int32_t* handle)
{
    bool open = false;
    *handle = HttpHandle(vmkitPopInt(), &open);
    return open;
}

void ReturnString(const std::u16string& text)
{
    vmkitReturnObject(
        vmkitNewString(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size())));
}

// A wide text of the porting layer through its length query: false when
// either call fails.
bool WideText(int32_t handle, int (*get)(int, char16_t*, int), std::u16string* text)
{
    const int length = get(handle, nullptr, 0);
    if (length < 0)
        return false;
    text->assign(static_cast<size_t>(length), u'\0');
    return length == 0 || get(handle, text->data(), length) == 0;
}

void ProtocolVersion()
{
    int32_t handle;
    if (!SecureHandle(&handle)) {
        vmkitReturnObject(nullptr);
        return;
    }
    static const char* const kVersions[] = {"3.0", "3.1", "1"};
    const int protocol = ZvSecurityInfoGetProtocol(handle);
    vmkitReturnObject(vmkitNewStringUtf8(protocol >= 0 && protocol <= 2 ? kVersions[protocol] : "UNKNOWN"));
}

void ProtocolName()
{
    int32_t handle;
    if (!SecureHandle(&handle)) {
        vmkitReturnObject(nullptr);
        return;
    }
    static const char* const kNames[] = {"SSL", "TLS", "WTLS"};
    const int protocol = ZvSecurityInfoGetProtocol(handle);
    vmkitReturnObject(vmkitNewStringUtf8(protocol >= 0 && protocol <= 2 ? kNames[protocol] : "UNKNOWN"));
}

template <int (*Get)(int, char16_t*, int)>
void TextGetter()
{
    int32_t handle;
    std::u16string text;
    if (!SecureHandle(&handle) || !WideText(handle, Get, &text)) {
        vmkitReturnObject(nullptr);
        return;
    }
    ReturnString(text);
}

void Version()
{
    int32_t handle;
    vmkitReturnInt(SecureHandle(&handle) ? ZvServerCertGetVersion(handle) : -1);
}

// int getNotBefore / getNotAfter(int record, ValidityDate date): the text's
// length (or what the length query answered below 1), -1 on failure.
template <int (*Get)(int, char*, int, int*)>
void Validity()
{
    // Making the text's array may collect and move the date: it is read from
    // the handle frame after that.
    VmkitObject* date = vmkitStartHandles(1);
    *date = vmkitPopObject();
    int32_t handle;
    if (!SecureHandle(&handle)) {
        vmkitReturnInt(-1);
        return;
    }
    if (!*date) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    const int length = Get(handle, nullptr, 0, nullptr);
    if (length < 1) {
        vmkitReturnInt(length);
        return;
    }
    std::string text(static_cast<size_t>(length), '\0');
    int format = 0;
    if (Get(handle, text.data(), length, &format) != 0) {
        vmkitReturnInt(-1);
        return;
    }
    VmkitObject bytes = vmkitNewArray(kByteArray, length);
    if (!bytes)
        return;  // the allocation's exception is pending
    std::memcpy(mxNativeMethod_getArrayData(bytes), text.data(), text.size());
    VmkitClass klass = vmkitObjectClass(*date);
    mxNativeMethod_setIntField(mxNativeMethod_getFieldId("timeType", "I", klass), *date, format);
    mxNativeMethod_setObjectField(mxNativeMethod_getFieldId("arrayData", "[B", klass), *date, bytes);
    vmkitReturnInt(length);
}

void SerialNumber()
{
    int32_t handle;
    if (!SecureHandle(&handle)) {
        mxNativeMethod_throwExceptionWithMessage("java/io/IOException", "connection closed");
        return;
    }
    const int length = ZvServerCertGetSerialNumber(handle, nullptr, 0);
    if (length < 0) {
        mxNativeMethod_throwExceptionWithMessage("java/io/IOException", "failed to get a certificate.");
        return;
    }
    std::vector<uint8_t> serial(static_cast<size_t>(length));
    if (length == 0 || ZvServerCertGetSerialNumber(handle, serial.data(), length) != 0) {
        vmkitReturnObject(nullptr);
        return;
    }
    vmkitReturnObject(vmkitNewStringUtf8(ConnectionNatives_serialText(serial).c_str()));
}

const MxNativeEntry kNatives[] = {
    {kHttpNativeConnectionClass, "initIDs", nullptr, InitIds},
    {kHttpNativeConnectionClass, "open", nullptr, Open},
    {kHttpNativeConnectionClass, "setRequestHeaders", nullptr, SetRequestHeaders},
    {kHttpNativeConnectionClass, "writeBody", nullptr, Transfer<StartWrite>},
    {kHttpNativeConnectionClass, "flush", nullptr, Flush},
    {kHttpNativeConnectionClass, "finishRequest", nullptr, FinishRequest},
    {kHttpNativeConnectionClass, "available", nullptr, Available},
    {kHttpNativeConnectionClass, "read", nullptr, Transfer<StartRead>},
    {kHttpNativeConnectionClass, "close", nullptr, Close},
    {kHttpNativeConnectionClass, "releaseHeaders", nullptr, ReleaseHeaders},
    {kHttpNativeConnectionClass, "setState", nullptr, SetState},
    {kHttpsSecurityInfoClass, "getProtocolVersion", nullptr, ProtocolVersion},
    {kHttpsSecurityInfoClass, "getProtocolName", nullptr, ProtocolName},
    {kHttpsSecurityInfoClass, "getCipherSuite", nullptr, TextGetter<ZvSecurityInfoGetCipherSuite>},
    {kHttpsServerCertificateClass, "getVersion", nullptr, Version},
    {kHttpsServerCertificateClass, "getNotBefore", nullptr, Validity<ZvServerCertGetNotBefore>},
    {kHttpsServerCertificateClass, "getNotAfter", nullptr, Validity<ZvServerCertGetNotAfter>},
    {kHttpsServerCertificateClass, "getSerialNumber", nullptr, SerialNumber},
    {kHttpsServerCertificateClass, "getSubject", nullptr, TextGetter<ZvServerCertGetSubject>},
    {kHttpsServerCertificateClass, "getIssuer", nullptr, TextGetter<ZvServerCertGetIssuer>},
    {kHttpsServerCertificateClass, "getSigAlgName", nullptr, TextGetter<ZvServerCertGetSigAlgName>},
    {kHttpsServerCertificateClass, "getType", nullptr, TextGetter<ZvServerCertGetType>},
};

}  // namespace

const MxNativeEntry* HttpNatives_table(size_t* count)
{
    *count = sizeof kNatives / sizeof kNatives[0];
    return kNatives;
}
