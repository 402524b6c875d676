#include "ril_msg_handler.h"

#include "utils/byte_array.h"
#include "utils/byte_array_streams.h"
#include "utils/data_stream.h"
#include "utils/exceptions.h"
#include "utils/gsm7bit_codec.h"
#include "utils/ref_static_wstring.h"
#include "utils/sms_udh.h"
#include "utils/trace_log.h"

#include <cstring>
#include <optional>

namespace {

template <typename F>
F Bind(const char* name)
{
    HMODULE module = LoadLibraryW(u"ril.dll");
    return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddressA(module, name))) : nullptr;
}

void LogCaught(const char* function, int line, const CppException& e)
{
    std::u16string text;
    FormatException(text, e);
    TraceLog_PrintfW(TRACE_ERROR, function, line, false, true, u"Caught %s", text.c_str());
}

}  // namespace

HRESULT ParseUdh(const uint8_t* header, int length, int* destPort, int* srcPort, uint16_t* reference,
                 uint8_t* referenceWidth, uint8_t* total, uint8_t* sequence)
{
    *destPort = -1;
    *srcPort = -1;
    *reference = 0;
    *referenceWidth = 0;
    *total = 0;
    *sequence = 0;
    if (!header || length < 1)
        return E_INVALIDARG;
    RefStaticByteArray bytes(const_cast<uint8_t*>(header), length, length);
    GeneralByteArrayInputStream stream(bytes);
    NoThrowByteOrderReversedDataInputStream in(stream);
    while (stream.Tell() < length) {
        uint8_t id = 0;
        uint8_t size = 0;
        if (!in.Read(id))
            return S_OK;
        if (!in.Read(size))
            return E_FAIL;
        switch (id) {
        case 0x00: {
            uint8_t ref = 0;
            if (size != 3 || !in.Read(ref) || !in.Read(*total) || !in.Read(*sequence))
                return E_FAIL;
            *reference = ref;
            *referenceWidth = 8;
            break;
        }
        case 0x08:
            if (size != 4 || !in.Read(*reference) || !in.Read(*total) || !in.Read(*sequence))
                return E_FAIL;
            *referenceWidth = 16;
            break;
        case 0x05: {
            uint16_t dst = 0;
            uint16_t src = 0;
            if (size != 4 || !in.Read(dst) || !in.Read(src))
                return E_FAIL;
            *destPort = dst;
            *srcPort = src;
            break;
        }
        case 0x04: {
            // 8-bit port addressing: senders use it for ports below 256.
            uint8_t dst = 0;
            uint8_t src = 0;
            if (size != 2 || !in.Read(dst) || !in.Read(src))
                return E_FAIL;
            *destPort = dst;
            *srcPort = src;
            break;
        }
        default:
            if (stream.Skip(size) != size)
                return E_FAIL;
            break;
        }
    }
    return S_OK;
}

RilMsgHandler::~RilMsgHandler()
{
    static const auto deinitialize = Bind<PFN_RIL_DEINITIALIZE>("RIL_Deinitialize");
    context_.ril = nullptr;
    if (ril_ && deinitialize)
        deinitialize(ril_);
    ril_ = nullptr;
}

void RilMsgHandler::Init()
{
    static const auto initialize = Bind<PFN_RIL_INITIALIZE>("RIL_Initialize");
    HRESULT hr = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    for (int attempt = 1; attempt <= 15 && initialize; ++attempt) {
        hr = initialize(1, &RilMsgHandler::ResultCallback, &RilMsgHandler::NotifyCallback, RIL_NCLASS_MESSAGE,
                        static_cast<DWORD>(reinterpret_cast<uintptr_t>(this)), &ril_);
        if (SUCCEEDED(hr)) {
            // Not every layer counts the notifications it holds.
            context_.rilQueued = Bind<PFN_RIL_GETQUEUEDNOTIFICATIONS>("RIL_GetQueuedNotifications");
            context_.ril = ril_;
            return;
        }
        TraceLog_PrintfA(TRACE_ERROR, "RilMsgHandler::Init", __LINE__, false, true,
                         "RIL_Initialize(%d) failed, hr=%p, RIL_E_OPNOTALLOWED=%p", attempt,
                         reinterpret_cast<void*>(static_cast<uintptr_t>(hr)),
                         reinterpret_cast<void*>(static_cast<uintptr_t>(RIL_E_OPNOTALLOWED)));
    }
    ril_ = nullptr;
    throw IOException(u"RIL_Initialize failed", hr);
}

