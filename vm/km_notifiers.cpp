/*
 * Turns reports about connections, messages and Bluetooth into short arrays of 32-bit words and
 * posts them to native event queues. Several connection notifiers renumber the caller's event code
 * first, and a code outside their range is refused. Bluetooth records go out unchanged, to the
 * queue whose id was kept at registration, so registering has to come before the first notify.
 * That id is the only state held here.
 */
#include "km_notifiers.h"

#include "mx_conn_event.h"
#include "mx_event_queue.h"
#include "mx_list.h"
#include "mx_process_event.h"
#include "mx_sections.h"
#include "mx_trace.h"

#include <cstring>

struct kmNotifierState {
    // Valid ids start at 1; 0 means no queue is registered and makes KmmJabwtNotifyEvent fail.
    int32_t bluetoothQueueId;
};
MX_VMBSS(kmNotifierState, g_kmNotifiers);

namespace {

// The record header: the fourth 16-bit word is the length in words, so a
// record is at least two words long.
constexpr int kBluetoothLengthOffset = 6;
// Two 32-bit words are 8 bytes, just enough for the four 16-bit words up to and including the
// length.
constexpr int kBluetoothMinimumWords = 2;

// Event codes of the server-socket notifier.
constexpr int32_t kServerListenResult = 1001;
constexpr int32_t kServerClosed = 1002;

}  // namespace

// ---- Connection notifiers ---------------------------------------------------------

int KmNotifyHttpEvent(int32_t handle, int32_t event, int32_t parameter)
{
    // Handle 0 names no connection to post to: the result is stored directly and reported as
    // accepted.
    if (handle == 0) {
        mxConnEvent_setTckHttpResult(event, parameter);
        return 1;
    }
    const int32_t parameters[] = {event, parameter};
    return mxConnEvent_post(MX_CONN_KIND_HTTP, handle, parameters, 2);
}

int KmNotifySocketEvent(int32_t handle, int32_t event, int32_t parameter)
{
    if (event < 1 || event > 5)
        return 0;
    // Codes 1 to 5 are posted as 0 to 4, so event 3 goes out as 2.
    const int32_t parameters[] = {event - 1, parameter};
    int result = mxConnEvent_post(MX_CONN_KIND_SOCKET, handle, parameters, 2);
    if (!result)
        mxTrace_error("SOCKET: event notification failure\n");
    return result;
}

int KmNotifyServerSocketEvent(int32_t handle, int32_t event, int32_t parameter)
{
    if (event != kServerListenResult && event != kServerClosed)
        return 0;
    // 1001 becomes 0 and 1002 becomes 1; code 2 belongs to the accept notifier below. The trailing
    // 0 keeps the event three words long, the same as an accept.
    const int32_t parameters[] = {event == kServerListenResult ? 0 : 1, parameter, 0};
    int result = mxConnEvent_post(MX_CONN_KIND_SERVER_SOCKET, handle, parameters, 3);
    if (!result)
        mxTrace_error("SERVER SOCKET: event notification failure\n");
    return result;
}

int KmNotifyServerSocketAcceptEvent(int32_t handle, int32_t acceptedSocket, int32_t parameter)
{
    const int32_t parameters[] = {2, acceptedSocket, parameter};
    int result = mxConnEvent_post(MX_CONN_KIND_SERVER_SOCKET, handle, parameters, 3);
    if (!result)
        mxTrace_error("SERVER SOCKET: acception event notification failure\n");
    return result;
}

int KmNotifySecureSocketEvent(int32_t handle, int32_t event, int32_t parameter)
{
    return mxConnEvent_postSecureSocket(handle, event, parameter);
}

int KmNotifyUdpEvent(int32_t handle, int32_t event, int32_t parameter)
{
    // The receive event (2 on the Java side) has a notifier of its own.
    static const int32_t kCodes[] = {0, 1, 3};
    // The check also guards the table index. Event 2 is posted as 3, while an incoming 3 is
    // refused.
    if (event < 0 || event > 2) {
        mxTrace_error("[KmNotifyUdpEvent] Invalid event type:%d\n", event);
        return 0;
    }
    const int32_t parameters[] = {kCodes[event], parameter};
    return mxConnEvent_post(MX_CONN_KIND_UDP, handle, parameters, 2);
}

int KmNotifyUdpReceiveEvent(int32_t handle, int32_t length, int32_t address, int32_t port)
{
    const int32_t parameters[] = {2, length, address, port};
    return mxConnEvent_post(MX_CONN_KIND_UDP, handle, parameters, 4);
}

int KmNotifyUdpQueryEvent(int32_t result)
{
    return mxConnEvent_postUdpQuery(&result, 1);
}

// ---- Messaging and Bluetooth ----------------------------------------------------------

int KMWmaEventPost(int32_t connection, int32_t event, int32_t parameter)
{
    const int32_t words[3] = {connection, event, parameter};
    return mxWmaEvent_post(words, 3);
}

int KmmJabwtRegisterEventQueue(mxEventQueue* queue)
{
    // A null queue takes the same path as a failed registration. The 0 is stored too, so a failure
    // replaces an id kept earlier and later notifies are refused.
    int id = queue ? mxEvent_registerQueue(queue) : 0;
    if (id < 1) {
        mxTrace_error("MOLTRA:JABWT:ERR: failed to register event queue\n");
        id = 0;
    }
    g_kmNotifiers.bluetoothQueueId = id;
    return id;
}

int KmmJabwtNotifyEvent(int32_t, const void* record)
{
    if (!record) {
        mxTrace_error("MOLTRA:ERR:KmmJabwtNotifyEvent: param == NULL!\n");
        return -1;
    }
    uint16_t length = 0;
    // Copied bytewise, so this read needs no alignment of the record. Offset 6 skips three 16-bit
    // words.
    std::memcpy(&length, static_cast<const uint8_t*>(record) + kBluetoothLengthOffset, sizeof length);
    int queueId = g_kmNotifiers.bluetoothQueueId;
    // The post itself refuses a record longer than the queue's events.
    if (length < kBluetoothMinimumWords || queueId < 1 ||
        !mxEvent_post(static_cast<const int32_t*>(record), length, queueId)) {
        mxTrace_error("MOLTRA:ERR:KmmJabwtNotifyEvent: failed to enqueue\n");
        return -1;
    }
    return 0;
}

int KmStringListAdd(void* list, const char16_t* chars, int length)
{
    return mxStringList_add(list, chars, length);
}
