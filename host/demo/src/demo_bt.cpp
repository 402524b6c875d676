/*
 * Plays the Bluetooth echo server and its client as one state machine, which DemoBt_Step moves on
 * by at most one event per call. Begin picks the role and Start registers the Java roots and
 * creates the event queue; from then on Ask sends a request under a fresh id and notes the step
 * that awaits its answer. An event whose first word is that id goes to ServerEvent or ClientEvent.
 * The server becomes discoverable, listens, registers its record, accepts one client and loops
 * through read, write and flush until that client closes. The client runs an inquiry, searches the
 * devices in turn, connects, writes, flushes and reads the answer. Both roles keep their state in
 * g_bt and end in Finish.
 */
#include "demo/demo_bt.h"

#include "demo/demo_common.h"
#include "demo/demo_suite_table.h"

#include "bluetooth_natives.h"
#include "mx_native_method.h"
#include "utils/trace_log.h"
#include "vmkit/standin.h"
#include "zv_jabwt.h"
#include "zv_system.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// The server puts this name into its service record, and the client reads it back from there for
// its trace only: it picks a service by UUID and channel, not by name.
const char kDemoBtServiceName[] = "Moltra echo";
// Goes out with a newline added, which is how both sides find the end of the line.
const char kDemoBtLine[] = "hello over Bluetooth";
// The server's trace line is not built from this constant but from the class name and the word
// "serving", so a change to one needs the same change to the other.
const char kDemoBtServingTrace[] = "demo.BtServer: serving";
const char kDemoBtAnswerTrace[] = "demo.BtClient: answer: ";

namespace {

constexpr char kEventThread[] = "com/moltra/micro/event/AbstractEventThread";
// The largest Bluetooth event, in words.
constexpr int kEventWords = 24;
// Size of the read buffers and of the collected line. At most 127 bytes of a line are kept; a
// longer one counts as complete at that length.
constexpr int kLineBytes = 128;
// Devices found beyond this number are traced but not searched.
constexpr int kMaxDevices = 8;
// The server's record carries this as two bytes, 0x11 and 0x01; the client searches for the same
// UUID in its 128-bit form, so the two must change together.
constexpr uint16_t kSerialPortUuid = 0x1101;
// The attributes the client asks a search for. They have to be ones the server's record carries,
// or ReadRecord finds no channel.
constexpr uint16_t kProtocolDescriptorList = 0x0004;
constexpr uint16_t kServiceName = 0x0100;

// Each Wait step names the one answer that is pending; the event handlers switch on it to decide
// what that answer means and what to request next.
enum class Step {
    Start,
    // both
    WaitInitialized,
    // server
    WaitDiscoverable,
    WaitRegistered,
    WaitAccepted,
    WaitRead,
    WaitWritten,
    WaitFlushed,
    // client
    WaitInquiry,
    WaitSearch,
    WaitConnected,
    WaitSent,
    WaitSentFlushed,
    WaitAnswer,
    // both
    WaitClosed,
    Done
};

// Root slots of the Java objects the MIDlet keeps between steps.
enum Slot { kEvent, kQueue, kSocketObject, kRecordObject, kBuffer, kAddress, kSlotCount };

// The slots array holds the Java objects that must outlive a step, and roots makes them known to
// the VM's collector while the MIDlet runs.
struct BtMidlet {
    bool server;
    Step step;
    int32_t waitId;
    // Also the counter the ids come from: it is raised before each request, so a late answer to an
    // earlier one no longer matches.
    int32_t request;  // the id of the request whose answer is awaited
    int32_t listening;
    // The server's accepted connection or the client's own one; 0 once CloseAll has taken it.
    int32_t socket;
    // On the server the channel listen returned; on the client the channel found by the current
    // search, 0 while there is none.
    int32_t channel;
    int32_t closing;  // sockets whose close is still to be reported
    int32_t deviceCount;
    // An index into devices, not a handle.
    int32_t device;  // the device searched or connected
    uint8_t devices[kMaxDevices][6];
    // Bytes collected in line so far. The line has no terminating null, so it is read by this
    // count.
    int32_t received;
    char line[kLineBytes];
    VmkitObject slots[kSlotCount];
    VmkitRootBlock roots;
};
// Java-side state: reset with the VM data before every run.
ZV_VMBSS(BtMidlet, g_bt);

const char* Name()
{
    return g_bt.server ? demo::kBtServerClass : demo::kBtClientClass;
}

void Trace(const std::string& text)
{
    TraceLog_PrintfA(TRACE_INFO, "DemoBt", __LINE__, false, true, "%s: %s", Name(), text.c_str());
}

constexpr char kTag[] = "DemoBt";

using demo::Arg;

// Calls a native with its Java parameters in order, as the Java half would;
// a call that did not return (traced) reads as -1 and null.
VmkitCallResult Call(const char* klass, const char* method, std::initializer_list<Arg> args,
                     VmkitObject self = nullptr)
{
    // Folding a failed call into -1 and null lets callers test the value alone: -1 fails the "!=
    // 0", "< 1" and "<= 0" tests alike, and a null address is traced as "?".
    VmkitCallResult result = demo::Call(kTag, klass, method, args, self);
    if (result.status != VMKIT_CALL_RETURNED) {
        result.intValue = -1;
        result.objectValue = nullptr;
    }
    return result;
}

int32_t Int(const char* klass, const char* method, std::initializer_list<Arg> args, VmkitObject self = nullptr)
{
    return Call(klass, method, args, self).intValue;
}

std::string AddressText(const uint8_t* address)
{
    // Twelve hex digits and the null take 13 of the 16 bytes. The bytes are printed in array
    // order, without separators.
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", address[0], address[1], address[2], address[3],
                  address[4], address[5]);
    return text;
}

