/*
 * Prepares the launch of a test kit: it finds the test server, fetches a descriptor and its JAR
 * over HTTP, and fills in the arguments and lookup data the VM starts with. mxTck_prepareLaunch
 * drives the sequence: mxTck_init settles kind, server and record, then either the supplied test
 * is taken over or mxTck_setKeys and mxTck_downloadNext obtain one. mxTck_prepareKit comes
 * afterwards, as it registers the JAR that the launch step left in the state. HTTP steps share one
 * event slot, so one request runs at a time and the slot is cleared before each step.
 */
#include "mx_tck_agent.h"

#include "km_notifiers.h"
#include "mx_conn_event.h"
#include "mx_connector.h"
#include "mx_mem_stream.h"
#include "mx_sections.h"
#include "mx_tck.h"
#include "mx_trace.h"
#include "zv_http.h"
#include "zv_system.h"

#include "kams_descriptor.h"
#include "kams_jar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The single agent state. mxTck_prepareLaunch fills it and publishes its address in
// args->testAgentState.
MX_VMBSS(mxTckState, g_mxTck);

// The porting layer's HTTP workers report through the service API's HTTP
// notifier. The porting layer comes after the wrapper on the link line, so
// the agent keeps the notifier in every program that can run it.
__attribute__((used)) static int (*const g_mxTckHttpNotifier)(int32_t, int32_t, int32_t) = KmNotifyHttpEvent;