void CALLBACK RilMsgHandler::ResultCallback(DWORD code, HRESULT commandId, const void* data, DWORD size,
                                            DWORD param)
{
    HRESULT word = 0;
    if (data && size >= sizeof(word))
        std::memcpy(&word, data, sizeof(word));
    if (code == RIL_RESULT_OK)
        TraceLog_PrintfA(TRACE_INFO, "RilMsgHandler::ResultCallback", __LINE__, false, true,
                         "dwCode = RIL_RESULT_OK, hresult = 0x%p",
                         reinterpret_cast<void*>(static_cast<uintptr_t>(word)));
    else if (code == RIL_RESULT_ERROR)
        TraceLog_PrintfA(TRACE_ERROR, "RilMsgHandler::ResultCallback", __LINE__, false, true,
                         "dwCode = RIL_RESULT_ERROR, hresult = 0x%p, RIL_E_NETWKOUTOFORDER=0x%p",
                         reinterpret_cast<void*>(static_cast<uintptr_t>(word)),
                         reinterpret_cast<void*>(static_cast<uintptr_t>(RIL_E_NETWKOUTOFORDER)));
}

void CALLBACK RilMsgHandler::NotifyCallback(DWORD code, const void* data, DWORD size, DWORD param)
{
    auto* self = reinterpret_cast<RilMsgHandler*>(static_cast<uintptr_t>(param));
    if (!self || (code & 0x00FF0000) != RIL_NCLASS_MESSAGE || code != RIL_NOTIFY_MESSAGE)
        return;
    // While it is handled, the SMS filter is told to ask again: the inbox
    // SMS it asks about may be this one (a push launch can take a while).
    ++self->context_.handling;
    // Nothing may return into the radio interface layer by exception.
    try {
        if (data && size >= sizeof(RILMESSAGE))
            self->ComposeMessage(*static_cast<const RILMESSAGE*>(data), size);
        else
            TraceLog_PrintfA(TRACE_ERROR, "RilMsgHandler::NotifyCallback", __LINE__, false, true,
                             "message notification of %u bytes dropped", static_cast<unsigned>(size));
    } catch (const CppException& e) {
        LogCaught("RilMsgHandler::NotifyCallback", __LINE__, e);
    } catch (const std::exception& e) {
        TraceLog_PrintfA(TRACE_ERROR, "RilMsgHandler::NotifyCallback", __LINE__, false, true, "Caught %s",
                         e.what());
    }
    --self->context_.handling;
    if (self->context_.smsEvent)
        self->context_.smsEvent->Set();
}

namespace {

// The content of a delivered message by its alphabet; false (with a trace
// line) when its length runs past the record's message area.
bool ReadContent(const RILMSGINDELIVER& d, SmsMsg& sms)
{
    const DWORD length = d.cchMsgLength;
    const char* beyond = nullptr;
    switch (d.rmdDataCoding.dwAlphabet) {
    case RIL_DCSALPHABET_DEFAULT:
        if ((static_cast<uint64_t>(length) * 7 + 7) / 8 > MAXLENGTH_MSG) {
            beyond = "%u septets beyond the message area, dropped";
        } else {
            RefStaticByteArray bytes(const_cast<BYTE*>(d.rgbMsg), MAXLENGTH_MSG,
                                     static_cast<int>((length * 7 + 7) / 8));
            RefWString text(sms.text);
            Gsm7BitCodec_Decode(bytes, static_cast<int>(length), text);
        }
        break;
    case RIL_DCSALPHABET_UCS2:
        if (static_cast<uint64_t>(length) * 2 > MAXLENGTH_MSG) {
            beyond = "%u characters beyond the message area, dropped";
        } else {
            RefStaticByteArray bytes(const_cast<BYTE*>(d.rgbMsg), MAXLENGTH_MSG, static_cast<int>(length * 2));
            RefWString text(sms.text);
            Ucs2CodecImpl::Decode(bytes, text);
        }
        break;
    default:
        if (length > MAXLENGTH_MSG)
            beyond = "%u bytes beyond the message area, dropped";
        else
            sms.payload.Append(d.rgbMsg, static_cast<int>(length));
        sms.binary = true;
        break;
    }
    if (beyond)
        TraceLog_PrintfA(TRACE_ERROR, "RilMsgHandler::ComposeMessage", __LINE__, false, true, beyond,
                         static_cast<unsigned>(length));
    return !beyond;
}

// The SMS of a delivered record, with or without a port; null (with a trace
// line) for a damaged record.
std::unique_ptr<SmsMsg> ReadDeliver(const RILMSGINDELIVER& d)
{
    // Every length of the record is checked against its area first.
    if (d.cbHdrLength > MAXLENGTH_HDR) {
        TraceLog_PrintfA(TRACE_ERROR, "RilMsgHandler::ComposeMessage", __LINE__, false, true,
                         "header length %u beyond its area, dropped", static_cast<unsigned>(d.cbHdrLength));
        return nullptr;
    }
    auto sms = std::make_unique<SmsMsg>();
    if (d.cbHdrLength > 0 &&
        FAILED(ParseUdh(d.rgbHdr, static_cast<int>(d.cbHdrLength), &sms->destPort, &sms->srcPort, &sms->reference,
                        &sms->referenceWidth, &sms->totalParts, &sms->sequence))) {
        TraceLog_PrintfA(TRACE_ERROR, "RilMsgHandler::ComposeMessage", __LINE__, false, true,
                         "ERROR: Parse UDH failed");
        return nullptr;
    }
    sms->SetTimeStampFromSystemTime(d.stSCReceiveTime);
    size_t addressLength = 0;
    while (addressLength < MAXLENGTH_ADDRESS && d.raOrigAddress.wszAddress[addressLength])
        ++addressLength;
    sms->address.assign(d.raOrigAddress.wszAddress, addressLength);
    if (d.raOrigAddress.dwType == RIL_ADDRTYPE_INTERNATIONAL && (sms->address.empty() || sms->address[0] != u'+'))
        sms->address.insert(0, 1, u'+');
    if (!ReadContent(d, *sms))
        return nullptr;
    return sms;
}

}  // namespace