// The MIDlet has done its work: it destroys itself, which ends the run.
int Finish()
{
    // Matches the registration at the top of Start, which comes before the first call that can
    // fail, so every way here has roots to unregister.
    vmkitUnregisterRoots(&g_bt.roots);
    g_bt.step = Step::Done;
    vmkitModelNotifyDestroyed();
    return VMKIT_STEP_DONE;
}

int Fail(const std::string& what, int32_t value)
{
    // The value is the event's result or code, or -1 where a native call itself failed.
    Trace("failed: " + what + " (" + std::to_string(value) + ")");
    // Open sockets go with the run (the porting layer closes them at its end).
    return Finish();
}

// Waits for the answer of the request sent last.
int Await(Step step, int32_t request)
{
    g_bt.step = step;
    g_bt.request = request;
    return VMKIT_STEP_AGAIN;
}

// Sends a request whose first parameter is its id and waits for its answer;
// a request refused at once ends the MIDlet.
int Ask(const char* klass, const char* method, std::initializer_list<Arg> rest, Step step, const char* what)
{
    // The id is used up even when the request is refused, so no two requests of a run share one.
    const int32_t request = ++g_bt.request;
    // The id goes in front of the caller's parameters, so the slots are gathered at run time and
    // passed as an array instead of through Call.
    std::vector<uintptr_t> slots{Arg(request).slot};
    for (const Arg& a : rest)
        slots.push_back(a.slot);
    // A return of 0 means only that the request was taken; its outcome comes later as an event
    // with this id.
    const VmkitCallResult result = vmkit::CallNativeSlots(klass, method, slots);
    if (result.status != VMKIT_CALL_RETURNED || result.intValue != 0)
        return Fail(what, -1);
    return Await(step, request);
}

// An RFCOMM transfer (read or write) of the buffer's range; the buffer stays
// pinned until its answer is in.
int Transfer(const char* method, int32_t socket, int32_t offset, int32_t length, Step step)
{
    // The method name also picks the text a refused request is traced with.
    return Ask(kJabwtRfcommClass, method, {socket, g_bt.slots[kBuffer], offset, length}, step,
               std::strcmp(method, "read") == 0 ? "RFCOMM read" : "RFCOMM write");
}

void Unpin(const char* klass)
{
    // Acts on whatever array the slot holds now, so it has to run before the slot is given a new
    // buffer; otherwise the old array would stay pinned. The class must be the one whose request
    // pinned it.
    Int(klass, "unpin", {g_bt.slots[kBuffer]});
}

