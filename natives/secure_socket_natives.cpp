/*
 * Serves the Java ssl connection, stream and certificate classes by passing their calls to the
 * porting layer's secure sockets. Java holds a record address, which SecureHandle resolves to a
 * socket handle if the record is open and of the secure kind. The connection and stream natives
 * that find the record closed return kClosed, while the security and certificate natives throw an
 * IOException instead. Variable-length certificate data is read in two calls, one for the length
 * and one for the contents. Open creates the record the other natives depend on, and Close gives
 * it up.
 */
#include "secure_socket_natives.h"

#include "connection_natives.h"
#include "mx_native_method.h"
#include "zv_network.h"

#include <vmkit/standin.h>

#include <cstdio>
#include <vector>

namespace {

// Returned to Java as a status, in place of an exception, when the record is not open.
constexpr int32_t kClosed = -1;
constexpr char kIoException[] = "java/io/IOException";

// Openness is reported through a separate flag, so callers decide by *open and not by comparing
// the handle with -1.
int32_t SecureHandle(int32_t address, bool* open)
{
    const ConnectionRecord* record = ConnectionNatives_openRecord(address, CONNECTION_KIND_SECURE_SOCKET);
    *open = record != nullptr;
    return record ? record->handle : -1;
}

// Runs the call only on an open record and returns its result to Java unchanged. The record is the
// first Java argument and so the last popped: callers pop the others beforehand and pop the record
// in the argument list. Lambdas may capture their locals by reference because the call finishes
// before OnSocket returns.
template <typename Call>
void OnSocket(int32_t address, Call call)
{
    bool open = false;
    const int32_t handle = SecureHandle(address, &open);
    vmkitReturnInt(open ? call(handle) : kClosed);
}

// Handed to the shared record code both when a socket is recorded and when it is closed, so both
// places use the same closer.
int32_t CloseSocket(int32_t handle)
{
    return ZvSecureSocketClose(handle);
}

// ---- Connection ----------------------------------------------------------------------------

// int open(byte[] host, int port): the record, 0 when the open failed.
void Open()
{
    const int32_t port = vmkitPopInt();
    VmkitObject host = vmkitPopObject();
    if (!host) {
        // With an exception thrown, no return value is pushed.
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    // The porting layer reads the host bytes straight from the Java array, so the array is pinned
    // before its address is taken and unpinned once the open call is back, whether or not it
    // succeeded.
    ConnectionNatives_pin(host);
    const int32_t handle = ZvSecureSocketOpen(reinterpret_cast<const char*>(ConnectionNatives_bytes(host)),
                                              ConnectionNatives_length(host), port);
    ConnectionNatives_unpin(host);
    // No record is made for a failed open, so there is nothing for Java to close after a 0.
    if (handle == -1) {
        vmkitReturnInt(0);
        return;
    }
    ConnectionNatives_answer(ConnectionNatives_recordOpened(CONNECTION_KIND_SECURE_SOCKET, handle, CloseSocket));
}

void Connect()
{
    OnSocket(vmkitPopInt(), [](int32_t h) { return ZvSecureSocketConnect(h); });
}

void Shutdown()
{
    // Direction is the last Java argument, so it must leave the stack before the record does.
    const int32_t direction = vmkitPopInt();
    OnSocket(vmkitPopInt(), [&](int32_t h) { return ZvSecureSocketShutdown(h, direction); });
}

void SetOption()
{
    const int32_t value = vmkitPopInt();
    const int32_t option = vmkitPopInt();
    OnSocket(vmkitPopInt(), [&](int32_t h) { return ZvSecureSocketSetOption(h, option, value); });
}

void GetOption()
{
    const int32_t option = vmkitPopInt();
    OnSocket(vmkitPopInt(), [&](int32_t h) { return ZvSecureSocketGetOption(h, option); });
}

void RemoteAddress()
{
    // Nothing is popped here, unlike in the port natives; the shared helper receives just the
    // record kind and the getter.
    ConnectionNatives_addressText(CONNECTION_KIND_SECURE_SOCKET, ZvSecureSocketGetRemoteAddress);
}

void LocalAddress()
{
    ConnectionNatives_addressText(CONNECTION_KIND_SECURE_SOCKET, ZvSecureSocketGetLocalAddress);
}

void RemotePort()
{
    OnSocket(vmkitPopInt(), [](int32_t h) { return ZvSecureSocketGetRemotePort(h); });
}

void LocalPort()
{
    OnSocket(vmkitPopInt(), [](int32_t h) { return ZvSecureSocketGetLocalPort(h); });
}

void Close()
{
    // Goes to the shared close rather than through OnSocket, because the record has to be given up
    // along with the socket.
    vmkitReturnInt(ConnectionNatives_close(vmkitPopInt(), CONNECTION_KIND_SECURE_SOCKET, CloseSocket, kClosed));
}

// ---- Streams -------------------------------------------------------------------------------

// send / receive (int record, byte[] data, int offset, int length): the data
// stays pinned (by the Java side) until the event.
template <int32_t (*Start)(int32_t, uint8_t*, int32_t)>
void Transfer()
{
    const int32_t length = vmkitPopInt();
    const int32_t offset = vmkitPopInt();
    VmkitObject data = vmkitPopObject();
    bool open = false;
    const int32_t handle = SecureHandle(vmkitPopInt(), &open);
    // The closed check comes before the null check, so null data on a closed record returns
    // kClosed and throws nothing.
    if (!open) {
        vmkitReturnInt(kClosed);
        return;
    }
    if (!data) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    // A null from the range lookup means that no transfer is started, and Java gets
    // ZV_NET_ERROR_OTHER instead.
    uint8_t* bytes = ConnectionNatives_range(data, offset, length);
    vmkitReturnInt(bytes ? Start(handle, bytes, length) : ZV_NET_ERROR_OTHER);
}

// Gives the send call the exact signature that Transfer takes as its template argument.
int32_t StartSend(int32_t handle, uint8_t* data, int32_t length)
{
    return ZvSecureSocketSend(handle, data, length);
}

int32_t StartReceive(int32_t handle, uint8_t* data, int32_t length)
{
    return ZvSecureSocketReceive(handle, data, length);
}

void Available()
{
    OnSocket(vmkitPopInt(), [](int32_t h) { return ZvSecureSocketGetAvailable(h); });
}

// ---- Security information and server certificate ------------------------------------------

// The handle of the record popped last; false with "Connection was closed."
// thrown when it is closed.
bool CertificateHandle(int32_t* handle)
{
    // Callers must return at once on false without pushing a value, because the exception is
    // already set.
    bool open = false;
    *handle = SecureHandle(vmkitPopInt(), &open);
    if (!open)
        mxNativeMethod_throwExceptionWithMessage(kIoException, "Connection was closed.");
    return open;
}

// A wide text through its length query; false when either call fails.
bool WideText(int32_t handle, int32_t (*get)(int32_t, char16_t*, int32_t), std::u16string* text)
{
    // A null buffer of size 0 asks for the length alone.
    const int32_t length = get(handle, nullptr, 0);
    if (length < 0)
        return false;
    // The zero fill matters for the trimming below: units the second call leaves unwritten are
    // removed like a terminator. A reported length of 5 for four letters and a terminator ends as
    // a text of 4.
    text->assign(static_cast<size_t>(length), u'\0');
    // A length of 0 skips the second call and succeeds with an empty text.
    if (length > 0 && get(handle, text->data(), length) < 0)
        return false;
    // Names come with their terminator.
    while (!text->empty() && text->back() == u'\0')
        text->pop_back();
    return true;
}

void ReturnString(const std::u16string& text)
{
    // The length is passed explicitly, so the text needs no terminator. If no string could be
    // made, nothing is returned from here.
    VmkitObject string = vmkitNewString(reinterpret_cast<const uint16_t*>(text.data()),
                                        static_cast<int32_t>(text.size()));
    if (string)
        vmkitReturnObject(string);
}

void Protocol()
{
    int32_t handle;
    if (!CertificateHandle(&handle))
        return;
    const int32_t protocol = ZvSecureSocketGetProtocol(handle);
    // Just 0 and 1 are passed on; any other answer, negative error codes included, becomes an
    // IOException.
    if (protocol != 0 && protocol != 1) {
        mxNativeMethod_throwExceptionWithMessage(kIoException, "Failed to get security protocol.");
        return;
    }
    vmkitReturnInt(protocol);
}

// One body for the text getters, which differ in the porting call and in the message thrown when
// that call fails.
template <int32_t (*Get)(int32_t, char16_t*, int32_t), const char* Failure>
void Text()
{
    int32_t handle;
    if (!CertificateHandle(&handle))
        return;
    std::u16string text;
    if (!WideText(handle, Get, &text)) {
        mxNativeMethod_throwExceptionWithMessage(kIoException, Failure);
        return;
    }
    ReturnString(text);
}

// The messages are named arrays because a string literal cannot be a template argument; Text and
// Date take them by address.
constexpr char kCipherFailed[] = "failed to get cipher suite.";
constexpr char kTypeFailed[] = "failed to get certificate type.";
constexpr char kSubjectFailed[] = "failed to get subject field.";
constexpr char kIssuerFailed[] = "failed to get issuer field.";
constexpr char kAlgorithmFailed[] = "failed to get signature algorithm.";
constexpr char kNotBeforeFailed[] = "failed to get validated date.";
constexpr char kNotAfterFailed[] = "failed to get validity period.";

void Version()
{
    int32_t handle;
    if (!CertificateHandle(&handle))
        return;
    const int32_t version = ZvSecureSocketCertGetVersion(handle);
    // This one code marks failure; any other number is handed to Java as the version.
    if (version == ZV_NET_ERROR_OTHER) {
        mxNativeMethod_throwExceptionWithMessage(kIoException, "failed to get certificate version.");
        return;
    }
    vmkitReturnInt(version);
}

void SerialNumber()
{
    int32_t handle;
    if (!CertificateHandle(&handle))
        return;
    const int32_t length = ZvSecureSocketCertGetSerialNumber(handle, nullptr, 0);
    // A negative length is turned into 0 before the cast, which would otherwise make it a huge
    // size.
    std::vector<uint8_t> serial(static_cast<size_t>(length > 0 ? length : 0));
    // The second call is made only for a positive length; a failure of either call ends in the
    // same exception.
    if (length < 0 || (length > 0 && ZvSecureSocketCertGetSerialNumber(handle, serial.data(), length) < 0)) {
        mxNativeMethod_throwExceptionWithMessage(kIoException, "failed to get serial number.");
        return;
    }
    // An empty serial number is not an error: Java gets null rather than an exception.
    if (serial.empty()) {
        vmkitReturnObject(nullptr);
        return;
    }
    vmkitReturnObject(vmkitNewStringUtf8(ConnectionNatives_serialText(serial).c_str()));
}

template <int32_t (*Get)(int32_t, char*, int32_t, int32_t*), const char* Failure>
void Date()
{
    int32_t handle;
    if (!CertificateHandle(&handle))
        return;
    // The length query passes null for the type, which is taken from the second call along with
    // the text.
    const int32_t length = Get(handle, nullptr, 0, nullptr);
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    // Matches neither type that convertDate accepts, so a type left unset leads to a failed
    // conversion rather than a guessed century.
    int32_t type = -1;
    if (length < 0 || (length > 0 && Get(handle, text.data(), length, &type) < 0)) {
        mxNativeMethod_throwExceptionWithMessage(kIoException, Failure);
        return;
    }
    // An empty date returns null before the conversion, which would refuse it and cause an
    // exception.
    if (text.empty()) {
        vmkitReturnObject(nullptr);
        return;
    }
    std::string converted;
    if (!SecureSocketNatives_convertDate(text, type, &converted)) {
        mxNativeMethod_throwExceptionWithMessage(kIoException, "failed to get validity period.");
        return;
    }
    vmkitReturnObject(vmkitNewStringUtf8(converted.c_str()));
}

// Lengths are counted with a four-digit year, so a two-digit-year text is measured as two
// characters longer than it is.
bool KnownLength(size_t n)
{
    return n == 13 || n == 15 || n == 17 || n == 19;
}

// Template rows pair a getter with its failure message, so a new text or date property needs a row
// and a message but no new function.
const MxNativeEntry kNatives[] = {
    {kNativeSecureSocketClass, "open", nullptr, Open},
    {kNativeSecureSocketClass, "connect", nullptr, Connect},
    {kNativeSecureSocketClass, "shutdown", nullptr, Shutdown},
    {kNativeSecureSocketClass, "setOption", nullptr, SetOption},
    {kNativeSecureSocketClass, "getOption", nullptr, GetOption},
    {kNativeSecureSocketClass, "getRemoteAddress", nullptr, RemoteAddress},
    {kNativeSecureSocketClass, "getRemotePort", nullptr, RemotePort},
    {kNativeSecureSocketClass, "getLocalAddress", nullptr, LocalAddress},
    {kNativeSecureSocketClass, "getLocalPort", nullptr, LocalPort},
    {kNativeSecureSocketClass, "close", nullptr, Close},
    {kSecureOutputStreamClass, "send", nullptr, Transfer<StartSend>},
    {kSecureInputStreamClass, "receive", nullptr, Transfer<StartReceive>},
    {kSecureInputStreamClass, "available", nullptr, Available},
    {kSecureSecurityInfoClass, "getProtocol", nullptr, Protocol},
    {kSecureSecurityInfoClass, "getCipherSuite", nullptr, Text<ZvSecureSocketGetCipherSuite, kCipherFailed>},
    {kSecureServerCertificateClass, "getType", nullptr, Text<ZvSecureSocketCertGetType, kTypeFailed>},
    {kSecureServerCertificateClass, "getVersion", nullptr, Version},
    {kSecureServerCertificateClass, "getSubject", nullptr, Text<ZvSecureSocketCertGetSubject, kSubjectFailed>},
    {kSecureServerCertificateClass, "getIssuer", nullptr, Text<ZvSecureSocketCertGetIssuer, kIssuerFailed>},
    {kSecureServerCertificateClass, "getSigAlgName", nullptr,
     Text<ZvSecureSocketCertGetSigAlgName, kAlgorithmFailed>},
    {kSecureServerCertificateClass, "getSerialNumber", nullptr, SerialNumber},
    {kSecureServerCertificateClass, "getNotBefore", nullptr,
     Date<ZvSecureSocketCertGetNotBefore, kNotBeforeFailed>},
    {kSecureServerCertificateClass, "getNotAfter", nullptr, Date<ZvSecureSocketCertGetNotAfter, kNotAfterFailed>},
};

}  // namespace

bool SecureSocketNatives_convertDate(const std::string& text, int32_t type, std::string* out)
{
    // A 13-character "490101000000Z" counts as 15 and becomes "20490101000000Z". The first digit
    // picks the century: 0 to 4 give 20 and 5 to 9 give 19, so "50..." becomes "1950...". Only the
    // length and this digit are checked, not the rest of the text.
    if (type == 0) {
        if (!KnownLength(text.size() + 2) || text.empty() || text[0] < '0' || text[0] > '9')
            return false;
        *out = (text[0] <= '4' ? "20" : "19") + text;
        return true;
    }
    // Already has its four-digit year, so the length is checked without the added 2 and the text
    // is copied as it is.
    if (type == 1 && KnownLength(text.size())) {
        *out = text;
        return true;
    }
    // On failure *out is left untouched.
    return false;
}

const MxNativeEntry* SecureSocketNatives_table(size_t* count)
{
    *count = sizeof kNatives / sizeof kNatives[0];
    // The table is a static array, so the pointer stays valid for the life of the program.
    return kNatives;
}
