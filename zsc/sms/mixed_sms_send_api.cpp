/*
 * Sends one SMS, in parts where needed, and reports the outcome as an HRESULT. Text goes part by
 * part to sms.dll; binary data goes to wap.dll as one datagram when it has a port, and otherwise
 * through a RilMsgSender, which submits a part to ril.dll and blocks until ResultCallback has
 * stored its result. Process-wide atomics hold the message references, the result time-out and the
 * address type for numbers that begin with '0', which a failed text or radio send flips for the
 * next attempt. The libraries are bound at run time, so a missing one surfaces as an error.
 */
#include "mixed_sms_send_api.h"

#include "utils/byte_array.h"
#include "utils/exceptions.h"
#include "utils/gsm7bit_codec.h"
#include "utils/ref_static_wstring.h"
#include "utils/sms_udh.h"
#include "utils/trace_log.h"

#include <sms.h>
#include <wap.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace {

constexpr HRESULT kTooManyParts = static_cast<HRESULT>(0x82000100);

// Address-type choice for numbers that begin with '0', one per route, and
// the text route's concatenation reference: shared by concurrent sends.
std::atomic<bool> g_smsNational{false};
std::atomic<bool> g_rilNational{false};
std::atomic<uint16_t> g_textReference{0};
// The radio-interface route's concatenation reference, one per message: a
// receiver keys the parts by sender and reference, so two messages to one
// number must not share it.
std::atomic<uint16_t> g_rilReference{0};
std::atomic<DWORD> g_resultTimeoutMs{60000};

bool IsNationalForm(const std::u16string& recipient)
{
    return !recipient.empty() && recipient[0] == u'0';
}

// A number without a leading '0' gets type 1 whatever the flag says. For the others the flag picks
// 0 at first, 2 after one failed send and 0 again after the next failure.
DWORD AddressType(const std::u16string& recipient, const std::atomic<bool>& national)
{
    if (!IsNationalForm(recipient))
        return 1;
    return national ? 2 : 0;
}

// The flag belongs to the route and not to a recipient, so a failure for one number with a leading
// '0' changes the type used for the next such number too.
void ToggleNational(const std::u16string& recipient, std::atomic<bool>& national)
{
    if (!IsNationalForm(recipient))
        return;
    bool was = national.load();
    // A failed exchange reloads was with the current value, so the empty loop repeats until this
    // call's own flip is stored; two simultaneous failures flip twice and neither is lost.
    while (!national.compare_exchange_weak(was, !was)) {
    }
    bool now = !was;
    TraceLog_PrintfA(TRACE_WARN, "MixedSmsSendApi", __LINE__, false, true,
                     "RIL_SendMsg() failed in national region, need to be retried. m_nationalNumCtrl(%ld)",
                     static_cast<long>(now));
}

// Gives null when the library or the export is missing, so callers must test a pointer before
// calling it. The module is not freed here, which keeps the returned address valid.
template <typename F>
F Bind(const char16_t* library, const char* name)
{
    HMODULE module = LoadLibraryW(library);
    return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddressA(module, name))) : nullptr;
}

// The lookups run when an object is made. Users keep these tables as function-local statics, so a
// failed lookup is not repeated by that function later in the process.
struct SmsApi {
    PFN_SMSOPEN open = Bind<PFN_SMSOPEN>(u"sms.dll", "SmsOpen");
    PFN_SMSSENDMESSAGE send = Bind<PFN_SMSSENDMESSAGE>(u"sms.dll", "SmsSendMessage");
    PFN_SMSCLOSE close = Bind<PFN_SMSCLOSE>(u"sms.dll", "SmsClose");
};

struct WapApi {
    PFN_WAPOPEN open = Bind<PFN_WAPOPEN>(u"wap.dll", "WapOpen");
    PFN_WAPSEND send = Bind<PFN_WAPSEND>(u"wap.dll", "WapSend");
    PFN_WAPCLOSE close = Bind<PFN_WAPCLOSE>(u"wap.dll", "WapClose");
};

struct RilApi {
    PFN_RIL_INITIALIZE initialize = Bind<PFN_RIL_INITIALIZE>(u"ril.dll", "RIL_Initialize");
    PFN_RIL_SENDMSG send = Bind<PFN_RIL_SENDMSG>(u"ril.dll", "RIL_SendMsg");
    PFN_RIL_DEINITIALIZE deinitialize = Bind<PFN_RIL_DEINITIALIZE>(u"ril.dll", "RIL_Deinitialize");
};

const HRESULT kNoLibrary = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);

}  // namespace

