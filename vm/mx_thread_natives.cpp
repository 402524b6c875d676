#include "mx_thread_natives.h"

#include "mx_event_internal.h"
#include "mx_media.h"
#include "mx_native_method.h"
#include "mx_native_table.h"
#include "mx_port.h"
#include "mx_process_event.h"
#include "mx_sections.h"

#include <vmkit/standin.h>
#include <vmkit/vmkit.h>

#include <cstdint>

struct mxThreadNativesState {
    int32_t joinerQueueId;
    int32_t pimQueueId;
    int32_t fileConnectionQueueId;
};
MX_VMBSS(mxThreadNativesState, g_mxThreadNatives);

namespace {

const char kScheduleClass[] = "com/moltra/micro/thread/PrioritySchedule";
const char kAbstractEventThread[] = "com/moltra/micro/event/AbstractEventThread";

// ---- PrioritySchedule --------------------------------------------------------------------

void DisableSwitchThread()
{
    vmkitDisableThreadSwitch();
}

void EnableSwitchThread()
{
    vmkitEnableThreadSwitch();
}

// static void setPrioritySchedule(boolean)
void SetPrioritySchedule()
{
    mxPrioritySchedule_set(vmkitPopInt() & 0xFF);
}

// ---- initEventQueue ----------------------------------------------------------------------

// Queue sizes come from the Java side: a size that does not fit an int is
// passed on as -1, which the queue refuses (fatally) like any bad size.
int Words(int64_t words)
{
    return words > INT32_MAX ? -1 : static_cast<int>(words);
}

struct QueueSpec {
    int capacity;
    int maxEvent;
    int fixedSize;
    int waitClass;
};

// Creates and registers the queue and its event thread; the queue id comes
// back through queueId.
int CreateEventThread(const QueueSpec& spec, int* queueId)
{
    mxEventQueue* queue = mxEvent_createQueue(spec.capacity, spec.maxEvent, spec.fixedSize);
    *queueId = mxEvent_registerQueue(queue);
    return mxEvent_registerThread(queue, spec.waitClass);
}

// int initEventQueue(int n) of NativeThreadJoinnerEventThread
void JoinerInit()
{
    int64_t n = vmkitPopInt();
    int queueId = 0;
    int waitId = CreateEventThread({Words(15 * n), static_cast<int>(n), 1, MX_EVENT_CLASS_1}, &queueId);
    g_mxThreadNatives.joinerQueueId = queueId;
    vmkitReturnInt(waitId);
}

// int initEventQueue(int n) of ProcessEventThread: requests made before the
// queue existed are posted again at once.
void ProcessInit()
{
    int64_t n = vmkitPopInt();
    int queueId = 0;
    int waitId = CreateEventThread({Words(4 * n), static_cast<int>(n), 1, MX_EVENT_CLASS_1}, &queueId);
    mxProcessEvent_setQueueId(queueId);
    mxK6Event_processEvent_resendPendingEvent();
    vmkitReturnInt(waitId);
}

// int initEventQueue(int n) of MediaEventThread
void MediaInit()
{
    vmkitReturnInt(KmMediaCreateEventQueue(vmkitPopInt()));
}

// int initEventQueue(int n) of NativeExtEventThread: the queue id goes into
// the thread object.
void NativeExtInit()
{
    int64_t n = vmkitPopInt();
    VmkitObject self = vmkitPopObject();
    int queueId = 0;
    int waitId = CreateEventThread({Words(20 * (n + 1)), static_cast<int>(n), 0, MX_EVENT_CLASS_2}, &queueId);
    mxNativeMethod_setFieldByName(self, "nativeEventQueueID", "I", queueId);
    vmkitReturnInt(waitId);
}

// int initEventQueue(int n) of PIMEventDispatcher
void PimInit()
{
    int64_t n = vmkitPopInt();
    int queueId = 0;
    int waitId = CreateEventThread({Words(10 * (n + 1)), static_cast<int>(n), 0, MX_EVENT_CLASS_2}, &queueId);
    g_mxThreadNatives.pimQueueId = queueId;
    vmkitReturnInt(waitId);
}

// int initEventQueue(int n) of FileConnectionEventDispatcher
void FileConnectionInit()
{
    int64_t n = vmkitPopInt();
    int queueId = 0;
    int waitId = CreateEventThread({Words(10 * (n + 1)), static_cast<int>(n), 0, MX_EVENT_CLASS_2}, &queueId);
    g_mxThreadNatives.fileConnectionQueueId = queueId;
    vmkitReturnInt(waitId);
}

// int initEventQueue(int n) of WmaEventThread: the messaging queue, whatever n.
void WmaInit()
{
    vmkitPopInt();
    mxEventQueue* queue = mxEvent_createQueue(60, 3, 1);
    mxWmaEvent_registerQueue(queue);
    vmkitReturnInt(mxEvent_registerThread(queue, MX_EVENT_CLASS_2));
}

}  // namespace

int mxNativeThreadJoiner_queueId()
{
    return g_mxThreadNatives.joinerQueueId;
}

int mxPimEvent_queueId()
{
    return g_mxThreadNatives.pimQueueId;
}

int mxFileConnectionEvent_queueId()
{
    return g_mxThreadNatives.fileConnectionQueueId;
}

namespace {

const MxNativeEntry kNatives[] = {
    {kScheduleClass, "disableSwitchThread", nullptr, DisableSwitchThread},
    {kScheduleClass, "enableSwitchThread", nullptr, EnableSwitchThread},
    {kScheduleClass, "setPrioritySchedule", nullptr, SetPrioritySchedule},

    {"com/moltra/micro/thread/NativeThreadJoinnerEventThread", "initEventQueue", nullptr, JoinerInit},
    {"com/moltra/micro/event/ProcessEventThread", "initEventQueue", nullptr, ProcessInit},
    {"com/moltra/micro/event/MediaEventThread", "initEventQueue", nullptr, MediaInit},
    {"com/moltra/io/NativeExtEventThread", "initEventQueue", nullptr, NativeExtInit},
    {"jp/co/ornix/cldc/pim/PIMEventDispatcher", "initEventQueue", nullptr, PimInit},
    {"jp/co/ornix/cldc/io/file/FileConnectionEventDispatcher", "initEventQueue", nullptr, FileConnectionInit},
    {"jp/co/ornix/cldc/wireless/messaging/WmaEventThread", "initEventQueue", nullptr, WmaInit},

    {kAbstractEventThread, "waitNextEvent", nullptr, mxEvent_nativeWait},
    {kAbstractEventThread, "getNextEvent", nullptr, mxEvent_nativeGetEvent},
};

}  // namespace

void mxThreadNatives_registerNatives()
{
    mxNatives_register(kNatives);
}