namespace {

// The JAD attribute that names the server; "-tck_host" among the options takes precedence over it.
constexpr char kServerAttribute[] = "microMoltra-TckServer";
constexpr char kDefaultServer[] = "http://localhost/";
constexpr char kLocalHost[] = "localhost";
constexpr char kDefaultPort[] = "8080";
constexpr char kCldcAgentClass[] = "com.sun.tck.cldc.javatest.agent.CldcAgent";
constexpr int kServerMax = 64;
constexpr int kHostMax = 127;
// Host and port limits leave out the NUL, so their buffers are one byte longer.
constexpr int kPortMax = 7;
constexpr int kUrlMax = 128;
constexpr int kWaitSlice = 100;
constexpr int kProbeSize = 16;

// ---- HTTP through the porting layer, each step completed by an event ------------------

// Waits until the HTTP worker reported into the agent's slot; the event.
int32_t WaitHttpEvent()
{
    for (int turns = 1;; ++turns) {
        // -1 stands for an empty slot, so it can't be used as an event code.
        int32_t event = mxConnEvent_tckHttpEvent();
        if (event != -1)
            return event;
        kjava_resetVmEvent();
        // Each wait is limited to one slice, after which the slot is looked at again.
        ZvSystemWaitEvent(kWaitSlice);
        // Ten slices count as one second: turn 100 reports 10 sec. The figure is approximate when
        // waits end early.
        if (turns % 100 == 0)
            mxTrace_info("[tck_agent] Waiting for HTTP event... %d(sec)\n", turns / 10);
    }
}

// Closes the request and waits for its closed event, so no late event of it
// can land in the slot during the next request. true when closed.
bool CloseRequest(int handle)
{
    // Cleared before the call, not after it: the event may arrive as soon as the close is issued,
    // and clearing later would wipe it out and leave the wait without an end.
    mxConnEvent_clearTckHttpResult();
    if (ZvHttpClose(handle) != 0) {
        mxTrace_error("[tck_agent] Failed to close HTTP connection.\n");
        return false;
    }
    int32_t event = WaitHttpEvent();
    if (event != ZV_HTTP_EVENT_CLOSED) {
        mxTrace_error("[tck_agent] Failed to close HTTP connection. Event status=%d\n", event);
        return false;
    }
    return true;
}

// One read into buffer: the bytes read (0 at the end), or -1.
int ReadStep(int handle, uint8_t* buffer, int room, const char* failed, const char* failedEvent)
{
    mxConnEvent_clearTckHttpResult();
    if (ZvHttpRead(handle, buffer, room) != 0) {
        mxTrace_error("%s", failed);
        return -1;
    }
    int32_t event = WaitHttpEvent();
    int32_t value = mxConnEvent_tckHttpValue();
    // The reported count is checked against the room offered, since callers add it to their fill
    // position and compute the next write address from it.
    if (event != ZV_HTTP_EVENT_READ || value < 0 || value > room) {
        mxTrace_error(failedEvent, event);
        return -1;
    }
    return value;
}

// Returns the first byte after the blank line that ends the head, or nullptr while that line has
// not fully arrived. Exchange uses it to know when to stop reading the head, FetchBody to cut the
// head off.
const uint8_t* FindHeadEnd(const uint8_t* data, int length)
{
    for (int i = 0; i + 4 <= length; ++i) {
        if (std::memcmp(data + i, "\r\n\r\n", 4) == 0)
            return data + i + 4;
    }
    return nullptr;
}

// The value of "Content-Length: " in the head, -1 when absent or not a
// plain decimal number below 2^31.
int64_t ContentLength(const uint8_t* head, int headLength)
{
    static const char kName[] = "Content-Length: ";
    const int nameLength = static_cast<int>(sizeof kName - 1);
    for (int i = 0; i + nameLength <= headLength; ++i) {
        if (std::memcmp(head + i, kName, static_cast<size_t>(nameLength)) != 0)
            continue;
        int64_t value = 0;
        int digits = 0;
        for (int at = i + nameLength; at < headLength && head[at] >= '0' && head[at] <= '9'; ++at, ++digits) {
            value = value * 10 + (head[at] - '0');
            // Tested after every digit, so value stays far inside 64 bits however long the digit
            // string is, and the result can later be cast to int.
            if (value > 0x7FFFFFFF)
                return -1;
        }
        // A name followed by no digit counts as absent; Exchange then reads until the answer ends.
        return digits > 0 ? value : -1;
    }
    return -1;
}

// The response's status and size once the request is open; -1 on failure.
int Exchange(int handle, uint8_t* buffer, int capacity, int* length)
{
    // Finishing the request sends it. Only after the finished event may the response be read.
    mxConnEvent_clearTckHttpResult();
    if (ZvHttpFinishRequest(handle) != 0) {
        mxTrace_error("[tck_agent] Failed to send HTTP request.\n");
        return -1;
    }
    int32_t event = WaitHttpEvent();
    if (event != ZV_HTTP_EVENT_FINISHED) {
        mxTrace_error("[tck_agent] Failed to send HTTP request. Event status=%d\n", event);
        return -1;
    }

    // The head, whole, within the buffer.
    int received = 0;
    const uint8_t* bodyStart = nullptr;
    while (!bodyStart) {
        // Without this test a full buffer would lead to a read with no room, whose 0 would look
        // like the end of the answer.
        if (received == capacity) {
            mxTrace_error("[tck_agent] HTTP response header does not fit the buffer (%d bytes).\n", capacity);
            return -1;
        }
        int n = ReadStep(handle, buffer + received, capacity - received,
                         "[tck_agent] Failed to receive HTTP response header.\n",
                         "[tck_agent]  Failed to receive HTTP response header. Event status=%d\n");
        // ReadStep has already logged a negative result, so only an answer that ends inside its
        // head is reported here.
        if (n <= 0) {
            if (n == 0)
                mxTrace_error("[tck_agent] Failed to receive HTTP response header.\n");
            return -1;
        }
        received += n;
        // The search covers everything received so far, because the four bytes of the blank line
        // may be split over two reads.
        bodyStart = FindHeadEnd(buffer, received);
    }
    int headSize = static_cast<int>(bodyStart - buffer);
    // Twelve bytes reach just past the status code: in "HTTP/1.1 200" the digits are at indexes 9,
    // 10 and 11.
    if (headSize < 12 || std::memcmp(buffer, "HTTP/", 5) != 0) {
        mxTrace_error("[tck_agent] Invalid HTTP response header.\n");
        return -1;
    }
    char statusText[4] = {static_cast<char>(buffer[9]), static_cast<char>(buffer[10]),
                          static_cast<char>(buffer[11]), '\0'};
    int status = std::atoi(statusText);
    int64_t contentLength = ContentLength(buffer, headSize);
    // Head and body share the buffer. With a capacity of 1000, a head of 200 and an announced body
    // of 900, the 1100 bytes are refused before the body is read.
    if (contentLength >= 0 && headSize + contentLength > capacity) {
        mxTrace_error("[tck_agent] HTTP response of %lld bytes exceeds the buffer (%d bytes).\n",
                      static_cast<long long>(headSize + contentLength), capacity);
        return -1;
    }

    // The body: up to the announced length, or to the end of the answer.
    for (;;) {
        // The last head read may have brought body bytes along, so the count starts from what is
        // already there.
        int body = received - headSize;
        if (contentLength >= 0 && body >= contentLength)
            break;
        int n;
        if (received < capacity) {
            n = ReadStep(handle, buffer + received, capacity - received,
                         "[tck_agent] Failed to receive HTTP response.\n",
                         "[tck_agent] Failed to receive HTTP response. Event status=%d\n");
        } else {
            // The buffer is full: anything more would not fit.
            uint8_t probe[kProbeSize];
            // Reached only without an announced length, since an announced body that fits would
            // have ended the loop by now. A read of 0 shows that the answer filled the buffer
            // exactly, which is accepted.
            n = ReadStep(handle, probe, kProbeSize, "[tck_agent] Failed to receive HTTP response.\n",
                         "[tck_agent] Failed to receive HTTP response. Event status=%d\n");
            if (n > 0) {
                mxTrace_error("[tck_agent] HTTP response exceeds the buffer (%d bytes).\n", capacity);
                return -1;
            }
        }
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        received += n;
    }
    int body = received - headSize;
    // Catches an answer that ended early as well as one whose last read brought more than was
    // announced.
    if (contentLength >= 0 && body != contentLength) {
        mxTrace_error("[tck_agent] Received response body size is illegal.\n");
        mxTrace_error("recvLength = %d, contentLength = %d, headerSize = %d\n", received,
                      static_cast<int>(contentLength), headSize);
        return -1;
    }
    *length = received;
    // The length handed back counts the head too; FetchBody separates the two.
    return status;
}

}  // namespace