namespace MixedSmsSendApi {

// Sends each part with its own SmsSendMessage call over one handle. The first failure ends the
// send, though earlier parts may already have gone out.
HRESULT SendTextSmsMsg(const std::u16string& recipient, int port, int count, const WCHAR* text)
{
    SmsSegmentInfo info = {};
    SmsSegment_Calculate(&info, port, false, count, text, false);
    // A part's number is written into one header byte: 255 still fits, while 256 would become 0.
    if (info.parts > 255)
        return kTooManyParts;
    if (info.encoding != SMS_ENCODING_GSM7BIT && info.encoding != SMS_ENCODING_UCS2)
        return E_INVALIDARG;
    static const SmsApi api;
    if (!api.open || !api.send || !api.close)
        return kNoLibrary;

    TEXT_PROVIDER_SPECIFIC_DATA provider;
    std::memset(&provider, 0, sizeof(provider));
    provider.psMessageClass = 1;
    int sequenceOffset = -1;
    int headerSize = 0;
    // fetch_add returns the old value, so the first message gets 1. The atomic step gives
    // concurrent sends different references; after 65535 the count wraps to 0.
    uint16_t reference = static_cast<uint16_t>(g_textReference.fetch_add(1) + 1);
    SmsUdh_Write(provider.rgbHeaderData, sizeof(provider.rgbHeaderData), port, 0, reference, 8, info.parts,
                 &sequenceOffset, &headerSize);
    provider.dwHeaderDataSize = static_cast<DWORD>(headerSize);

    SMS_ADDRESS destination;
    std::memset(&destination, 0, sizeof(destination));
    destination.smsatAddressType = static_cast<SMS_ADDRESS_TYPE>(AddressType(recipient, g_smsNational));
    // One place is kept back so that a zero left by memset still ends the address.
    size_t length = std::min<size_t>(recipient.size(), SMS_MAX_ADDRESS_LENGTH - 1);
    std::copy_n(recipient.data(), length, destination.ptsAddress);

    SMS_HANDLE handle = 0;
    HRESULT hr = api.open(SMS_MSGTYPE_TEXT, SMS_MODE_SEND, &handle, nullptr);
    if (FAILED(hr)) {
        TraceLog_PrintfA(TRACE_ERROR, "MixedSmsSendApi::SendTextSmsMsg", __LINE__, false, true,
                         "SmsOpen() failed, hr=0x%08X, smsHandle=%u", static_cast<unsigned>(hr),
                         static_cast<unsigned>(handle));
        return hr;
    }
    bool gsm = info.encoding == SMS_ENCODING_GSM7BIT;
    int position = 0;
    for (int part = 1; part <= info.parts; ++part) {
        if (sequenceOffset >= 0)
            provider.rgbHeaderData[sequenceOffset] = static_cast<BYTE>(part);
        // The length counts UTF-16 units from position. A value of 0 or less would make no
        // progress, so it ends the send with E_FAIL.
        int n = SmsSegment_PartLength(info, text, count, position);
        if (n <= 0) {
            TraceLog_PrintfA(TRACE_ERROR, "MixedSmsSendApi::SendTextSmsMsg", __LINE__, false, true,
                             "seger.GetSegment() failed");
            hr = E_FAIL;
            break;
        }
        SMS_MESSAGE_ID id = 0;
        // The size is passed in bytes and a WCHAR has two, so 70 characters are passed as 140. The
        // text stays UTF-16 for both encodings; only the encoding argument differs.
        hr = api.send(handle, nullptr, &destination, nullptr, reinterpret_cast<const BYTE*>(text + position),
                      static_cast<DWORD>(n * 2), reinterpret_cast<const BYTE*>(&provider), sizeof(provider),
                      gsm ? SMSDE_GSM : SMSDE_UCS2, 0, &id);
        position += n;
        if (FAILED(hr)) {
            ToggleNational(recipient, g_smsNational);
            TraceLog_PrintfA(TRACE_ERROR, "MixedSmsSendApi::SendTextSmsMsg", __LINE__, false, true,
                             "SmsSendMessage() failed, hr=0x%08X", static_cast<unsigned>(hr));
            break;
        }
    }
    // The loop leaves by break and not by return, so this one line closes the handle after success
    // and failure alike.
    api.close(handle);
    if (SUCCEEDED(hr) && position != count) {
        // Never reported as sent with characters left behind.
        TraceLog_PrintfA(TRACE_ERROR, "MixedSmsSendApi::SendTextSmsMsg", __LINE__, false, true,
                         "%d of %d characters fit the %d parts, the send fails", position, count, info.parts);
        hr = E_FAIL;
    }
    return hr;
}

// A port of -1 means none. On that route the RilMsgSender constructor can throw IOException, so a
// failure may arrive as an exception as well as an HRESULT.
HRESULT SendBinarySmsMsg(const std::u16string& recipient, int port, int count, const uint8_t* data)
{
    if (port != -1)
        return SendBinarySmsMsgUsingWap(recipient, port, count, data);
    RilMsgSender sender;
    return sender.SendMsg(recipient, -1, true, count, data, nullptr);
}

HRESULT SendBinarySmsMsgUsingWap(const std::u16string& recipient, int port, int count, const uint8_t* data)
{
    static const WapApi api;
    if (!api.open || !api.send || !api.close)
        return kNoLibrary;
    DWORD localPort = 0;
    HRESULT hr = FindFreeWapPort(&localPort);
    if (FAILED(hr)) {
        TraceLog_PrintfA(TRACE_ERROR, "MixedSmsSendApi::SendBinarySmsMsgUsingWap", __LINE__, false, true,
                         "FindFreeWapPort() failed, hr=0x%08X", static_cast<unsigned>(hr));
        return hr;
    }
    WAP_HANDLE wap = 0;
    hr = api.open(WAP_LAYER_WDP, localPort, &wap, nullptr);
    if (FAILED(hr)) {
        TraceLog_PrintfA(TRACE_ERROR, "MixedSmsSendApi::SendBinarySmsMsgUsingWap", __LINE__, false, true,
                         "WapOpen() failed, hr=0x%08X", static_cast<unsigned>(hr));
        return hr;
    }
    WDP_UNITDATA unit;
    std::memset(&unit, 0, sizeof(unit));
    unit.base.wpiPrimitiveID = WAP_PRIMITIVE_ID_T_DUNITDATA;
    unit.base.wptPrimitiveType = WAP_PRIMITIVE_TYPE_REQUEST;
    unit.base.dwValidFields = 0x1F;
    unit.waSourceAddress.watAddressType = WAP_ADDRESS_TYPE_GSM_SMS;
    unit.dwSourcePort = localPort;
    unit.waDestinationAddress.watAddressType = WAP_ADDRESS_TYPE_GSM_SMS;
    size_t length = std::min<size_t>(recipient.size(), MAX_WAP_ADDRESS_LENGTH - 1);
    std::copy_n(recipient.data(), length, unit.waDestinationAddress.ptsAddress);
    unit.dwDestinationPort = static_cast<DWORD>(port);
    // The datagram holds the caller's pointer and no copy, so data must stay valid during WapSend.
    unit.pbUserData = data;
    unit.dwUserDataSize = static_cast<DWORD>(count);
    hr = api.send(wap, &unit.base);
    // The caller gets the send's result; a failed close is only logged and does not change it.
    if (FAILED(api.close(wap)))
        TraceLog_PrintfA(TRACE_WARN, "MixedSmsSendApi::SendBinarySmsMsgUsingWap", __LINE__, false, true,
                         "WapClose() failed");
    return hr;
}

}  // namespace MixedSmsSendApi

