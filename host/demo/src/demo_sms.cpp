/*
 * Plays two MIDlets over the messaging natives: one sends a text message, the other waits for a
 * message and traces it. Both share one state block and one step function, and the start function
 * picks the side. The first step registers the root slots, opens the connection and either sends
 * or asks for a message; later steps wait for an event of that connection. The awaited event leads
 * to the trace and the common clean-up, which failures go through as well.
 */
#include "demo/demo_sms.h"

#include "demo/demo_common.h"
#include "demo/demo_suite_table.h"

#include "mx_native_method.h"
#include "sms_natives.h"
#include "utils/trace_log.h"
#include "vmkit/standin.h"
#include "zv_system.h"

#include <cinttypes>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

const char kDemoSmsRecipient[] = "+15550002";
const char kDemoSmsText[] = "hello from the first device";
const char kDemoSmsSentTrace[] = "demo.SmsSend: sent ";
const char kDemoSmsReceivedTrace[] = "demo.SmsPush: received from ";

namespace {

constexpr char kEventThread[] = "com/moltra/micro/event/AbstractEventThread";
// Event codes, compared with the second word of a messaging event. A send ends with kSent or
// kSendFailed; the receiving side waits for kArrived.
constexpr int32_t kSent = 1;
constexpr int32_t kArrived = 3;
constexpr int32_t kSendFailed = 4;

enum class Step { Start, WaitSent, WaitArrival, Done };

// Root slots of the Java objects the MIDlet keeps between steps.
enum Slot { kEvent, kAddress, kPayload, kMessage, kSlotCount };

// The root block points at the slots beside it, so both must stay in place from Start until Finish
// unregisters them.
struct SmsMidlet {
    bool send;
    Step step;
    int32_t waitId;
    int32_t handle;
    VmkitObject slots[kSlotCount];
    VmkitRootBlock roots;
};
// Java-side state: reset with the VM data before every run.
ZV_VMBSS(SmsMidlet, g_sms);

const char* Name()
{
    return g_sms.send ? demo::kSmsSendClass : demo::kSmsPushClass;
}

void Trace(const std::string& text)
{
    TraceLog_PrintfA(TRACE_INFO, "DemoSms", __LINE__, false, true, "%s", text.c_str());
}

using demo::Arg;

// A native of the messaging classes; instance natives get a null this, as
// the class keeps no state of its own. The int result, -1 when it threw.
int32_t Native(const char* klass, const char* method, std::initializer_list<Arg> args, bool instance = true)
{
    // The words are laid out as the native takes them: closing handle 5 passes {0, 5}, while the
    // static initEventQueue gets just {1}.
    std::vector<uintptr_t> slots;
    if (instance)
        slots.push_back(0);
    for (const Arg& arg : args)
        slots.push_back(arg.slot);
    const VmkitCallResult result = vmkit::CallNativeSlots(klass, method, slots);
    if (result.status != VMKIT_CALL_RETURNED) {
        TraceLog_PrintfA(TRACE_ERROR, "DemoSms", __LINE__, false, true, "%s.%s failed", klass, method);
        return -1;
    }
    return result.intValue;
}

// Ends the run after success and failure alike. Start registers the roots before anything in it
// can fail, so there is always a registration to undo here. The connection is closed only if it
// was opened, and the Done step is set before the VM is told, so that a further step would do
// nothing but report the end.
int Finish()
{
    if (demo::IsHandle(g_sms.handle))
        Native(kNativeSmsClass, "nativeSmsClose", {g_sms.handle});
    g_sms.handle = 0;
    vmkitUnregisterRoots(&g_sms.roots);
    g_sms.step = Step::Done;
    vmkitModelNotifyDestroyed();
}

int Fail(const char* what, int value)
{
    Trace(std::string(Name()) + ": failed: " + what + " (" + std::to_string(value) + ")");
    return Finish();
}

// The next messaging event of our connection, or Waiting after the thread
// blocked in the event wait (it runs again once an event arrived).
demo::EventWait NextEvent(int32_t* event)
{
    // Events of other connections are taken from the queue and dropped. The output is written only
    // when Event is returned; on Waiting and Failed it keeps the caller's value.
    for (;;) {
        const demo::EventWait next = demo::NextEvent(g_sms.waitId, g_sms.slots[kEvent]);
        if (next != demo::EventWait::Event)
            return next;
        const auto* words = static_cast<const int32_t*>(mxNativeMethod_getArrayData(g_sms.slots[kEvent]));
        if (words[0] == g_sms.handle) {
            *event = words[1];
            return next;
        }
    }
}

VmkitObject Bytes(const std::string& text)
{
    return mxNativeMethod_newByteArray(text.data(), static_cast<int>(text.size()));
}

int Start()
{
    // The roots come first: the objects created below are held by these slots between steps, and
    // the collector must know of them. The event array is created once and reused for each wait.
    g_sms.roots = VmkitRootBlock{nullptr, kSlotCount, kSlotCount, g_sms.slots};
    vmkitRegisterRoots(&g_sms.roots);
    vmkitLoadClass(kEventThread);
    SmsNatives_declareClasses();
    g_sms.waitId = Native(kWmaEventThreadClass, "initEventQueue", {1}, false);
    g_sms.slots[kEvent] = mxNativeMethod_newIntArray(nullptr, 8);
    Native(kNativeSmsClass, "initialize", {}, false);
    // The sender's URL names the recipient and the port, the receiver's the port alone.
    const std::string url = g_sms.send
                                ? "sms://" + std::string(kDemoSmsRecipient) + ":" + std::to_string(kDemoSmsPort)
                                : "sms://:" + std::to_string(kDemoSmsPort);
    g_sms.slots[kAddress] = Bytes(url);
    g_sms.handle = Native(kNativeSmsClass, "nativeSmsOpen", {g_sms.slots[kAddress]});
    if (g_sms.handle <= 0)
        return Fail(("cannot open " + url).c_str(), g_sms.handle);
    if (g_sms.send) {
        g_sms.slots[kPayload] = Bytes(kDemoSmsText);
        // Zero only means that the send was taken on; its outcome comes later as an event. The
        // address and payload must stay in their slots until then, because Sent hands the same two
        // objects to the release native.
        const int32_t sent = Native(kNativeSmsClass, "nativeSmsSend",
                                    {g_sms.handle, 2, g_sms.slots[kAddress], g_sms.slots[kPayload], 0});
        if (sent != 0)
            return Fail("send", sent);
        g_sms.step = Step::WaitSent;
        return VMKIT_STEP_AGAIN;
    }
    Trace(std::string(Name()) + ": listening on " + url);
    // A message that started this run waits in the daemon already: asking
    // posts its arrival event.
    Native(kNativeSmsClass, "nativeSmsIsPermittedToReceive", {g_sms.handle});
    g_sms.step = Step::WaitArrival;
    return VMKIT_STEP_AGAIN;
}

int Sent(int32_t event)
{
    // Released before the outcome is looked at, since both ways out of this function end the run.
    Native(kNativeSmsClass, "nativeSmsReleaseSend", {0, 0, g_sms.slots[kAddress], g_sms.slots[kPayload]});
    if (event != kSent)
        return Fail("send", event);
    Trace(std::string(kDemoSmsSentTrace) + "to sms://" + kDemoSmsRecipient + ":" + std::to_string(kDemoSmsPort) +
          ": " + kDemoSmsText);
    return Finish();
}

std::string StringField(VmkitObject object, const char* name)
{
    // The reference is read straight from the object: the field with id n lies at word n + 1, so
    // id 2 is word 3. A null field gives an empty text.
    const int id = mxNativeMethod_getFieldIdByClassName(name, "Ljava/lang/String;", kZvtWmaMessageClass);
    VmkitObject value = static_cast<VmkitObject>(reinterpret_cast<void**>(object)[id + 1]);
    if (!value)
        return "";
    char buffer[512];
    vmkitStringToUtf8(value, buffer, sizeof buffer);
    return buffer;
}

int Received()
{
    // Held in a root slot, so the message and the strings it refers to stay reachable while the
    // native fills it and the fields are read.
    g_sms.slots[kMessage] = vmkitNewObject(vmkitLoadClass(kZvtWmaMessageClass));
    VmkitObject message = g_sms.slots[kMessage];
    const int32_t result = Native(kNativeSmsClass, "nativeSmsReceiveMessage", {g_sms.handle, message});
    if (result != 0)
        return Fail("receive", result);
    auto intField = [&](const char* name) {
        return mxNativeMethod_getIntField(mxNativeMethod_getFieldIdByClassName(name, "I", kZvtWmaMessageClass),
                                          message);
    };
    // The low half must be widened without its sign. With high 1 and low 0x80000000 the result is
    // 6442450944; as a signed int the low half would set all the upper bits and wipe out the high
    // one.
    const int64_t timeStamp = (static_cast<int64_t>(intField("timeStampHigh")) << 32) |
                              static_cast<uint32_t>(intField("timeStampLow"));
    std::string text;
    if (intField("type") == 2) {
        const int id = mxNativeMethod_getFieldIdByClassName("payloadData", "[B", kZvtWmaMessageClass);
        VmkitObject data = static_cast<VmkitObject>(reinterpret_cast<void**>(message)[id + 1]);
        // A byte array has no terminator, so the text takes its length from the array.
        if (data)
            text.assign(static_cast<const char*>(mxNativeMethod_getArrayData(data)),
                        static_cast<size_t>(mxNativeMethod_getArrayLength(data)));
    } else {
        text = StringField(message, "payloadText");
    }
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%" PRId64, timeStamp);
    Trace(std::string(kDemoSmsReceivedTrace) + StringField(message, "address") + " at " + stamp + ": " + text);
    return Finish();
}

}  // namespace

namespace {

void Begin(bool send)
{
    // Sets just the side and the step; the other fields count on the zeros left by the reset.
    g_sms.send = send;
    g_sms.step = Step::Start;
}

}  // namespace

void DemoSmsSend_Begin()
{
    Begin(true);
}

void DemoSmsPush_Begin()
{
    Begin(false);
}

int DemoSms_Step()
{
    if (g_sms.step == Step::Start)
        return Start();
    if (g_sms.step == Step::Done)
        return VMKIT_STEP_DONE;
    // Only the two waiting steps get this far. An event other than the awaited one leaves the step
    // as it is, and the next call waits again.
    int32_t event = 0;
    const demo::EventWait next = NextEvent(&event);
    if (next == demo::EventWait::Waiting)
        return VMKIT_STEP_AGAIN;
    if (next == demo::EventWait::Failed)
        return Fail("event wait", -1);
    if (g_sms.step == Step::WaitSent)
        return event == kSent || event == kSendFailed ? Sent(event) : VMKIT_STEP_AGAIN;
    return event == kArrived ? Received() : VMKIT_STEP_AGAIN;
}