// Closes the sockets still open; the MIDlet ends once every close was
// reported.
int CloseAll()
{
    g_bt.closing = 0;
    for (int32_t socket : {g_bt.socket, g_bt.listening}) {
        // Only a close that was accepted is counted, since a refused one brings no event and
        // waiting for it would keep the MIDlet from ending. The server can have two closes
        // pending, the client one.
        if (demo::IsHandle(socket) && Int(kJabwtRfcommClass, "close", {++g_bt.request, socket}) == 0)
            ++g_bt.closing;
    }
    g_bt.socket = g_bt.listening = 0;
    if (g_bt.closing == 0)
        return Finish();
    g_bt.step = Step::WaitClosed;
    return VMKIT_STEP_AGAIN;
}

// ---- Server ----

// A serial-port record: its handle, the serial-port class, L2CAP and the
// RFCOMM channel as its protocols, and the service name.
std::vector<uint8_t> SerialPortRecord(uint32_t handle, int32_t channel)
{
    const std::string name = kDemoBtServiceName;
    // The attributes stand in ascending order of their ids, as SDP requires. The lengths are
    // nested and written by hand: the protocol list's 0x0C is 5 bytes for L2CAP plus 7 for RFCOMM
    // with its channel, so a change inside needs the outer length adjusted.
    std::vector<uint8_t> body = {
        0x09, 0x00, 0x00, 0x0A, static_cast<uint8_t>(handle >> 24), static_cast<uint8_t>(handle >> 16),
        static_cast<uint8_t>(handle >> 8), static_cast<uint8_t>(handle),
        // service classes
        0x09, 0x00, 0x01, 0x35, 0x03, 0x19, kSerialPortUuid >> 8, kSerialPortUuid & 0xFF,
        // protocols: L2CAP, then RFCOMM with the channel
        0x09, 0x00, 0x04, 0x35, 0x0C, 0x35, 0x03, 0x19, 0x01, 0x00, 0x35, 0x05, 0x19, 0x00, 0x03, 0x08,
        static_cast<uint8_t>(channel),
        // the service name
        0x09, kServiceName >> 8, kServiceName & 0xFF, 0x25, static_cast<uint8_t>(name.size())};
    body.insert(body.end(), name.begin(), name.end());
    // The fixed parts take 8 + 8 + 17 + 5 = 38 bytes and the name 11, so the body is 49 bytes and
    // the record starts 0x35 0x31. The size has a single byte, which limits the name to 217 bytes.
    std::vector<uint8_t> record = {0x35, static_cast<uint8_t>(body.size())};
    record.insert(record.end(), body.begin(), body.end());
    return record;
}

int ServeChannel()
{
    // The order matters: open stores the socket handle in the object's field, listen needs that
    // handle and returns the channel, and the record can be built only once both the channel and
    // the record handle are known.
    g_bt.slots[kSocketObject] = vmkitNewObject(vmkitLoadClass(kJabwtRfcommClass));
    if (Int(kJabwtRfcommClass, "open", {}, g_bt.slots[kSocketObject]) != 0)
        return Fail("RFCOMM open", -1);
    g_bt.listening = mxNativeMethod_getIntField(
        mxNativeMethod_getFieldIdByClassName("socket", "I", kJabwtRfcommClass), g_bt.slots[kSocketObject]);
    g_bt.channel = Int(kJabwtRfcommClass, "listen", {0, g_bt.listening, 0});
    if (g_bt.channel < 1)
        return Fail("RFCOMM listen", g_bt.channel);
    g_bt.slots[kRecordObject] = vmkitNewObject(vmkitLoadClass(kJabwtServiceDatabaseClass));
    if (Int(kJabwtServiceDatabaseClass, "createRecord", {}, g_bt.slots[kRecordObject]) != 0)
        return Fail("service record", -1);
    const auto handle = static_cast<uint32_t>(mxNativeMethod_getIntField(
        mxNativeMethod_getFieldIdByClassName("svcRecHandle", "I", kJabwtServiceDatabaseClass),
        g_bt.slots[kRecordObject]));
    const std::vector<uint8_t> record = SerialPortRecord(handle, g_bt.channel);
    g_bt.slots[kBuffer] = mxNativeMethod_newByteArray(record.data(), static_cast<int32_t>(record.size()));
    return Ask(kJabwtServiceDatabaseClass, "registerRecord", {g_bt.slots[kBuffer]}, Step::WaitRegistered,
               "record registration");
}