// Performs one GET from open to close. *length goes in as the buffer's capacity and comes out as
// the size of the whole response, head included. The result is the HTTP status whatever its value,
// so callers must check for 200 themselves; -1 means the exchange failed, and then *length must
// not be relied on.
int mxTck_httpGet(const char* url, uint8_t* buffer, int* length)
{
    if (!url || !buffer || !length || *length < 1)
        return -1;
    mxConnEvent_clearTckHttpResult();
    int handle = ZvHttpOpen(url, static_cast<int>(std::strlen(url)), ZV_HTTP_METHOD_GET, 0);
    // No handle exists here, so there is nothing to close. From here on every path goes through
    // CloseRequest.
    if (handle < 0) {
        mxTrace_error("[tck_agent] Failed to open HTTP connection.\n");
        return -1;
    }
    int32_t event = WaitHttpEvent();
    int status = -1;
    if (event != ZV_HTTP_EVENT_OPENED)
        mxTrace_error("[tck_agent] Failed to open HTTP connection. Event status=%d\n", event);
    else
        status = Exchange(handle, buffer, *length, length);
    // A failed close outweighs a good status, because the old request could still report into the
    // slot the next one uses.
    if (!CloseRequest(handle))
        return -1;
    return status;
}

// ---- Set-up ----------------------------------------------------------------------------------