bool RilMsgHandler::Offer(int port, int slot, const std::u16string& address)
{
    bool taken = context_.waiter.Offer(port, slot);
    bool listening = false;
    if (auto listener = context_.listeners.FindListener(port)) {
        if (listener->IsAlive()) {
            listening = true;
            static const UINT notify = RegisterWindowMessageW(u"MoltraDaemon/MsgNotify");
            if (PostMessageW(listener->window, notify, 0x02000000 | (port & 0xFFFF), 0))
                taken = true;
            else
                TraceLog_PrintfA(TRACE_ERROR, "RilMsgHandler::ComposeMessage", __LINE__, false, true,
                                 "PostMessage to VM(hwnd=%p) failed, error=%d",
                                 static_cast<void*>(listener->window), static_cast<int>(GetLastError()));
        } else {
            // A push-registered port keeps its messages for the next
            // launch; any other port's go with the listener.
            context_.listeners.RemoveListener(listener);
        }
    }
    // A MIDlet that listens already is not started again; otherwise the
    // message waits for the one launch of its port.
    if (!listening && context_.launches.LaunchOnce(port, address))
        taken = true;
    return taken;
}

void RilMsgHandler::ComposeMessage(const RILMESSAGE& msg, DWORD)
{
    std::unique_ptr<SmsMsg> sms = ReadDeliver(msg.msgInDeliver);
    if (!sms)
        return;
    // Noted as handled only after its record for the SMS filter is made.
    const int64_t timeStamp = sms->timeStamp;
    const std::u16string address = sms->address;
    std::optional<uint64_t> digest;
    if (sms->totalParts <= 1)
        digest = SmsTextDigest(sms->InboxText());
    // Messages without a port are the inbox's alone.
    if (sms->destPort != -1)
        Take(std::move(sms));
    context_.notified.Add(timeStamp, address, digest);
}

void RilMsgHandler::Take(std::unique_ptr<SmsMsg> sms)
{
    const int destPort = sms->destPort;
    const std::u16string address = sms->address;
    int slot = -1;
    SmsMsgStore::InboxCopy copy;
    if (context_.store.AddSegment(std::move(sms), &slot, &copy) != SmsMsgStore::SegmentResult::kComplete)
        return;
    // Only a message a MIDlet takes is recorded, by its inbox copy, which the
    // SMS filter then deletes. A message nobody takes (a port no MIDlet
    // listens on, waits for or is registered for) is the user's: neither it
    // nor its parts were recorded, so its copy stays in the inbox whole.
    if (!Offer(destPort, slot, address)) {
        context_.store.RemoveMsg(slot);
        return;
    }
    context_.store.AddTimeStamp(copy.timeStamp, address, copy.textDigest);
}