int ReadMore()
{
    // A fresh array for each read; the previous one has been unpinned by the time this runs.
    g_bt.slots[kBuffer] = mxNativeMethod_newByteArray(nullptr, kLineBytes);
    return Transfer("read", g_bt.socket, 0, kLineBytes, Step::WaitRead);
}

int ServerEvent(const int32_t* words)
{
    const int32_t result = words[2];
    switch (g_bt.step) {
    case Step::WaitInitialized: {
        if (result != 0)
            return Fail("Bluetooth start", result);
        return Ask(kJabwtLocalDeviceClass, "setDiscoverable", {ZV_JABWT_GIAC}, Step::WaitDiscoverable,
                   "discoverable");
    }
    case Step::WaitDiscoverable:
        if (result != 0)
            return Fail("discoverable", result);
        return ServeChannel();
    case Step::WaitRegistered: {
        // Registration pinned the record's bytes; the buffer is released before the result is
        // looked at, so a failure releases it too.
        Unpin(kJabwtServiceDatabaseClass);
        if (result != 0)
            return Fail("record registration", result);
        VmkitObject address = Call(kJabwtLocalDeviceClass, "getAddress", {}).objectValue;
        const std::string local = address ? AddressText(
                                                static_cast<const uint8_t*>(mxNativeMethod_getArrayData(address)))
                                          : "?";
        Trace(std::string("serving \"") + kDemoBtServiceName + "\" on " + local + " channel " +
              std::to_string(g_bt.channel));
        return Ask(kJabwtRfcommClass, "accept", {g_bt.listening}, Step::WaitAccepted, "RFCOMM accept");
    }
    case Step::WaitAccepted: {
        if (result != 0)
            return Fail("RFCOMM accept", result);
        // The accepted connection is a new socket. The listening one stays open beside it until
        // CloseAll.
        g_bt.socket = words[3];
        g_bt.slots[kAddress] = Call(kJabwtRfcommClass, "getPeerAddress", {g_bt.socket}).objectValue;
        Trace("client " +
              (g_bt.slots[kAddress]
                   ? AddressText(static_cast<const uint8_t*>(mxNativeMethod_getArrayData(g_bt.slots[kAddress])))
                   : std::string("?")) +
              " connected");
        return ReadMore();
    }
    case Step::WaitRead: {
        Unpin(kJabwtRfcommClass);
        // An error result ends the session the same way as an orderly close, without a failure
        // trace.
        if (result <= 0) {
            // The client has closed its end.
            Trace("client closed");
            return CloseAll();
        }
        const auto* bytes = static_cast<const char*>(mxNativeMethod_getArrayData(g_bt.slots[kBuffer]));
        // Only the copy for the trace is cut. With 120 bytes collected and 20 more read, 7 are
        // kept and the count stops at 127, yet all 20 are echoed by the write below.
        const int32_t kept = std::min(result, kLineBytes - 1 - g_bt.received);
        std::memcpy(g_bt.line + g_bt.received, bytes, static_cast<size_t>(std::max(kept, 0)));
        g_bt.received += std::max(kept, 0);
        // The bytes go back straight from the array they were read into, as they arrive, without
        // waiting for a whole line.
        return Transfer("write", g_bt.socket, 0, result, Step::WaitWritten);
    }
    case Step::WaitWritten: {
        Unpin(kJabwtRfcommClass);
        if (result <= 0)
            return Fail("RFCOMM write", result);
        return Ask(kJabwtRfcommClass, "flush", {g_bt.socket}, Step::WaitFlushed, "RFCOMM flush");
    }
    case Step::WaitFlushed: {
        if (result != 0)
            return Fail("RFCOMM flush", result);
        // A line may come in several reads, so it is traced once its newline is in or the buffer
        // is full; until then the count stands and the next read appends. The newline itself is
        // left out of the trace.
        char* end = static_cast<char*>(std::memchr(g_bt.line, '\n', static_cast<size_t>(g_bt.received)));
        if (end || g_bt.received >= kLineBytes - 1) {
            Trace("echoed: " + std::string(g_bt.line, end ? static_cast<size_t>(end - g_bt.line)
                                                          : static_cast<size_t>(g_bt.received)));
            g_bt.received = 0;
        }
        return ReadMore();
    }
    default: return Fail("unexpected event", words[1]);
    }
}