namespace {

// The descriptor and JAR code call a reader with unsigned offsets and no context argument, so the
// application's own reader is parked here while the forwarder is in use.
MX_VMBSS(ZVT_Reader, g_mxTckJadReader);
MX_VMBSS(ZVT_Reader, g_mxTckJarReader);

int ForwardJadRead(uint8_t* buffer, uint32_t offset, uint32_t size)
{
    // Larger values would turn negative in the casts to int.
    if (offset > 0x7FFFFFFF || size > 0x7FFFFFFF)
        return -1;
    return g_mxTckJadReader(buffer, static_cast<int>(offset), static_cast<int>(size));
}

int ForwardJarRead(uint8_t* buffer, uint32_t offset, uint32_t size)
{
    if (offset > 0x7FFFFFFF || size > 0x7FFFFFFF)
        return -1;
    return g_mxTckJarReader(buffer, static_cast<int>(offset), static_cast<int>(size));
}

// The text need not end in NUL; the length is compared first so that memcmp stays inside it.
bool StartsWith(const char* text, size_t length, const char* prefix)
{
    size_t n = std::strlen(prefix);
    return length >= n && std::memcmp(text, prefix, n) == 0;
}

// The server named by the launch's JAD, copied into out; false when the JAD
// names none that is usable.
bool ServerFromJad(const ZVT_MIDP_Application* app, int kind, int heapLeft, void* heap, char* out)
{
    // The JAD may come from memory or through a reader; either will do, but it must not be empty.
    if (!(app->jadAddr || app->jadRead) || app->jadSize < 1)
        return false;
    int err = 0;
    // The environment borrows the free launch heap. Pointer and size are passed by value and the
    // environment is finalized before returning, so the caller's heap position does not move.
    mxEnv* env = KamsEnvInitialize(heapLeft, heap, &err);
    if (env == KAMS_INVALID_ENV || !env) {
        mxTrace_error("#### KamsEnvInitialize: ret=%0xH error=%d\n", static_cast<unsigned>(-1), err);
        return false;
    }
    g_mxTckJadReader = app->jadRead;
    bool found = false;
    // A JAD in memory wins: the reader is passed only when there is no address.
    KamsHandle jad = KamsJadOpen(env, app->jadSize, static_cast<const uint8_t*>(app->jadAddr),
                                 app->jadAddr ? nullptr : ForwardJadRead, &err);
    if (jad == KAMS_INVALID_HANDLE) {
        mxTrace_error("#### KamsJadOpen: ret=%0xH error=%d\n", static_cast<unsigned>(jad), err);
    } else {
        uint32_t length = 0;
        const char* value = KamsDescriptorGetValueByKey(
            env, jad, kServerAttribute, static_cast<int>(sizeof kServerAttribute - 1), &length, &err);
        if (!value) {
            mxTrace_error("#### KamsDescriptorGetValueByKey: ret=%0xH error=%d\n", 0u, err);
        } else if (length > 3 && length < static_cast<uint32_t>(kServerMax) &&
                   (StartsWith(value, length, "http://") || StartsWith(value, length, "https://")) &&
                   (kind == MX_TCK_KIND_XMIDP || (value[length - 1] == '/' && value[length - 2] != '/'))) {
            std::memcpy(out, value, length);
            out[length] = '\0';
            found = true;
        }
        KamsDescriptorClose(env, jad);
    }
    // Finalized whether or not the JAD opened, since the environment itself exists by this point.
    KamsEnvFinalize(env);
    g_mxTckJadReader = nullptr;
    return found;
}

}  // namespace

