#include "km_notifiers.h"

#include "mx_event_queue.h"
#include "mx_list.h"
#include "mx_process_event.h"
#include "mx_sections.h"
#include "mx_trace.h"

#include <cstring>

struct kmNotifierState {
    int32_t bluetoothQueueId;
};
MX_VMBSS kmNotifierState g_kmNotifiers;

namespace {

// The record header: the fourth 16-bit word is the length in words, so a
// record is at least two words long.
constexpr int kBluetoothLengthOffset = 6;
constexpr int kBluetoothMinimumWords = 2;

}  // namespace

int KMWmaEventPost(int32_t connection, int32_t event, int32_t parameter)
{
    const int32_t words[3] = {connection, event, parameter};
    return mxWmaEvent_post(words, 3);
}

int KmmJabwtRegisterEventQueue(mxEventQueue* queue)
{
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