// Tests a port by opening it and closing it again at once, so the port is not reserved for the
// caller. *port is written on success only; otherwise the last WapOpen error is returned.
HRESULT FindFreeWapPort(DWORD* port)
{
    static const WapApi api;
    if (!api.open || !api.close)
        return kNoLibrary;
    HRESULT hr = E_FAIL;
    for (DWORD candidate = 0; candidate <= 0xFFFF; ++candidate) {
        WAP_HANDLE wap = 0;
        hr = api.open(WAP_LAYER_WDP, candidate, &wap, nullptr);
        if (SUCCEEDED(hr)) {
            api.close(wap);
            *port = candidate;
            return S_OK;
        }
    }
    return hr;
}

void RilMsgSender::SetResultTimeout(DWORD milliseconds)
{
    g_resultTimeoutMs = milliseconds;
}

// Registers this object's address as the callback parameter, so the object must stay in place
// until it is destroyed. The members are initialized before this body runs, so an early callback
// finds the mutex and the map ready.
RilMsgSender::RilMsgSender()
{
    static const RilApi api;
    HRESULT hr = kNoLibrary;
    if (api.initialize) {
        for (DWORD index = 1; index <= 15; ++index) {
            hr = api.initialize(index, &RilMsgSender::ResultCallback, nullptr, 0,
                                static_cast<DWORD>(reinterpret_cast<uintptr_t>(this)), &ril_);
            if (SUCCEEDED(hr))
                return;
            TraceLog_PrintfA(TRACE_WARN, "RilMsgSender::RilMsgSender", __LINE__, false, true,
                             "RIL_Initialize(%d) failed, hr=%p, RIL_E_OPNOTALLOWED=%p", static_cast<int>(index),
                             reinterpret_cast<void*>(static_cast<uintptr_t>(hr)),
                             reinterpret_cast<void*>(static_cast<uintptr_t>(RIL_E_OPNOTALLOWED)));
        }
    }
    // A constructor that throws gets no destructor call, so nothing is deinitialized. The
    // exception carries the error of index 15, or kNoLibrary when RIL_Initialize was not found.
    ril_ = nullptr;
    throw IOException(u"RIL_Initialize failed", hr);
}