// Decides whether this launch is a test-agent launch and sets up the state for it. Returns 0 when
// the class is no agent or the application has no test record, leaving the state untouched, -1
// when the server address can't be used, and 1 when the state is ready. The options array is
// edited in place and *optionCount lowered to match.
int mxTck_init(mxTckState* state, const ZVT_MIDP_Application* app, int* optionCount, const char** options,
               int heapLeft, void* heap, const char* className)
{
    int kind = mxTck_kindOf(className);
    if (kind < 0 || !state || !app || !app->testAgent)
        return 0;
    std::memset(state, 0, sizeof *state);
    state->kind = kind;

    char server[sizeof state->server] = {};
    bool serverTooLong = false;
    if (ServerFromJad(app, kind, heapLeft, heap, server)) {
        mxTrace_info("#### TCK host is '%s'\n", server);
    } else {
        mxTrace_info("#### TCK host is unknown. Check \"microMoltra-TckServer\" in JAD\n");
        // For kinds below xMIDP this default is reduced to "localhost:8088" further down.
        std::strcpy(server, kDefaultServer);
    }

    // "-tck_host <value>" overrides the JAD; the pair never reaches the kit.
    int count = optionCount ? *optionCount : 0;
    for (int i = 0; options && i < count; ++i) {
        if (!options[i] || std::strcmp(options[i], "-tck_host") != 0)
            continue;
        int removed = 1;
        if (i + 1 < count) {
            // A value that does not fit is refused, never cut into another
            // address.
            serverTooLong = std::strlen(options[i + 1]) >= sizeof server;
            if (!serverTooLong)
                std::strcpy(server, options[i + 1]);
            removed = 2;
        } else {
            mxTrace_error("#### TCK host get failed.\n");
        }
        // Closes the gap. From {"-tck_host", "box:90", "-x"} two entries go, "-x" moves to index 0
        // and the count becomes 1.
        for (int j = i; j + removed < count; ++j)
            options[j] = options[j + removed];
        count -= removed;
        // Steps back so that the entry just moved into this place is examined as well.
        --i;
    }
    // Written before the refusal below, so the count matches the shortened array even when the
    // set-up fails.
    if (optionCount)
        *optionCount = count;
    if (serverTooLong) {
        mxTrace_error("#### TCK AGENT INIT FAILED\n");
        return -1;
    }

    // These kinds keep only host and port, from which mxTck_downloadNext builds its URL; xMIDP
    // keeps the address as given.
    if (kind < MX_TCK_KIND_XMIDP) {
        if (mxTck_reduceServer(server, state->server, static_cast<int>(sizeof state->server)) != 0) {
            mxTrace_error("#### TCK AGENT INIT FAILED\n");
            return -1;
        }
    } else {
        std::strcpy(state->server, server);
    }
    // The record is copied, but the buffers its pointers name are still the caller's and must
    // outlive the state.
    std::memcpy(&state->record, app->testAgent, sizeof state->record);
    state->active = 1;
    return 1;
}

// Chooses the descriptor attribute names and the request path by kit kind. It must run after
// mxTck_init, which sets the kind, and before mxTck_downloadNext, which reads the keys. The
// pointers refer to string literals, so nobody frees them.
void mxTck_setKeys(mxTckState* state)
{
    if (!state)
        return;
    bool cldc = state->kind == MX_TCK_KIND_CLDC;
    state->jarSizeKey = cldc ? "JAR-File-Size" : "MIDlet-Jar-Size";
    state->classKey = cldc ? "Main-Class" : "MIDlet-1";
    state->jarUrlKey = cldc ? "JAR-File-URL" : "MIDlet-Jar-URL";
    state->otherKeys[0] = "MyConcierge";
    state->otherKeys[1] = "UseBrowser";
    state->otherKeys[2] = "UseTelephone";
    state->requestPath = cldc ? "getNextApp" : "getNextApp.jad";
}

namespace {

// Fetches url into buffer and moves the body to its start: the status, with
// the body's length in *bodyLength; -1 for a failed fetch or a response
// without an empty line after its head.
int FetchBody(const char* url, uint8_t* buffer, int capacity, int* bodyLength)
{
    // Goes in as the capacity and returns as head plus body.
    int length = capacity;
    int status = mxTck_httpGet(url, buffer, &length);
    if (status < 0)
        return status;
    const uint8_t* body = FindHeadEnd(buffer, length);
    if (!body) {
        mxTrace_error("ERROR: invalid JAD file.\n");
        return -1;
    }
    int headSize = static_cast<int>(body - buffer);
    *bodyLength = length - headSize;
    // Source and target overlap whenever the body is longer than the head, hence memmove. A
    // response of 700 bytes with a head of 200 leaves 500 at the start of the buffer.
    std::memmove(buffer, body, static_cast<size_t>(*bodyLength));
    return status;
}

// The class of "MIDlet-1: name, icon, class": the third element, trimmed.
int ThirdElement(char* value)
{
    // Works in place: "Test, /i.png, a.B" skips two commas and the space, then "a.B" is moved to
    // the front and 3 returned. An empty third element gives 0, which the caller rejects.
    char* at = value;
    for (int commas = 0; commas < 2; ++commas) {
        at = std::strchr(at, ',');
        // Fewer than two commas means there is no third element.
        if (!at)
            return -1;
        ++at;
    }
    while (*at == ' ' || *at == '\t')
        ++at;
    size_t length = std::strlen(at);
    while (length > 0 && (at[length - 1] == ' ' || at[length - 1] == '\t'))
        --length;
    std::memmove(value, at, length);
    value[length] = '\0';
    return static_cast<int>(length);
}

}  // namespace