// ---- Client ----

// Looks for the serial-port service on the next device found; fails when
// none is left.
int SearchNext()
{
    // A device whose search is refused at once is skipped here; one whose search ends without a
    // channel is skipped in WaitSearch. Either way the index moves on, so the loop ends after the
    // last device.
    while (g_bt.device < g_bt.deviceCount) {
        const uint8_t* address = g_bt.devices[g_bt.device];
        g_bt.slots[kAddress] = mxNativeMethod_newByteArray(address, 6);
        const int16_t ids[] = {static_cast<int16_t>(kProtocolDescriptorList), static_cast<int16_t>(kServiceName)};
        g_bt.slots[kBuffer] = vmkitNewArray(VMKIT_ARRAY_SHORT, 2);
        // Copied as native 16-bit values, which is how the elements of a Java short array are
        // read.
        std::memcpy(mxNativeMethod_getArrayData(g_bt.slots[kBuffer]), ids, sizeof ids);
        // The 128-bit serial-port UUID over the Bluetooth base UUID.
        const char* uuid = "\x00\x00\x11\x01\x00\x00\x10\x00\x80\x00\x00\x80\x5F\x9B\x34\xFB";
        // The length is passed explicitly because the UUID contains zero bytes, its first one
        // included.
        VmkitObject uuids = mxNativeMethod_newByteArray(uuid, 16);
        const int32_t request = ++g_bt.request;
        // Cleared for each device, so that a channel above 0 at the end of the search can only
        // come from this device's records.
        g_bt.channel = 0;
        if (Int(kJabwtDiscoveryAgentClass, "searchServices",
                {request, g_bt.slots[kAddress], g_bt.slots[kBuffer], uuids}) == 0)
            return Await(Step::WaitSearch, request);
        ++g_bt.device;
    }
    return Fail("no device serves the echo channel", g_bt.deviceCount);
}

// The RFCOMM channel and the service name of the attributes of a found
// record: {UUID16 0x0003, uint8 channel} in the protocols, the name as text.
void ReadRecord(const uint8_t* bytes, int32_t size, std::string* name)
{
    // Looks for the byte pattern anywhere in the record instead of parsing its nesting: 19 00 03
    // 08 05 gives channel 5. The bound keeps the fifth byte inside the record, and the last match
    // wins.
    for (int32_t i = 0; i + 5 <= size; ++i) {
        if (bytes[i] == 0x19 && bytes[i + 1] == 0x00 && bytes[i + 2] == 0x03 && bytes[i + 3] == 0x08)
            g_bt.channel = bytes[i + 4];
    }
    for (int32_t i = 0; i + 5 <= size; ++i) {
        // The fifth byte is the name's length, and the match counts only if that many bytes are
        // left in the record: a name of 11 bytes needs i + 16 <= size.
        if (bytes[i] == 0x09 && bytes[i + 1] == (kServiceName >> 8) && bytes[i + 2] == (kServiceName & 0xFF) &&
            bytes[i + 3] == 0x25 && i + 5 + bytes[i + 4] <= size) {
            name->assign(reinterpret_cast<const char*>(bytes + i + 5), bytes[i + 4]);
        }
    }
}

