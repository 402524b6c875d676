#include "demo/demo_echo.h"

#include "demo/demo_common.h"
#include "demo/demo_suite_table.h"

#include "conn_event.h"
#include "connection_natives.h"
#include "http_natives.h"
#include "mx_native_method.h"
#include "utils/trace_log.h"
#include "vmkit/standin.h"
#include "zv_http.h"
#include "zv_system.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

const char kDemoEchoLine[] = "hello from Moltra";
const char kDemoEchoAnswerTrace[] = "demo.Echo: answer: ";
const char kDemoFetchPage[] = "hello.txt";

namespace {

constexpr char kEventThread[] = "com/moltra/micro/event/AbstractEventThread";
constexpr char kHost[] = "echo";
constexpr int kAnswerBytes = 256;
// Client-socket events: the event word is the porting layer's code less one.
constexpr int32_t kSocketKind = MX_CONN_KIND_SOCKET;
constexpr int32_t kConnected = 0;
constexpr int32_t kSent = 1;
constexpr int32_t kReceived = 2;
constexpr int32_t kClosed = 4;
// HTTP events carry the user data given at the open as their id.
constexpr int32_t kHttpKind = MX_CONN_KIND_HTTP;
constexpr int32_t kFetchUserData = 100;
// How much of each response the MIDlet keeps: the head and the start of the
// body; the rest is counted only.
constexpr int kResponseBytes = 4096;
constexpr int kReadBytes = 1024;

enum class Step {
    Start,
    WaitConnect,
    WaitSend,
    WaitReceive,
    WaitClose,
    FetchOpened,
    FetchFinished,
    FetchRead,
    FetchClosed,
    Done
};

// Root slots of the Java objects the MIDlet keeps between steps.
enum Slot { kEvent, kLine, kAnswer, kUrl, kReadBuffer, kSlotCount };

// The pages fetched after the echo: the device tool's HTTP server ("serve")
// over http and, with "serve ... --tls", over https.
const char* const kFetchUrls[] = {"http://ota:8080/", "https://ota:8443/"};
constexpr int kFetchCount = 2;

struct EchoMidlet {
    Step step;
    int32_t waitId;
    int32_t record;
    int32_t handle;
    int32_t received;
    int32_t closeReports;
    // The fetch under way: its index in kFetchUrls, record, the response
    // kept so far and its whole length.
    int32_t fetch;
    int32_t fetchRecord;
    int32_t responseLength;
    char response[kResponseBytes];
    VmkitObject slots[kSlotCount];
    VmkitRootBlock roots;
};
// Java-side state: reset with the VM data before every run.
ZV_VMBSS(EchoMidlet, g_echo);

void Trace(const char* format, const char* text, int value = 0)
{
    TraceLog_PrintfA(TRACE_INFO, "DemoEcho", __LINE__, false, true, format, text, value);
}

using demo::Arg;

// Calls a native as the Java half would, its parameters in their order. The
// int result, or -1 when it did not return; a call that threw is traced.
int32_t Int(const char* klass, const char* method, std::initializer_list<Arg> args)
{
    const VmkitCallResult result = vmkit::CallNative(klass, method, args);
    if (result.status == VMKIT_CALL_THREW || result.status == VMKIT_CALL_NO_NATIVE)
        TraceLog_PrintfA(TRACE_ERROR, "DemoEcho", __LINE__, false, true, "%s.%s failed", klass, method);
    return result.status == VMKIT_CALL_RETURNED ? result.intValue : -1;
}

// The record's socket call, as the natives take it: (record, array,
// ints...); -1 when it did not return.
int32_t OnRecord(const char* method, VmkitObject array, int32_t offset, int32_t length)
{
    const VmkitCallResult result = vmkit::CallNative(kNativeSocketClass, method,
                                                     {g_echo.record, array, offset, length});
    return result.status == VMKIT_CALL_RETURNED ? result.intValue : -1;
}

enum class Next { Event, Waiting, Failed };

// The next event of kind and id as {event, value}, or Waiting after the
// thread blocked in the event wait (it runs again once an event arrived).
Next NextEvent(int32_t kind, int32_t id, int32_t* event, int32_t* value)
{
    for (;;) {
        const VmkitCallResult taken = vmkit::CallNative(kEventThread, "getNextEvent",
                                                        {g_echo.waitId, g_echo.slots[kEvent]});
        if (taken.status != VMKIT_CALL_RETURNED)
            return Next::Failed;
        if (taken.intValue >= 4) {
            const auto* words = static_cast<const int32_t*>(mxNativeMethod_getArrayData(g_echo.slots[kEvent]));
            if (words[0] == kind && words[1] == id) {
                *event = words[2];
                *value = words[3];
                return Next::Event;
            }
            continue;
        }
        if (vmkit::CallNative(kEventThread, "waitNextEvent", {g_echo.waitId}).status == VMKIT_CALL_BLOCKED)
            return Next::Waiting;
    }
}

// The MIDlet has done its work: it destroys itself, which ends the run.
int Finish()
{
    vmkitUnregisterRoots(&g_echo.roots);
    g_echo.step = Step::Done;
    vmkitModelNotifyDestroyed();
}

int StartFetch();

// The MIDlet cannot go on: it says why and ends.
int Failed(const char* reason)
{
    Trace("demo.Echo: failed: %s (%d)", reason, -1);
    return Finish();
}

// The echo failed: the MIDlet says so and goes on to its fetches.
int Fail(const char* what, int value)
{
    Trace("demo.Echo: failed: %s (%d)", what, value);
    if (demo::IsHandle(g_echo.record))
        Int(kNativeSocketClass, "close", {g_echo.record});
    g_echo.record = 0;
    return StartFetch();
}

VmkitObject Bytes(const char* text, int length)
{
    return mxNativeMethod_newByteArray(text, length);
}

int Start()
{
    g_echo.roots = VmkitRootBlock{nullptr, kSlotCount, kSlotCount, g_echo.slots};
    vmkitRegisterRoots(&g_echo.roots);
    vmkitLoadClass(kEventThread);
    // The connection event queues: HTTP, client and server sockets,
    // datagrams, secure sockets in one wait.
    g_echo.waitId = Int(kConnectionEventThreadClass, "initEventQueue", {0});
    g_echo.slots[kEvent] = mxNativeMethod_newIntArray(nullptr, 8);
    VmkitObject host = Bytes(kHost, static_cast<int>(std::strlen(kHost)));
    g_echo.record = host ? Int(kNativeSocketClass, "open", {host, kDemoEchoPort}) : -1;
    if (!demo::IsHandle(g_echo.record))
        return Fail("cannot open a socket to echo", g_echo.record);
    g_echo.handle = Int(kNativeSocketClass, "getHandle", {g_echo.record});
    const int connect = Int(kNativeSocketClass, "connect", {g_echo.record});
    if (connect != 0)
        return Fail("connect", connect);
    g_echo.step = Step::WaitConnect;
    return VMKIT_STEP_AGAIN;
}

int SendLine()
{
    std::string line = std::string(kDemoEchoLine) + "\n";
    g_echo.slots[kLine] = Bytes(line.data(), static_cast<int>(line.size()));
    Int(kNativeSocketClass, "lock", {g_echo.slots[kLine]});
    const int sent = OnRecord("send", g_echo.slots[kLine], 0, static_cast<int32_t>(line.size()));
    if (sent != 0)
        return Fail("send", sent);
    g_echo.step = Step::WaitSend;
    return VMKIT_STEP_AGAIN;
}

int ReceiveMore()
{
    const int started = OnRecord("receive", g_echo.slots[kAnswer], g_echo.received, kAnswerBytes - g_echo.received);
    if (started != 0)
        return Fail("receive", started);
    g_echo.step = Step::WaitReceive;
    return VMKIT_STEP_AGAIN;
}

// A received chunk: the answer is complete at its line end (or when the
// buffer is full).
int Received(int32_t bytes)
{
    if (bytes <= 0)
        return Fail("receive", bytes);
    g_echo.received += bytes;
    const auto* text = static_cast<const char*>(mxNativeMethod_getArrayData(g_echo.slots[kAnswer]));
    const void* end = std::memchr(text, '\n', static_cast<size_t>(g_echo.received));
    if (!end && g_echo.received < kAnswerBytes)
        return ReceiveMore();
    Int(kNativeSocketClass, "unlock", {g_echo.slots[kAnswer]});
    const size_t length = end ? static_cast<size_t>(static_cast<const char*>(end) - text)
                              : static_cast<size_t>(g_echo.received);
    const std::string answer(text, length);
    TraceLog_PrintfA(TRACE_INFO, "DemoEcho", __LINE__, false, true, "%s%s", kDemoEchoAnswerTrace, answer.c_str());
    const int closed = Int(kNativeSocketClass, "close", {g_echo.record});
    g_echo.record = 0;
    if (closed != 0)
        return Fail("close", closed);
    g_echo.step = Step::WaitClose;
    return VMKIT_STEP_AGAIN;
}

// ---- The fetches: a page over http, then over https -------------------------------------

std::string FetchUrl()
{
    return std::string(kFetchUrls[g_echo.fetch]) + kDemoFetchPage;
}

void FetchTrace(const std::string& text)
{
    TraceLog_PrintfA(TRACE_INFO, "DemoEcho", __LINE__, false, true, "demo.Echo: %s: %s", FetchUrl().c_str(),
                     text.c_str());
}

int32_t FetchId()
{
    return kFetchUserData + g_echo.fetch;
}

int CloseFetch()
{
    const int closed = Int(kHttpNativeConnectionClass, "close", {g_echo.fetchRecord});
    g_echo.fetchRecord = 0;
    if (closed != 0) {
        FetchTrace("failed: close (" + std::to_string(closed) + ")");
        ++g_echo.fetch;
        return StartFetch();
    }
    g_echo.step = Step::FetchClosed;
    return VMKIT_STEP_AGAIN;
}

int FetchFailed(const char* what, int value)
{
    FetchTrace(std::string("failed: ") + what + " (" + std::to_string(value) + ")");
    return CloseFetch();
}

// Opens the next page's request, or ends the MIDlet after the last.
int StartFetch()
{
    if (g_echo.fetch >= kFetchCount)
        return Finish();
    const std::string url = FetchUrl();
    g_echo.slots[kUrl] = Bytes(url.data(), static_cast<int>(url.size()));
    g_echo.fetchRecord = g_echo.slots[kUrl] ? Int(kHttpNativeConnectionClass, "open",
                                                  {g_echo.slots[kUrl], ZV_HTTP_METHOD_GET, FetchId(), 0})
                                            : 0;
    if (!demo::IsHandle(g_echo.fetchRecord)) {
        FetchTrace("failed: open (" + std::to_string(g_echo.fetchRecord) + ")");
        g_echo.fetchRecord = 0;
        ++g_echo.fetch;
        return StartFetch();
    }
    g_echo.responseLength = 0;
    g_echo.step = Step::FetchOpened;
    return VMKIT_STEP_AGAIN;
}

int ReadMore()
{
    const VmkitCallResult result = vmkit::CallNative(
        kHttpNativeConnectionClass, "read", {g_echo.fetchRecord, g_echo.slots[kReadBuffer], 0, kReadBytes});
    const int32_t started = result.status == VMKIT_CALL_RETURNED ? result.intValue : -1;
    if (started != 0)
        return FetchFailed("read", started);
    g_echo.step = Step::FetchRead;
    return VMKIT_STEP_AGAIN;
}

// A security-information text of the request, as the Java class asks for it.
std::string SecurityText(const char* klass, const char* method)
{
    const VmkitCallResult result = vmkit::CallNative(klass, method, {g_echo.fetchRecord});
    if (result.status != VMKIT_CALL_RETURNED || !result.objectValue)
        return "(none)";
    char text[512];
    vmkitStringToUtf8(result.objectValue, text, sizeof text);
    return text;
}

// The whole response has come: its status, body size and first body line;
// for https also what secured it.
int Fetched()
{
    const std::string kept(
        g_echo.response,
        static_cast<size_t>(g_echo.responseLength < kResponseBytes ? g_echo.responseLength : kResponseBytes));
    const size_t headEnd = kept.find("\r\n\r\n");
    const size_t space = kept.find(' ');
    if (headEnd == std::string::npos || space == std::string::npos || space > headEnd)
        return FetchFailed("no HTTP response head", g_echo.responseLength);
    const std::string status = kept.substr(space + 1, 3);
    const size_t bodyStart = headEnd + 4;
    const std::string body = kept.substr(bodyStart);
    FetchTrace("status " + status + ", " + std::to_string(g_echo.responseLength - bodyStart) +
               " bytes, first line: " + body.substr(0, body.find_first_of("\r\n")));
    if (std::string(kFetchUrls[g_echo.fetch]).rfind("https:", 0) == 0)
        FetchTrace("server certificate subject \"" + SecurityText(kHttpsServerCertificateClass, "getSubject") +
                   "\", issuer \"" + SecurityText(kHttpsServerCertificateClass, "getIssuer") + "\", cipher suite " +
                   SecurityText(kHttpsSecurityInfoClass, "getCipherSuite"));
    return CloseFetch();
}

int FetchStep(int32_t event, int32_t value)
{
    if (event == ZV_HTTP_EVENT_ERROR && g_echo.step != Step::FetchClosed)
        return FetchFailed("error event", value);
    switch (g_echo.step) {
    case Step::FetchOpened: {
        Int(kHttpNativeConnectionClass, "unlock", {g_echo.slots[kUrl]});
        if (event != ZV_HTTP_EVENT_OPENED)
            return FetchFailed("open", value);
        const int finished = Int(kHttpNativeConnectionClass, "finishRequest", {g_echo.fetchRecord});
        if (finished != 0)
            return FetchFailed("request", finished);
        g_echo.step = Step::FetchFinished;
        return VMKIT_STEP_AGAIN;
    }
    case Step::FetchFinished:
        // An https request tells first that its secure session is set up.
        if (event == ZV_HTTP_EVENT_ESTABLISH_SSL_SESSION)
            return VMKIT_STEP_AGAIN;
        if (event != ZV_HTTP_EVENT_FINISHED)
            return FetchFailed("request", value);
        g_echo.slots[kReadBuffer] = mxNativeMethod_newByteArray(nullptr, kReadBytes);
        if (!g_echo.slots[kReadBuffer])
            return FetchFailed("read buffer", -1);
        return ReadMore();
    case Step::FetchRead: {
        Int(kHttpNativeConnectionClass, "unlock", {g_echo.slots[kReadBuffer]});
        if (event != ZV_HTTP_EVENT_READ || value < 0)
            return FetchFailed("read", value);
        if (value == 0)
            return Fetched();
        const auto* bytes = static_cast<const char*>(mxNativeMethod_getArrayData(g_echo.slots[kReadBuffer]));
        const int room = kResponseBytes - g_echo.responseLength;
        if (room > 0)
            std::memcpy(g_echo.response + g_echo.responseLength, bytes,
                        static_cast<size_t>(value < room ? value : room));
        g_echo.responseLength += value;
        return ReadMore();
    }
    case Step::FetchClosed:
        if (event != ZV_HTTP_EVENT_CLOSED)
            return VMKIT_STEP_AGAIN;
        ++g_echo.fetch;
        return StartFetch();
    default: return Failed("unexpected step");
    }
}

}  // namespace