// Fetches the next test's descriptor, then the JAR it names, into the record's buffers. Returns
// 200 on success, -1 for missing buffers or an address that does not fit, -2 when the descriptor
// could not be fetched, -3 for an unwanted status, -4 without a JAR URL, -5 when the JAR is not
// fetched or refused, and -6 without a class name. With xMIDP a 404 gives -2 instead of -3.
int mxTck_downloadNext(mxTckState* state)
{
    if (!state)
        return -1;
    mxTckRecord& record = state->record;
    // Checked together up front, as each of these buffers is written further down.
    if (!record.jad || record.jadBufferSize < 1 || !record.jar || record.jarBufferSize < 1 || !record.jarUrl ||
        record.jarUrlSize < 1 || !record.className || record.classNameSize < 1) {
        mxTrace_error("TCK ERROR : buffers of the test-agent record missing.\n");
        return -1;
    }

    char url[kUrlMax];
    if (state->kind == MX_TCK_KIND_XMIDP) {
        if (std::strlen(state->server) >= sizeof url) {
            mxTrace_error("TCK ERROR : send buffer over.\n");
            return -1;
        }
        std::strcpy(url, state->server);
    } else {
        const char* colon = std::strchr(state->server, ':');
        size_t hostLength = colon ? static_cast<size_t>(colon - state->server) : std::strlen(state->server);
        const char* portStart = colon ? colon + 1 : state->server + hostLength;
        size_t portLength = std::strcspn(portStart, "/");
        if (hostLength > static_cast<size_t>(kHostMax) || portLength > static_cast<size_t>(kPortMax))
            return -1;
        char host[kHostMax + 1];
        char port[kPortMax + 1];
        std::memcpy(host, state->server, hostLength);
        host[hostLength] = '\0';
        std::memcpy(port, portStart, portLength);
        port[portLength] = '\0';
        int written = std::snprintf(url, sizeof url, "http://%s:%s/test/%s", hostLength ? host : kLocalHost,
                                    portLength ? port : kDefaultPort, state->requestPath);
        // snprintf returns the length it needed, so a value of sizeof url or more means the URL
        // was cut.
        if (written < 0 || written >= static_cast<int>(sizeof url)) {
            mxTrace_error("TCK ERROR : send buffer over.\n");
            return -1;
        }
    }

    mxTrace_info("mxTck: download JAD\n");
    int jadLength = 0;
    int status;
    // A 503 repeats the same request until another status or a failure comes; each round
    // overwrites the JAD buffer.
    do {
        status = FetchBody(url, record.jad, record.jadBufferSize, &jadLength);
    } while (status == 503);
    if (status < 0)
        return -2;
    if (status == 404)
        return state->kind == MX_TCK_KIND_XMIDP ? -2 : -3;
    if (status != 200)
        return -3;
    state->jadLength = jadLength;
    const char* jadText = reinterpret_cast<const char*>(record.jad);

    // Below 1 covers both an absent attribute (-1) and an empty value (0).
    if (mxTck_findAttribute(jadText, jadLength, state->jarUrlKey, record.jarUrl, record.jarUrlSize) < 1)
        return -4;
    if (mxTck_findAttribute(jadText, jadLength, state->classKey, record.className, record.classNameSize) < 1)
        return -6;
    // The CLDC kit's Main-Class is already a bare class name; the other kits carry it inside the
    // MIDlet-1 entry.
    if (state->kind != MX_TCK_KIND_CLDC && ThirdElement(record.className) < 1)
        return -6;

    mxTrace_info("mxTck: download a Test Case JAR.\n");
    int jarLength = 0;
    // The JAR has a buffer of its own, so the descriptor text is still intact for the size
    // comparison that follows.
    if (FetchBody(record.jarUrl, record.jar, record.jarBufferSize, &jarLength) != 200)
        return -5;
    // What runs must be the archive the descriptor announced, whole.
    char declared[16];
    // The comparison is made only when the descriptor gives a size; without one, the structure
    // check alone decides.
    if (mxTck_findAttribute(jadText, jadLength, state->jarSizeKey, declared, sizeof declared) > 0 &&
        std::strtol(declared, nullptr, 10) != jarLength) {
        mxTrace_error("mxTck: test JAR of %d bytes, the descriptor says %s; not run.\n", jarLength, declared);
        return -5;
    }
    int check = mxTck_checkJar(record.jar, jarLength, record.jarBufferSize);
    if (check != MX_TCK_JAR_OK) {
        mxTrace_error("mxTck: downloaded test JAR refused (%d); not run.\n", check);
        return -5;
    }
    // Set only after every check has passed, so a refused JAR never gets its length recorded here.
    state->jarLength = jarLength;
    return 200;
}

