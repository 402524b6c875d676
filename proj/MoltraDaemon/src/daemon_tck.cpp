// The test-harness channel (connection type 8, big-endian): a desktop
// harness makes the device send an SMS, or waits for one on a port.
#include "daemon_ipc.h"
#include "mixed_sms_send_api.h"

#include "utils/byte_array.h"
#include "utils/byte_array_streams.h"
#include "utils/data_stream.h"
#include "utils/exceptions.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <algorithm>

namespace {

// A string or byte array of the request, refused (ending the connection)
// when its count is beyond what an SMS request can hold.
ByteString ReadBounded(IDataInputStream& in, int limit)
{
    int32_t count = 0;
    in >> count;
    // The count is checked before anything is allocated: a negative one would become a huge size_t
    // in the ByteString constructor. The limit itself is allowed, so a URL of 1024 bytes passes
    // and one of 1025 ends the connection.
    if (count < 0 || count > limit) {
        TraceLog_PrintfA(TRACE_ERROR, "HandleWmaNciTck", __LINE__, false, true,
                         "count %d of the request is beyond %d, the connection ends", count, limit);
        throw IOException::WithPlainCode(u"request count out of bounds", IOERR_INVALID_ARG);
    }
    ByteString bytes(static_cast<size_t>(count), 0);
    if (count > 0)
        in.ReadFully(bytes.data(), count);
    return bytes;
}

// Called only inside try blocks, so a CppException raised while the URL is parsed becomes a failed
// reply and the connection goes on.
ConnUrl ParseUrl(const ByteString& utf8)
{
    return ConnUrl(
        StringUtil::Utf8ToWString(reinterpret_cast<const char*>(utf8.data()), static_cast<int>(utf8.size())));
}

void LogCaught(const CppException& e)
{
    std::u16string text;
    FormatException(text, e);
    TraceLog_PrintfW(TRACE_ERROR, "DaemonIpcPacketProcessor::HandleWmaNciTck", __LINE__, false, true, u"Caught %s",
                     text.c_str());
}

}  // namespace

// Auto-reset and initially unsignalled: one SetEvent ends one wait, which clears it again.
WmaSmsNciData::WmaSmsNciData() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

WmaSmsNciData::~WmaSmsNciData()
{
    if (event_)
        CloseHandle(event_);
}

// Ends the wait that arming stands for and returns the slot offered to it, or -1. When a newer
// wait has armed the record since, nothing is changed, because port_ and index_ are then that
// waiter's.
int WmaSmsNciData::Leave(unsigned arming)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (armings_ != arming)
        return -1;
    const int index = index_;
    port_ = -1;
    index_ = -1;
    return index;
}

// One slice of a wait: the offered slot, or -1 when the slice passed without one or a newer waiter
// took over. The slot stays in index_ until Leave collects it.
int WmaSmsNciData::WaitSlice(unsigned arming, DWORD sliceMs)
{
    bool replaced = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        replaced = armings_ != arming;
    }
    // Sleeping in place of waiting keeps the caller's loop at its usual pace without consuming a
    // signal.
    if (replaced) {
        // The record's wake-ups are the newer waiter's.
        Sleep(sliceMs);
        return -1;
    }
    // Waits without holding lock_, since Offer needs it to store a slot and set the event.
    const DWORD result = WaitForSingleObject(event_, sliceMs);
    // The record is disarmed before the throw; otherwise Offer would go on accepting messages for
    // a wait that has ended.
    if (result == WAIT_ABANDONED || result == WAIT_FAILED) {
        Leave(arming);
        const char16_t* text = result == WAIT_ABANDONED ? u"WaitForSingleObject() failed, WAIT_ABANDONED"
                                                        : u"WaitForSingleObject() failed, WAIT_FAILED";
        TraceLog_PrintfW(TRACE_ERROR, "WmaSmsNciData::WaitForEvent", __LINE__, false, true, u"%s", text);
        throw IOException::WithPlainCode(text, IOERR_INVALID_ARG);
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (armings_ != arming) {
        // Replaced while it waited: an arrival that woke it was meant for
        // the newer waiter, which the auto-reset event has not woken.
        if (result == WAIT_OBJECT_0)
            SetEvent(event_);
        return -1;
    }
    return result == WAIT_OBJECT_0 ? index_ : -1;
}

// Arms the record for port and waits up to waitMs. Returns the slot of the message, kClientGone,
// or -1 on timeout or when a later call replaced this one; the last caller wins.
int WmaSmsNciData::WaitForEvent(int port, const std::function<bool()>& clientGone)
{
    unsigned arming = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        index_ = -1;
        port_ = port;
        // The new number makes any earlier waiter's arming stale. The event may still be signalled
        // by an offer that Leave collected after its slice had timed out; without the reset this
        // wait would wake at once with no slot.
        arming = ++armings_;
        ResetEvent(event_);
    }
    // In slices, between which the client is looked at: nothing else tells
    // this thread that its client closed.
    const DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32 ms. The last slice is cut to the time left.
    for (DWORD waited = 0; waited < waitMs; waited = GetTickCount() - start) {
        const int slot = WaitSlice(arming, std::min(kClientLookMs, waitMs - waited));
        // A client that went takes nothing, not even a message that arrived
        // just before the look: it stays in the store.
        if (clientGone && clientGone()) {
            Leave(arming);
            return kClientGone;
        }
        // The result comes from Leave, not from slot, since a newer waiter may have armed the
        // record during the client check; then it is -1.
        if (slot >= 0)
            return Leave(arming);
    }
    // An offer that came after the last slice ended is still returned here.
    return Leave(arming);
}