int ClientEvent(const int32_t* words)
{
    const int32_t code = words[1];
    const int32_t result = words[2];
    switch (g_bt.step) {
    case Step::WaitInitialized: {
        if (result != 0)
            return Fail("Bluetooth start", result);
        g_bt.deviceCount = 0;
        return Ask(kJabwtDiscoveryAgentClass, "startInquiry", {ZV_JABWT_GIAC}, Step::WaitInquiry, "inquiry");
    }
    case Step::WaitInquiry:
        // One inquiry sends many events under the same id, so step and request stay as they are
        // for each device; the first event with another code ends the inquiry.
        if (code == static_cast<int32_t>(ZV_JABWT_EV_INQ_DEVICE_DISCOVERED)) {
            uint8_t address[8];
            // The address lies in the event's words 4 and 5. Eight bytes are copied, of which the
            // first six are the address.
            std::memcpy(address, &words[4], 8);
            Trace("found " + AddressText(address));
            if (g_bt.deviceCount < kMaxDevices)
                std::memcpy(g_bt.devices[g_bt.deviceCount++], address, 6);
            return VMKIT_STEP_AGAIN;
        }
        Trace("inquiry completed: " + std::to_string(g_bt.deviceCount) + " device(s)");
        g_bt.device = 0;
        return SearchNext();
    case Step::WaitSearch:
        // As with the inquiry, there is one event per record found and then one that ends the
        // search. If several records name a channel, the last one read is used.
        if (code == static_cast<int32_t>(ZV_JABWT_EV_SDP_DISCOVERED)) {
            VmkitObject record = Call(kJabwtDiscoveryAgentClass, "getRecord", {words[3], words[4]}).objectValue;
            if (record) {
                std::string name;
                ReadRecord(static_cast<const uint8_t*>(mxNativeMethod_getArrayData(record)),
                           mxNativeMethod_getArrayLength(record), &name);
                if (g_bt.channel > 0)
                    Trace("service \"" + name + "\" on " + AddressText(g_bt.devices[g_bt.device]) + " channel " +
                          std::to_string(g_bt.channel));
            }
            return VMKIT_STEP_AGAIN;
        }
        if (g_bt.channel <= 0) {
            ++g_bt.device;
            return SearchNext();
        }
        {
            // The address slot still holds the device just searched, since only SearchNext changes
            // it, so the channel and the address given to connect belong together.
            g_bt.slots[kSocketObject] = vmkitNewObject(vmkitLoadClass(kJabwtRfcommClass));
            if (Int(kJabwtRfcommClass, "open", {}, g_bt.slots[kSocketObject]) != 0)
                return Fail("RFCOMM open", -1);
            g_bt.socket = mxNativeMethod_getIntField(
                mxNativeMethod_getFieldIdByClassName("socket", "I", kJabwtRfcommClass), g_bt.slots[kSocketObject]);
            return Ask(kJabwtRfcommClass, "connect", {g_bt.socket, g_bt.slots[kAddress], g_bt.channel, 0},
                       Step::WaitConnected, "RFCOMM connect");
        }
    case Step::WaitConnected: {
        if (result != 0)
            return Fail("RFCOMM connect", result);
        Trace("connected");
        const std::string line = std::string(kDemoBtLine) + "\n";
        g_bt.slots[kBuffer] = mxNativeMethod_newByteArray(line.data(), static_cast<int32_t>(line.size()));
        return Transfer("write", g_bt.socket, 0, static_cast<int32_t>(line.size()), Step::WaitSent);
    }
    case Step::WaitSent: {
        Unpin(kJabwtRfcommClass);
        if (result <= 0)
            return Fail("RFCOMM write", result);
        return Ask(kJabwtRfcommClass, "flush", {g_bt.socket}, Step::WaitSentFlushed, "RFCOMM flush");
    }
    case Step::WaitSentFlushed:
        if (result != 0)
            return Fail("RFCOMM flush", result);
        // Traced only after the flush was answered, not when the write was.
        Trace(std::string("sent: ") + kDemoBtLine);
        g_bt.received = 0;
        g_bt.slots[kBuffer] = mxNativeMethod_newByteArray(nullptr, kLineBytes);
        return Transfer("read", g_bt.socket, 0, kLineBytes - 1, Step::WaitAnswer);
    case Step::WaitAnswer: {
        Unpin(kJabwtRfcommClass);
        if (result <= 0)
            return Fail("RFCOMM read", result);
        const auto* bytes = static_cast<const char*>(mxNativeMethod_getArrayData(g_bt.slots[kBuffer]));
        // Each read asks for no more than still fits, so the answer cannot overrun the line.
        const int32_t kept = std::min(result, kLineBytes - 1 - g_bt.received);
        std::memcpy(g_bt.line + g_bt.received, bytes, static_cast<size_t>(kept));
        g_bt.received += kept;
        const char* end = static_cast<const char*>(
            std::memchr(g_bt.line, '\n', static_cast<size_t>(g_bt.received)));
        // The 21 bytes sent may come back in pieces: after a first piece of 8, the next read asks
        // for 127 - 8 = 119. Reading stops at the newline or at 127 bytes.
        if (!end && g_bt.received < kLineBytes - 1) {
            g_bt.slots[kBuffer] = mxNativeMethod_newByteArray(nullptr, kLineBytes);
            return Transfer("read", g_bt.socket, 0, kLineBytes - 1 - g_bt.received, Step::WaitAnswer);
        }
        const size_t length = end ? static_cast<size_t>(end - g_bt.line) : static_cast<size_t>(g_bt.received);
        // Bypasses Trace because the prefix already holds the class name, which Trace would write
        // a second time.
        TraceLog_PrintfA(TRACE_INFO, "DemoBt", __LINE__, false, true, "%s%s", kDemoBtAnswerTrace,
                         std::string(g_bt.line, length).c_str());
        return CloseAll();
    }
    default: return Fail("unexpected event", code);
    }
}