// ---- The launch ------------------------------------------------------------------------------

int mxTck_prepareLaunch(const ZVT_MIDP_Application* app, mxLaunchArgs* args, int* optionCount, const char** options,
                        uint8_t** heapNext, uint32_t* heapLeft, mxTckLaunch* launch)
{
    // Returns 1 when the launch data is ready, 0 when there is no test to run, and otherwise one
    // of the MX_VM_START codes. The heap position moves forward only past blocks the launch keeps.
    mxTckState* state = &g_mxTck;
    const char* className = args->extraArgs ? args->extraArgs[0] : nullptr;
    int set = mxTck_init(state, app, optionCount, options, static_cast<int>(*heapLeft), *heapNext, className);
    if (set == 0)
        return MX_VM_START_FAILED;
    if (set < 0)
        return MX_VM_START_NO_TEST_AGENT;
    // The lookup block begins as a copy of the application, without the test record; its JAR and
    // JAD fields are then pointed at the test in either branch.
    launch->lookupBlock = *app;
    launch->lookupBlock.testAgent = nullptr;
    launch->mainClass = nullptr;
    mxTckRecord& record = state->record;

    // With a supplied test, the record already holds the JAR to run and no server is contacted.
    // The JAD is optional, but if present it must have a length.
    if (record.supplied) {
        if (!record.jar || record.jarSize < 1 || !record.className || record.classNameSize < 1 ||
            (record.jad && record.jadLength < 1))
            return MX_VM_START_NO_TEST_AGENT;
        // The class name comes as bytes; the kit takes a C string.
        uint32_t nameRoom = (static_cast<uint32_t>(record.classNameSize) + 4u) & ~3u;
        if (nameRoom > *heapLeft)
            return MX_VM_START_HEAP_TOO_SMALL;
        char* name = reinterpret_cast<char*>(*heapNext);
        std::memcpy(name, record.className, static_cast<size_t>(record.classNameSize));
        name[record.classNameSize] = '\0';
        *heapNext += nameRoom;
        *heapLeft -= nameRoom;
        // The agent's own JAR becomes the test JAR, read whole when it comes
        // through a reader.
        const void* agentJar = app->jarAddr;
        if (!agentJar) {
            uint32_t size = static_cast<uint32_t>(app->jarSize);
            // Plain rounding up to a multiple of 4, as the JAR needs no terminator: 10 bytes take
            // 12, and 12 stay 12.
            uint32_t room = (size + 3u) & ~3u;
            if (room > *heapLeft)
                return MX_VM_START_HEAP_TOO_SMALL;
            g_mxTckJarReader = app->jarRead;
            bool read = mxJar_readFully(ForwardJarRead, *heapNext, 0, size);
            // Released before the result is examined, so the reader is not left parked after a
            // failed read.
            g_mxTckJarReader = nullptr;
            if (!read)
                return MX_VM_START_FAILED;
            agentJar = *heapNext;
            *heapNext += room;
            *heapLeft -= room;
        }
        // The roles swap here: the agent's JAR goes into the state for mxTck_prepareKit, while the
        // record's JAR takes its place in the launch arguments.
        state->testJar = agentJar;
        state->testJarLength = app->jarSize;
        args->jarAddr = record.jar;
        args->jarRead = nullptr;
        args->jarSize = record.jarSize;
        launch->lookupBlock.jarAddr = record.jar;
        launch->lookupBlock.jarRead = nullptr;
        launch->lookupBlock.jarSize = record.jarSize;
        launch->lookupBlock.jadAddr = record.jad;
        launch->lookupBlock.jadRead = nullptr;
        launch->lookupBlock.jadSize = record.jad ? record.jadLength : 0;
        // Points into the launch heap, so that block must stay untouched for as long as the launch
        // data is used.
        launch->midletClass = name;
        state->jarLength = record.jarSize;
        state->jadLength = record.jadLength;
    } else {
        mxTck_setKeys(state);
        int downloaded = mxTck_downloadNext(state);
        // Every negative code ends here, failed downloads included, and is answered with 0 rather
        // than a start error.
        if (downloaded < 0) {
            mxTrace_info("mxTck: no further test (%d).\n", downloaded);
            return 0;
        }
        // In this branch the downloaded JAR is the one mxTck_prepareKit registers, and the JAR
        // fields of args stay as the caller set them.
        state->testJar = record.jar;
        state->testJarLength = state->jarLength;
        launch->lookupBlock.jarAddr = record.jar;
        launch->lookupBlock.jarRead = nullptr;
        launch->lookupBlock.jarSize = state->jarLength;
        launch->lookupBlock.jadAddr = record.jad;
        launch->lookupBlock.jadRead = nullptr;
        launch->lookupBlock.jadSize = state->jadLength;
        launch->midletClass = record.className;
        // A CLDC test is started through the agent's main class, so no MIDlet class is named. The
        // class found in the descriptor remains in the record.
        if (state->kind == MX_TCK_KIND_CLDC) {
            launch->mainClass = kCldcAgentClass;
            launch->midletClass = nullptr;
        }
    }
    args->testAgentState = state;
    return 1;
}