// The body runs before the members are destroyed, so the layer is closed while the mutex and map
// that ResultCallback uses still exist.
RilMsgSender::~RilMsgSender()
{
    static const RilApi api;
    if (ril_ && api.deinitialize)
        api.deinitialize(ril_);
}

// Files one command's outcome for WaitForResult. RIL_RESULT_OK becomes 0 and an error with a full
// HRESULT in data becomes that value; everything else stays E_FAIL, so it cannot pass for success.
void CALLBACK RilMsgSender::ResultCallback(DWORD code, HRESULT commandId, const void* data, DWORD size, DWORD param)
{
    auto* self = reinterpret_cast<RilMsgSender*>(static_cast<uintptr_t>(param));
    if (!self)
        return;
    HRESULT result = E_FAIL;
    if (code == RIL_RESULT_OK) {
        result = 0;
    } else if (code == RIL_RESULT_ERROR && data && size >= sizeof(HRESULT)) {
        std::memcpy(&result, data, sizeof(result));
        TraceLog_PrintfA(TRACE_WARN, "RilMsgSender::ResultCallback", __LINE__, false, true,
                         "dwCode== RIL_RESULT_ERROR, sentResult=%p, RIL_E_NETWKTEMPFAILURE=%p",
                         reinterpret_cast<void*>(static_cast<uintptr_t>(result)),
                         reinterpret_cast<void*>(static_cast<uintptr_t>(RIL_E_NETWKTEMPFAILURE)));
    }
    {
        std::lock_guard<std::mutex> guard(self->lock_);
        self->results_[commandId] = result;
    }
    self->arrived_.notify_all();
}

// The predicate is tested before the first sleep, so a result that came early is returned at once.
// A wake-up for another id goes back to waiting for the time that is left.
HRESULT RilMsgSender::WaitForResult(HRESULT commandId)
{
    std::unique_lock<std::mutex> guard(lock_);
    bool arrived = arrived_.wait_for(guard, std::chrono::milliseconds(g_resultTimeoutMs.load()),
                                     [&] { return results_.count(commandId) != 0; });
    if (!arrived) {
        TraceLog_PrintfA(TRACE_ERROR, "RilMsgSender::WaitForResult", __LINE__, false, true,
                         "no result for command %d, the send fails", static_cast<int>(commandId));
        return static_cast<HRESULT>(0x800705B4);  // ERROR_TIMEOUT
    }
    HRESULT result = results_[commandId];
    // Removing the entry keeps a later command with the same id from picking up this old result.
    results_.erase(commandId);
    return result;
}