int WmaSmsNciData::AwaitedPort()
{
    std::lock_guard<std::mutex> guard(lock_);
    return port_;
}

// Hands a stored message's slot to the waiter. Refused when nobody waits, the port differs or an
// earlier slot is still uncollected, so one wait gets at most one message. True means only that
// the slot was recorded: the waiter may still leave without taking the message.
bool WmaSmsNciData::Offer(int port, int slot)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (port_ < 0 || port_ != port || index_ >= 0)
        return false;
    index_ = slot;
    SetEvent(event_);
    return true;
}

bool DaemonIpcPacketProcessor::HarnessReceive(const ByteString& url, ByteArray& reply)
{
    // The failure status goes in first, so any CppException below leaves a complete one-byte
    // reply.
    reply.AppendByte(DaemonProtocol::kHarnessFailed);
    try {
        int port = ParseUrl(url).PortNumber();
        int slot = context_.waiter.WaitForEvent(port, clientGone_);
        if (slot == WmaSmsNciData::kClientGone)
            return false;
        if (slot < 0)
            throw IOException::WithPlainCode(u"WaitForEvent() timeout", IOERR_INVALID_ARG);
        std::unique_ptr<GenericMsg> msg = context_.store.TakeMsg(slot);
        // The cast gives null both for an empty slot and for a message of another type, so one
        // check covers the two.
        auto* sms = dynamic_cast<SmsMsg*>(msg.get());
        if (!sms) {
            TraceLog_PrintfA(TRACE_ERROR, "DaemonIpcPacketProcessor::HandleWmaNciTck", __LINE__, false, true,
                             "typeof GenericMsg(msgIndex=%d) is not SmsMsg, the actual type is %s", slot,
                             msg ? DynamicTypeName(typeid(*msg)).c_str() : "null");
            throw IOException::WithPlainCode(u"typeof msg is not SmsMsg", IOERR_INVALID_ARG);
        }
        std::string address;
        sms->GetAddressUrl(address);
        ByteArray payload;
        sms->GetPayload(payload);
        // Built apart from reply, so an exception halfway cannot leave a partial success answer.
        ByteArray body;
        {
            GeneralByteArrayOutputStream sink(body);
            ByteOrderReversedDataOutputStream fields(sink);
            fields << DaemonProtocol::kHarnessOk << address << static_cast<uint8_t>(sms->binary ? 1 : 0)
                   << sms->timeStamp;
            fields << static_cast<const ISerializable&>(payload);
        }
        reply.Assign(body);
    } catch (const CppException& e) {
        LogCaught(e);
    }
    return true;
}

void DaemonIpcPacketProcessor::HandleWmaNciTck(IInputStream& in, IOutputStream& out)
{
    ByteOrderReversedDataInputStream reader(in);
    BufferedOutputStream buffer(out);
    ByteOrderReversedDataOutputStream writer(buffer);

    uint8_t command = 0;
    reader >> command;
    ByteArray reply;
    if (command == DaemonProtocol::kHarnessSend) {
        ByteString url = ReadBounded(reader, kMaxUrlBytes);
        uint8_t binary = 0;
        reader >> binary;
        // The whole request is read before the URL is parsed, so after a failed send the stream
        // stands at the next request.
        ByteString payload = ReadBounded(reader, kMaxPayloadBytes);
        uint8_t status = DaemonProtocol::kHarnessFailed;
        try {
            ConnUrl target = ParseUrl(url);
            int port = target.PortNumber();
            HRESULT hr;
            if (binary) {
                hr = MixedSmsSendApi::SendBinarySmsMsg(target.host, port, static_cast<int>(payload.size()),
                                                       payload.data());
            } else {
                // The text length passed on counts UTF-16 units, not the bytes received: "é"
                // arrives as 2 bytes and is sent as 1 unit.
                std::u16string text = StringUtil::Utf8ToWString(reinterpret_cast<const char*>(payload.data()),
                                                                static_cast<int>(payload.size()));
                hr = MixedSmsSendApi::SendTextSmsMsg(target.host, port, static_cast<int>(text.size()),
                                                     text.c_str());
            }
            status = hr >= 0 ? DaemonProtocol::kHarnessOk : DaemonProtocol::kHarnessFailed;
        } catch (const CppException& e) {
            LogCaught(e);
        }
        reply.AppendByte(status);
    } else if (command == DaemonProtocol::kHarnessReceive) {
        ByteString url = ReadBounded(reader, kMaxUrlBytes);
        // Nobody is left to answer: the connection ends.
        if (!HarnessReceive(url, reply))
            throw IOException::WithPlainCode(
                u"the client closed its connection, or sent too much, while it waited for an SMS",
                IOERR_INVALID_ARG);
    } else {
        return;
    }
    try {
        writer.WriteFully(reply.GetBuffer(), reply.GetSize());
        buffer.Flush();
    } catch (const CppException& e) {
        std::u16string text;
        FormatException(text, e);
        TraceLog_PrintfW(TRACE_ERROR, "DaemonIpcPacketProcessor::HandleWmaNciTck", __LINE__, false, true,
                         u"DataOutputStream.Write() failed, Caught %s", text.c_str());
        // Rethrown to end the connection, as the client may have received only part of the reply.
        throw;
    }
}