// Makes the test JAR reachable inside the VM under the name "/tck.jar" and adds that name to the
// class path. It relies on testJar and testJarLength from a successful mxTck_prepareLaunch.
// Returns -1 when a registration fails or the class path has no room at all, otherwise the result
// of the append.
int mxTck_prepareKit(const mxTckState* state, char* classPath, int classPathSize)
{
    // The null argument is the reader: by now the JAR lies whole in memory in either branch of the
    // launch.
    int slot = mxMemStream_register("/tck.jar", state->testJar, nullptr, state->testJarLength);
    if (slot < 0) {
        mxTrace_error("Error: can't set TCK_JAR to mxMemStream %d.\n", slot);
        return -1;
    }
    // Only the CLDC kit gets its own handler class for the "socket" scheme.
    if (state->kind == MX_TCK_KIND_CLDC) {
        int registered = mxGenericConnection_register("socket", "com.moltra.tck.socket2http.Protocol");
        if (registered < 0) {
            mxTrace_error("Error: can't set GCF for TCK %d.\n", registered);
            return -1;
        }
    }
    if (classPathSize < 1)
        return -1;
    // The name must match the one registered above, and the semicolon closes the entry.
    return mxVm_appendClassPath(classPath, static_cast<size_t>(classPathSize), "/tck.jar;");
}