void DemoEcho_Begin()
{
    g_echo.step = Step::Start;
}

int DemoEcho_Step()
{
    if (g_echo.step == Step::Start)
        return Start();
    if (g_echo.step == Step::Done)
        return VMKIT_STEP_DONE;
    const bool fetching = g_echo.step >= Step::FetchOpened;
    int32_t event = 0;
    int32_t value = 0;
    const Next next = fetching ? NextEvent(kHttpKind, FetchId(), &event, &value)
                               : NextEvent(kSocketKind, g_echo.handle, &event, &value);
    if (next == Next::Waiting)
        return VMKIT_STEP_AGAIN;
    if (next == Next::Failed)
        return Failed("event wait");
    if (fetching)
        return FetchStep(event, value);
    switch (g_echo.step) {
    case Step::WaitConnect:
        if (event != kConnected || value != 0)
            return Fail("connect", value);
        Trace("demo.Echo: connected to %s port %d", kHost, kDemoEchoPort);
        return SendLine();
    case Step::WaitSend:
        if (event != kSent || value <= 0)
            return Fail("send", value);
        Int(kNativeSocketClass, "unlock", {g_echo.slots[kLine]});
        Trace("demo.Echo: sent: %s", kDemoEchoLine);
        g_echo.slots[kAnswer] = mxNativeMethod_newByteArray(nullptr, kAnswerBytes);
        Int(kNativeSocketClass, "lock", {g_echo.slots[kAnswer]});
        g_echo.received = 0;
        return ReceiveMore();
    case Step::WaitReceive:
        if (event != kReceived)
            return Fail("receive", value);
        return Received(value);
    case Step::WaitClose:
        // The close is reported at once and again when the socket is gone;
        // the MIDlet ends after the second report.
        if (event != kClosed || ++g_echo.closeReports < 2)
            return VMKIT_STEP_AGAIN;
        Trace("demo.Echo: closed%s", "", value);
        return StartFetch();
    default: return Failed("unexpected step");
    }
}
