#include "zv_vm_control_machine.h"

#include "kjava_mbox.h"
#include "kjava_vm_thread.h"
#include "km_service.h"
#include "zv_vm_control.h"

#include <cstring>

namespace {

constexpr int kVmId = 1;
constexpr int kTimerCount = 3;  // ids 0 (never armed), 1 suspend, 2 stop

// The control record. Only the VM control thread touches it.
struct ControlRecord {
    VmControlCommand outgoing;
    uint32_t state;
    // Per timer id: the expiry id of the live arming, 0 when disarmed.
    uint32_t armed[kTimerCount];
};
ControlRecord g_control;

// Started time-outs are never cancelled, so one that was disarmed may still
// expire during a later arming of the same id, in this run or the next (a
// stop within three seconds of the previous run's stop). Each arming
// therefore gets an expiry id of its own: the timer id in the low two bits
// and a process-wide arming count above them, within the 16 bits the timer
// message carries.
constexpr int kArmingLimit = 0x7FFF >> 2;
int g_armings = 0;

void Notify(int code)
{
    if (ZvVmControlListener listener = ZvVmControlGetListener())
        listener(code);
}

// Every outgoing command is built in the one block and copied by the post.
void PostToExec(uint32_t command, const uint8_t* payload)
{
    std::memset(&g_control.outgoing, 0, sizeof g_control.outgoing);
    g_control.outgoing.source = VM_SOURCE_CONTROL;
    g_control.outgoing.command = command;
    if (payload)
        std::memcpy(g_control.outgoing.payload, payload, VM_COMMAND_PAYLOAD_SIZE);
    kjava_postVmCommand(KJAVA_POST_EXEC, &g_control.outgoing);
}

void Acknowledge()
{
    PostToExec(VM_CMD_EVENT_ACK, nullptr);
}

void Arm(int timerId, int ms)
{
    g_armings = g_armings % kArmingLimit + 1;
    const int expiryId = timerId | g_armings << 2;
    g_control.armed[timerId] = static_cast<uint32_t>(expiryId);
    kjava_startTimer(ms, expiryId);
}

void EnterStopping()
{
    g_control.state = ZV_VMCTL_STOPPING;
    Arm(OV_TIMER_STOP, ZV_STOP_TIMEOUT_MS);
    KmVmDestroyMIDP(kVmId);
}

uint32_t ReadWord(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

void ZvVmControlReset()
{
    std::memset(&g_control, 0, sizeof g_control);
    g_control.state = ZV_VMCTL_IDLE;
    ZvVmControlSetListener(nullptr);
}

uint32_t ZvVmControlGetState()
{
    return g_control.state;
}

int ZvVmControlHandleCommand(const VmControlCommand* command)
{
    if (!command)
        return ZV_VMCTL_REFUSED;
    const uint32_t state = g_control.state;
    switch (command->command) {
    case VM_CMD_START:
        if (state != ZV_VMCTL_IDLE)
            return ZV_VMCTL_REFUSED;
        PostToExec(VM_CMD_START, command->payload);
        return ZV_VMCTL_DONE;
    case VM_CMD_SUSPEND: {
        if (state != ZV_VMCTL_RUNNING)
            return ZV_VMCTL_REFUSED;
        g_control.state = ZV_VMCTL_SUSPENDING;
        uint32_t timeout = ReadWord(command->payload + VM_SUSPEND_TIMEOUT_AT);
        // A time-out beyond the timer's signed range is the longest it takes.
        int ms = timeout == 0 ? ZV_SUSPEND_DEFAULT_TIMEOUT_MS
                              : (timeout > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(timeout));
        Arm(OV_TIMER_SUSPEND, ms);
        KmVmPauseMIDP(kVmId);
        return ZV_VMCTL_DONE;
    }
    case VM_CMD_RESUME:
        if (state != ZV_VMCTL_PAUSED)
            return ZV_VMCTL_REFUSED;
        g_control.state = ZV_VMCTL_RESUMING;
        PostToExec(VM_CMD_RESUME, nullptr);
        return ZV_VMCTL_DONE;
    case VM_CMD_STOP:
        if (state == ZV_VMCTL_RUNNING || state == ZV_VMCTL_STARTED) {
            EnterStopping();
            return ZV_VMCTL_DONE;
        }
        if (state == ZV_VMCTL_PAUSED) {
            // The execution thread waits inside the pause; it answers with
            // command 7 and the stop goes on from there.
            PostToExec(VM_CMD_STOP, nullptr);
            return ZV_VMCTL_DONE;
        }
        return ZV_VMCTL_REFUSED;
    case VM_CMD_VM_EVENT: return ZvVmControlOnVmEvent(command);
    case VM_CMD_PAUSE_LEFT:
        if (state == ZV_VMCTL_RESUMING) {
            KmVmResumeMIDP(kVmId);
            return ZV_VMCTL_DONE;
        }
        if (state == ZV_VMCTL_PAUSED) {
            EnterStopping();
            return ZV_VMCTL_DONE;
        }
        return ZV_VMCTL_REFUSED;
    case VM_CMD_TERMINATED:
        g_control.state = ZV_VMCTL_IDLE;
        Notify(ZV_NOTICE_ENDED);
        return ZV_VMCTL_RUN_TERMINATED;
    default: return ZV_VMCTL_REFUSED;
    }
}

int ZvVmControlOnVmEvent(const VmControlCommand* command)
{
    if (!command)
        return 0;
    switch (command->payload[VM_EVENT_CODE_AT]) {
    case ZV_VMEV_VM_STARTED: g_control.state = ZV_VMCTL_STARTED; return 1;
    case ZV_VMEV_VM_SUSPENDED:
        g_control.state = ZV_VMCTL_PAUSED;
        Notify(ZV_NOTICE_PAUSED);
        Acknowledge();
        return 1;
    case ZV_VMEV_VM_RESUMED:
        g_control.state = ZV_VMCTL_RUNNING;
        Notify(ZV_NOTICE_RESUMED);
        Acknowledge();
        return 1;
    case ZV_VMEV_VM_STOPPED: g_control.state = ZV_VMCTL_VM_STOPPED; return 1;
    case ZV_VMEV_PAINT_READY:
        // The window learns of the first frame only after the VM may go on.
        Acknowledge();
        Notify(ZV_NOTICE_FIRST_FRAME);
        return 1;
    case ZV_VMEV_APP_STARTED:
        g_control.state = ZV_VMCTL_RUNNING;
        Notify(ZV_NOTICE_RESUMED);
        return 1;
    case ZV_VMEV_APP_PAUSED:
        g_control.armed[OV_TIMER_SUSPEND] = 0;
        Acknowledge();
        return 1;
    case ZV_VMEV_APP_RESUMED: return 1;
    case ZV_VMEV_APP_DESTROYED: g_control.armed[OV_TIMER_STOP] = 0; return 1;
    default: return 0;
    }
}

int ZvVmControlKeyEvent(int action, int keyCode, int character)
{
    if (g_control.state != ZV_VMCTL_RUNNING || keyCode < 0)
        return 0;
    enum : int { kPressed = 0, kReleased = 1, kRepeated = 2, kTyped = 3 };
    switch (action) {
    case 0:
        KmPostKeyEvent(kPressed, keyCode, character);
        return KmPostKeyEvent(kTyped, keyCode, character) == 1 ? 1 : 0;
    case 1: return KmPostKeyEvent(kReleased, keyCode, character) == 1 ? 1 : 0;
    case 2: return KmPostKeyEvent(kRepeated, keyCode, character) == 1 ? 1 : 0;
    default: return 0;
    }
}

int ZvVmControlOnTimer(int expiryId)
{
    if (expiryId <= 0)
        return 0;
    const int timerId = expiryId & 3;
    if (timerId != OV_TIMER_SUSPEND && timerId != OV_TIMER_STOP)
        return 0;
    if (g_control.armed[timerId] != static_cast<uint32_t>(expiryId))
        return 0;
    g_control.state = ZV_VMCTL_KILLED;
    KmVmTerminate(kVmId);
    return 1;
}