// Sends the parts strictly one after another. count is in bytes of data when binary is set and in
// characters of text otherwise. The first failure is returned at once, even if earlier parts have
// gone out.
HRESULT RilMsgSender::SendMsg(const std::u16string& recipient, int port, bool binary, int count,
                              const uint8_t* data, const WCHAR* text)
{
    static const RilApi api;
    SmsSegmentInfo info = {};
    SmsSegment_Calculate(&info, port, binary, count, text, false);
    if (info.parts >= 256)
        return kTooManyParts;
    auto msg = std::make_unique<RILMESSAGE>();
    std::memset(msg.get(), 0, sizeof(RILMESSAGE));
    int sequenceOffset = -1;
    int headerSize = 0;
    RILMSGOUTSUBMIT& s = msg->msgOutSubmit;
    uint16_t reference = static_cast<uint16_t>(g_rilReference.fetch_add(1) + 1);
    SmsUdh_Write(s.rgbHdr, sizeof(s.rgbHdr), port, 0, reference, 8, info.parts, &sequenceOffset, &headerSize);
    msg->cbSize = sizeof(RILMESSAGE);
    // The two masks differ only in the bit 0x04000000, which is set together with
    // RIL_MSGFLAG_HEADER when there is a header.
    msg->dwParams = headerSize > 0 ? 0x0D80CA26 : 0x0980CA26;
    msg->dwType = RIL_MSGTYPE_OUT_SUBMIT;
    msg->dwFlags = headerSize > 0 ? RIL_MSGFLAG_HEADER : 0;
    s.raDestAddress.cbSize = sizeof(RILADDRESS);
    s.raDestAddress.dwParams = 7;
    s.raDestAddress.dwType = AddressType(recipient, g_rilNational);
    s.raDestAddress.dwNumPlan = RIL_NUMPLAN_TELEPHONE;
    size_t length = std::min<size_t>(recipient.size(), MAXLENGTH_ADDRESS - 1);
    std::copy_n(recipient.data(), length, s.raDestAddress.wszAddress);
    s.dwProtocolID = 1;
    s.rmdDataCoding.cbSize = sizeof(RILMSGDCS);
    s.rmdDataCoding.dwParams = 9;
    s.rmdDataCoding.dwType = 1;
    s.rmdDataCoding.dwAlphabet = static_cast<DWORD>(info.encoding);
    s.cbHdrLength = static_cast<DWORD>(headerSize);

    int sent = 0;
    HRESULT result = 0;
    for (int part = 1; part <= info.parts; ++part) {
        if (sequenceOffset >= 0)
            s.rgbHdr[sequenceOffset] = static_cast<BYTE>(part);
        // A shorter last part must not carry bytes left over from the part before it.
        std::memset(s.rgbMsg, 0, sizeof(s.rgbMsg));
        int n = SmsSegment_PartLength(info, binary ? nullptr : text, count, sent);
        if (binary) {
            std::memcpy(s.rgbMsg, data + sent, static_cast<size_t>(n));
            s.cchMsgLength = static_cast<DWORD>(n);
        } else {
            std::u16string chunk(text + sent, static_cast<size_t>(n));
            RefWString chars(chunk);
            RefStaticByteArray area(s.rgbMsg, sizeof(s.rgbMsg));
            if (info.encoding == SMS_ENCODING_GSM7BIT) {
                int septets = 0;
                Gsm7BitCodec_Encode(chars, area, &septets);
                // The length is in septets: in the GSM alphabet an extension character such as the
                // euro sign takes two, so 10 characters with one of these count as 11.
                s.cchMsgLength = static_cast<DWORD>(septets);
            } else {
                Ucs2CodecImpl::Encode(chars, area);
                // Here the unit is the character: 70 characters fill 140 bytes, but the length is
                // 70.
                s.cchMsgLength = static_cast<DWORD>(n);
            }
        }
        sent += n;
        // Of three parts, the first two pass RIL_SENDOPT_PERSISTLINK and the last passes 0. A
        // negative return is an error; any other value is the command id under which
        // ResultCallback files the result.
        HRESULT command = api.send ? api.send(ril_, msg.get(), part < info.parts ? RIL_SENDOPT_PERSISTLINK : 0)
                                   : kNoLibrary;
        if (command < 0) {
            TraceLog_PrintfA(TRACE_ERROR, "RilMsgSender::SendMsg", __LINE__, false, true,
                             "RIL_SendMsg() failed, hr = 0x%p",
                             reinterpret_cast<void*>(static_cast<uintptr_t>(command)));
            ToggleNational(recipient, g_rilNational);
            return command;
        }
        // A time-out is negative too, so it ends the send and flips the address type just as a
        // failure reported by the radio does.
        result = WaitForResult(command);
        if (result < 0) {
            TraceLog_PrintfA(TRACE_ERROR, "RilMsgSender::SendMsg", __LINE__, false, true,
                             "RIL_SendMsg(curSeg=%d) failed, hr=%p", part,
                             reinterpret_cast<void*>(static_cast<uintptr_t>(result)));
            ToggleNational(recipient, g_rilNational);
            return result;
        }
        TraceLog_PrintfA(TRACE_INFO, "RilMsgSender::SendMsg", __LINE__, false, true,
                         "RIL_SendMsg(curSeg=%d) succeeded, hr=%p", part,
                         reinterpret_cast<void*>(static_cast<uintptr_t>(result)));
    }
    if (result >= 0 && sent != count) {
        TraceLog_PrintfA(TRACE_ERROR, "RilMsgSender::SendMsg", __LINE__, false, true,
                         "%d of %d units fit the %d parts, the send fails", sent, count, info.parts);
        return E_FAIL;
    }
    return result;
}