// ---- Both ----

int Start()
{
    // Done before any object is made, so that what goes into the slots is rooted from the start.
    g_bt.roots = VmkitRootBlock{nullptr, kSlotCount, kSlotCount, g_bt.slots};
    vmkitRegisterRoots(&g_bt.roots);
    // The natives store their handles in these fields and ServeChannel and WaitSearch look them up
    // by name, so the classes are declared with them before they are loaded.
    const VmkitFieldSpec handle[] = {{"svcRecHandle", "I", 0}};
    const VmkitFieldSpec socket[] = {{"socket", "I", 0}};
    vmkitDeclareClass(kJabwtServiceDatabaseClass, nullptr, handle, 1);
    vmkitDeclareClass(kJabwtRfcommClass, nullptr, socket, 1);
    for (const char* name : {kJabwtEventQueueClass, kJabwtLocalDeviceClass, kJabwtDiscoveryAgentClass})
        vmkitDeclareClass(name, nullptr, nullptr, 0);
    vmkitLoadClass(kEventThread);
    g_bt.slots[kQueue] = vmkitNewObject(vmkitLoadClass(kJabwtEventQueueClass));
    g_bt.waitId = Int(kJabwtEventQueueClass, "createQueue", {32}, g_bt.slots[kQueue]);
    if (g_bt.waitId <= 0)
        return Fail("Bluetooth event queue", g_bt.waitId);
    // Made once and reused: each event overwrites the one before, so a handler must take what it
    // needs from the words within its step.
    g_bt.slots[kEvent] = mxNativeMethod_newIntArray(nullptr, kEventWords);
    return Ask(kJabwtLocalDeviceClass, "initialize", {}, Step::WaitInitialized, "Bluetooth start");
}

}  // namespace

namespace {

void Begin(bool server)
{
    // Sets only the role and the step; the other fields rely on the reset of the VM data before
    // the run.
    g_bt.server = server;
    g_bt.step = Step::Start;
}

}  // namespace

void DemoBtServer_Begin()
{
    Begin(true);
}

void DemoBtClient_Begin()
{
    Begin(false);
}

int DemoBt_Step()
{
    if (g_bt.step == Step::Start)
        return Start();
    if (g_bt.step == Step::Done)
        return VMKIT_STEP_DONE;
    // Takes one event at most. While none is there the step returns, and the thread runs it again
    // later.
    const demo::EventWait next = demo::NextEvent(g_bt.waitId, g_bt.slots[kEvent]);
    if (next == demo::EventWait::Waiting)
        return VMKIT_STEP_AGAIN;
    if (next == demo::EventWait::Failed)
        return Fail("event wait", -1);
    // Word 0 is the request's id, word 1 the event code and word 2 the result; what follows
    // depends on the event.
    const auto* words = static_cast<const int32_t*>(mxNativeMethod_getArrayData(g_bt.slots[kEvent]));
    // Has to come before the id check: two closes carry different ids and only the later one
    // equals g_bt.request, so the first would be dropped and the count would not reach 0. Other
    // events arriving meanwhile are ignored.
    if (g_bt.step == Step::WaitClosed) {
        if (words[1] == static_cast<int32_t>(ZV_JABWT_EV_SOCKET_CLOSED) && --g_bt.closing <= 0) {
            Trace("closed");
            return Finish();
        }
        return VMKIT_STEP_AGAIN;
    }
    // Only the answer of the awaited request moves the MIDlet on.
    if (words[0] != g_bt.request)
        return VMKIT_STEP_AGAIN;
    return g_bt.server ? ServerEvent(words) : ClientEvent(words);
}
