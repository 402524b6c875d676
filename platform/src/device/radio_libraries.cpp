/*
 * Serves the RIL, SMS and WAP datagram calls from the simulated radio and lists them in export
 * tables. Each of the three sending calls checks its arguments, fills a sim::radio::Sms and
 * submits its encoded form, taking message references from one shared counter. Incoming messages
 * flow the other way: a watcher thread takes PDUs from the radio, stores each decoded SMS in the
 * inbox and posts a job to the instance's callback thread, which calls the program. A handle must
 * be opened before it is used, and the SMS and WAP tables each have their own lock. Profile
 * strings can refuse ports and change when a RIL result arrives.
 */
#include "device/radio_libraries.h"

#include "core/device_root.h"
#include "core/handle_map.h"
#include "core/trace.h"
#include "core/utf.h"
#include "msgstore/msgstore.h"
#include "radio/radio.h"

#include <ril.h>
#include <sms.h>
#include <wap.h>
#include <winerror.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace platform::device {
namespace {

// Splits the profile string at commas and skips empty items, so "3,,7" gives {3, 7} and a missing
// key gives an empty set. An item that does not start with a number counts as 0, as atoi reads it.
std::set<int> NumberList(const char* key)
{
    std::set<int> numbers;
    std::stringstream in(ProfileString(key, ""));
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty())
            numbers.insert(std::atoi(item.c_str()));
    return numbers;
}

// Stops at the terminator or at capacity, whichever comes first, so an address that fills its
// whole array needs no terminator.
std::string Address(const WCHAR* text, size_t capacity)
{
    size_t n = 0;
    while (n < capacity && text[n])
        ++n;
    return core::ToUtf8(std::u16string_view(text, n));
}

// Shared by the RIL, SMS and WAP sends. Users keep the low 8 bits, so the reference after 255 is 0
// again.
std::atomic<int> g_messageReference{0};

// The radio answers one command after another; its result and notification
// callbacks run on a thread of its own, one at a time.
class CallbackThread {
public:
    CallbackThread() : thread_([this] { Run(); }) {}
    // Jobs already posted still run before the join returns. It must not run on the callback
    // thread itself, which cannot join itself.
    ~CallbackThread()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void Post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_all();
    }
    std::thread::id Id() const { return thread_.get_id(); }

private:
    void Run()
    {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            // Stopping only ends the loop once the queue is empty: with stop_ set and two jobs
            // left, both run before the return below.
            wake_.wait(guard, [this] { return stop_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            // The job runs without the lock, so a callback may itself post further jobs, and other
            // threads can post while it runs.
            guard.unlock();
            job();
            guard.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stop_ = false;
    // Declared last because members are built in order: Run() uses the lock, the condition, the
    // queue and the flag as soon as the thread starts.
    std::thread thread_;
};

// State of one open RIL handle. Jobs and the watcher hold it by shared_ptr, so it outlives its
// removal from the table until the last of them has finished.
struct RilInstance {
    RILRESULTCALLBACK result = nullptr;
    RILNOTIFYCALLBACK notify = nullptr;
    DWORD param = 0;
    // Message notifications taken from the network whose callback has not
    // returned yet; counted before the SMS goes to the inbox.
    std::atomic<DWORD> queued{0};
    // Keeps the watcher's loops going; clearing it is the only way the watcher ends, so that must
    // come before the join.
    std::atomic<bool> watching{false};
    std::thread watcher;
    std::unique_ptr<CallbackThread> callbacks;
};

// Lookups hand out shared ownership, so a call that has found its instance can finish with it even
// if another thread removes the handle meanwhile.
platform::core::SharedHandleTable<RilInstance> g_rils{platform::core::HandleKind::Ril};
std::atomic<int> g_nextCommand{1};
std::atomic<int> g_rilOpened{0};
std::atomic<int> g_rilClosed{0};
// Applies to the watchers of all instances, not to a single handle.
std::atomic<bool> g_holdNotifications{false};

std::shared_ptr<RilInstance> FindRil(HRIL handle)
{
    return g_rils.Lookup(handle);
}

// Turns a decoded SMS into the structure a notification carries. Header, address and body are each
// cut to the size of their fixed array.
void FillDeliver(const sim::radio::Sms& sms, RILMESSAGE* msg)
{
    *msg = {};
    msg->cbSize = sizeof(RILMESSAGE);
    msg->dwType = RIL_MSGTYPE_IN_DELIVER;
    msg->dwFlags = sms.header.empty() ? 0 : RIL_MSGFLAG_HEADER;
    RILMSGINDELIVER& d = msg->msgInDeliver;
    d.raOrigAddress.cbSize = sizeof(RILADDRESS);
    d.raOrigAddress.dwType = static_cast<DWORD>(sms.typeOfNumber);
    d.raOrigAddress.dwNumPlan = RIL_NUMPLAN_TELEPHONE;
    // The plus sign is dropped from the digits, as the type of number is passed on separately:
    // "+15550100" becomes "15550100".
    std::string digits = sms.address[0] == '+' ? sms.address.substr(1) : sms.address;
    std::u16string wide = core::FromUtf8(digits);
    // Stops one short of the array's length, which leaves room for the terminator.
    for (size_t i = 0; i < wide.size() && i + 1 < MAXLENGTH_ADDRESS; ++i)
        d.raOrigAddress.wszAddress[i] = wide[i];
    d.rmdDataCoding.cbSize = sizeof(RILMSGDCS);
    d.rmdDataCoding.dwAlphabet = sms.coding == sim::radio::Coding::Gsm7    ? RIL_DCSALPHABET_DEFAULT
                                 : sms.coding == sim::radio::Coding::Data8 ? RIL_DCSALPHABET_8BIT
                                                                           : RIL_DCSALPHABET_UCS2;
    const sim::radio::UtcTime t = sim::radio::ToUtc(sms.timeStamp);
    d.stSCReceiveTime = {static_cast<WORD>(t.year),    static_cast<WORD>(t.month),
                         static_cast<WORD>(t.weekday), static_cast<WORD>(t.day),
                         static_cast<WORD>(t.hour),    static_cast<WORD>(t.minute),
                         static_cast<WORD>(t.second),  0};
    d.cbHdrLength = static_cast<DWORD>(std::min<size_t>(sms.header.size(), MAXLENGTH_HDR));
    std::copy_n(sms.header.begin(), d.cbHdrLength, d.rgbHdr);
    std::vector<uint8_t> body = sms.data;
    // For 7-bit text the length counts septets, so it is taken before packing: 160 septets become
    // 140 bytes, but the length stays 160. UCS-2 counts two bytes as one character, and 8-bit data
    // counts bytes.
    if (sms.coding == sim::radio::Coding::Gsm7) {
        d.cchMsgLength = static_cast<DWORD>(body.size());
        body = sim::radio::PackSeptets(body);
    } else {
        d.cchMsgLength = static_cast<DWORD>(sms.coding == sim::radio::Coding::Ucs2 ? body.size() / 2 : body.size());
    }
    std::copy_n(body.begin(), std::min<size_t>(body.size(), MAXLENGTH_MSG), d.rgbMsg);
}

// Every SMS lands in the inbox, as the device's SMS router puts it there;
// the messaging store's rule clients take out those that belong to
// programs (port-addressed ones, by their time stamp).
void StoreInInbox(const sim::radio::Sms& sms)
{
    std::u16string text;
    if (sms.coding == sim::radio::Coding::Gsm7) {
        text = sim::radio::SeptetsToText(sms.data);
    } else if (sms.coding == sim::radio::Coding::Ucs2) {
        // UCS-2 arrives high byte first, so 0x04 0x10 becomes U+0410. An odd last byte is ignored.
        for (size_t i = 0; i + 1 < sms.data.size(); i += 2)
            text.push_back(static_cast<char16_t>(sms.data[i] << 8 | sms.data[i + 1]));
    } else {
        // Eight-bit data is widened byte by byte, one character for each, with no decoding.
        text.assign(sms.data.begin(), sms.data.end());
    }
    if (sim::msgstore::Deliver(sms.address, sms.timeStamp, sms.header, text) == 0 && !sms.header.empty())
        core::TraceLine("ril.dll: an SMS part from %s waits for the rest of its message", sms.address.c_str());
}

// Delivered PDUs of this device's handset become message notifications.
void Watch(std::shared_ptr<RilInstance> ril)
{
    while (ril->watching) {
        std::vector<uint8_t> pdu;
        if (!sim::radio::TakeDelivered(&pdu)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        sim::radio::Sms sms;
        std::string error;
        if (!sim::radio::DecodeDeliver(pdu, &sms, &error)) {
            core::TraceLine("ril.dll: a delivered PDU was dropped: %s", error.c_str());
            continue;
        }
        ++ril->queued;
        StoreInInbox(sms);
        // The message is already counted and in the inbox when the hold takes effect, so a test
        // can see it queued before its callback runs. Clearing watching also ends the wait, or
        // deinitializing during a hold would never finish its join.
        while (g_holdNotifications && ril->watching)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto msg = std::make_shared<RILMESSAGE>();
        FillDeliver(sms, msg.get());
        // The job owns both the message and the instance, since it may run after this loop has
        // moved on. The count drops only after the callback returns, so a callback still sees its
        // own message as queued.
        ril->callbacks->Post([ril, msg] {
            if (ril->notify)
                ril->notify(RIL_NOTIFY_MESSAGE, msg.get(), sizeof(RILMESSAGE), ril->param);
            --ril->queued;
        });
    }
}

// Accepts indexes 1 to 15, minus those the profile refuses. Only a caller that asks for the
// message class and gives a notify callback gets a watcher; others can still send and receive
// results.
HRESULT WINAPI RIL_Initialize(DWORD index, RILRESULTCALLBACK result, RILNOTIFYCALLBACK notify, DWORD classes,
                              DWORD param, HRIL* out)
{
    if (!out || index < 1 || index > 15)
        return E_INVALIDARG;
    if (NumberList("radio.refused_ril_ports").count(static_cast<int>(index)))
        return RIL_E_OPNOTALLOWED;
    auto ril = std::make_shared<RilInstance>();
    ril->result = result;
    ril->notify = notify;
    ril->param = param;
    ril->callbacks = std::make_unique<CallbackThread>();
    // The instance goes into the table before the watcher starts, so a full table leaves no
    // running thread behind.
    const uint32_t value = g_rils.Insert(ril);
    if (!value)
        return E_OUTOFMEMORY;
    if ((classes & RIL_NCLASS_MESSAGE) && notify) {
        // Set before the thread starts, as Watch() would otherwise find it false and return at
        // once. The callback thread must exist by now too, because Watch() posts to it.
        ril->watching = true;
        ril->watcher = std::thread(Watch, ril);
    }
    HRIL handle = platform::core::HandleOf<HRIL>(value);
    ++g_rilOpened;
    *out = handle;
    return S_OK;
}

HRESULT WINAPI RIL_Deinitialize(HRIL handle)
{
    // Removing the handle first means later calls no longer find it, and a second deinitialize
    // gets E_INVALIDARG.
    std::shared_ptr<RilInstance> ril = g_rils.Remove(handle);
    if (!ril)
        return E_INVALIDARG;
    // The watcher is stopped and joined before the callback thread goes away, because it posts to
    // that thread until it ends.
    ril->watching = false;
    if (ril->watcher.joinable())
        ril->watcher.join();
    // A deinitialize from inside a callback cannot wait for its own thread.
    if (ril->callbacks->Id() == std::this_thread::get_id())
        ril->callbacks.release();
    else
        ril->callbacks.reset();
    ++g_rilClosed;
    return S_OK;
}

HRESULT WINAPI RIL_GetQueuedNotifications(HRIL handle, DWORD* count)
{
    auto ril = FindRil(handle);
    if (!ril || !count)
        return E_INVALIDARG;
    *count = ril->queued;
    return S_OK;
}

// Returns a positive command id once the message passes its checks, even if the radio then refuses
// it; that outcome reaches the program through the result callback, which carries the same id.
HRESULT WINAPI RIL_SendMsg(HRIL handle, const RILMESSAGE* msg, DWORD options)
{
    auto ril = FindRil(handle);
    if (!ril || !msg || msg->cbSize != sizeof(RILMESSAGE) || msg->dwType != RIL_MSGTYPE_OUT_SUBMIT)
        return E_INVALIDARG;
    const RILMSGOUTSUBMIT& s = msg->msgOutSubmit;
    if (s.cbHdrLength > MAXLENGTH_HDR)
        return E_INVALIDARG;
    sim::radio::Sms sms;
    sms.address = Address(s.raDestAddress.wszAddress, MAXLENGTH_ADDRESS);
    sms.typeOfNumber = static_cast<int>(s.raDestAddress.dwType);
    // The type alone marks a number as international here, so the plus sign is put back for the
    // radio: "15550100" becomes "+15550100".
    if (sms.typeOfNumber == sim::radio::kTypeInternational && !sms.address.starts_with("+"))
        sms.address = "+" + sms.address;
    sms.header.assign(s.rgbHdr, s.rgbHdr + s.cbHdrLength);
    sms.messageReference = g_messageReference++ & 0xFF;
    switch (s.rmdDataCoding.dwAlphabet) {
    case RIL_DCSALPHABET_DEFAULT:
        // The length counts septets, and the second test turns them into bytes: 160 gives (1120 +
        // 7) / 8 = 140. Testing 160 first keeps the multiplication from overflowing.
        if (s.cchMsgLength > 160 || (s.cchMsgLength * 7 + 7) / 8 > MAXLENGTH_MSG)
            return E_INVALIDARG;
        sms.coding = sim::radio::Coding::Gsm7;
        sms.data = sim::radio::UnpackSeptets(s.rgbMsg, MAXLENGTH_MSG, s.cchMsgLength);
        break;
    case RIL_DCSALPHABET_UCS2:
        if (s.cchMsgLength * 2 > 140)
            return E_INVALIDARG;
        sms.coding = sim::radio::Coding::Ucs2;
        sms.data.assign(s.rgbMsg, s.rgbMsg + s.cchMsgLength * 2);
        break;
    default:
        if (s.cchMsgLength > 140)
            return E_INVALIDARG;
        sms.coding = sim::radio::Coding::Data8;
        sms.data.assign(s.rgbMsg, s.rgbMsg + s.cchMsgLength);
        break;
    }
    HRESULT command = g_nextCommand++;
    HRESULT outcome = sim::radio::Submit(sim::radio::EncodeSubmit(sms), "ril");
    // "never" drops the result, "inside" delivers it before this call returns, and any other value
    // posts it to arrive in its own time. The message has been submitted in each case.
    std::string timing = ProfileString("radio.result", "delayed");
    if (timing == "never")
        return command;
    auto report = [ril, command, outcome] {
        if (!ril->result)
            return;
        if (outcome >= 0) {
            HRESULT ok = 0;
            ril->result(RIL_RESULT_OK, command, &ok, sizeof(ok), ril->param);
        } else {
            ril->result(RIL_RESULT_ERROR, command, &outcome, sizeof(outcome), ril->param);
        }
    };
    if (timing != "inside") {
        ril->callbacks->Post(report);
        return command;
    }
    // The result is handed over before the caller has the command id.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The result still runs on the callback thread, after any jobs queued earlier; this thread
    // only waits for the flag. The flag is shared so that it lives as long as either side needs
    // it.
    ril->callbacks->Post([report, done] {
        report();
        *done = true;
    });
    while (!*done)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return command;
}

// The SMS API: one send handle per open, text in GSM 7-bit or UCS-2.
std::mutex g_smsLock;
// Carries no data: an entry in the table only proves that the handle is open.
struct SmsSession {};
platform::core::HandleMap<SmsSession> g_smsHandles{platform::core::HandleKind::Sms};  // g_smsLock

// Opens for sending text only; any other protocol or mode is refused. No event is created, so a
// caller that passes a place for one gets null.
HRESULT WINAPI SmsOpen(LPCWSTR protocol, DWORD modes, SMS_HANDLE* handle, HANDLE* event)
{
    if (!protocol || !handle || std::u16string_view(protocol) != SMS_MSGTYPE_TEXT)
        return SMS_E_INVALIDPROTOCOL;
    if (modes != SMS_MODE_SEND)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(g_smsLock);
    *handle = g_smsHandles.Add(SmsSession{});
    if (!*handle)
        return E_OUTOFMEMORY;
    if (event)
        *event = nullptr;
    return S_OK;
}

HRESULT WINAPI SmsSendMessage(SMS_HANDLE handle, const SMS_ADDRESS* smsc, const SMS_ADDRESS* destination,
                              const SYSTEMTIME* validity, const BYTE* data, DWORD size, const BYTE* provider,
                              DWORD providerSize, SMS_DATA_ENCODING encoding, DWORD options, SMS_MESSAGE_ID* id)
{
    {
        // The lock covers only the lookup, so a slow submit does not block other threads that
        // open, close or send.
        std::lock_guard<std::mutex> guard(g_smsLock);
        if (!g_smsHandles.Find(handle))
            return E_INVALIDARG;
    }
    // Size is in bytes of UTF-16 text, so it must be even. Empty text may come with a null
    // pointer.
    if (!destination || (size && !data) || size % 2 || !provider ||
        providerSize != sizeof(TEXT_PROVIDER_SPECIFIC_DATA))
        return E_INVALIDARG;
    TEXT_PROVIDER_SPECIFIC_DATA text;
    std::memcpy(&text, provider, sizeof(text));
    if (text.dwHeaderDataSize > SMS_DATAGRAM_SIZE)
        return E_INVALIDARG;
    sim::radio::Sms sms;
    sms.address = Address(destination->ptsAddress, SMS_MAX_ADDRESS_LENGTH);
    sms.typeOfNumber = static_cast<int>(destination->smsatAddressType);
    if (sms.typeOfNumber == sim::radio::kTypeInternational && !sms.address.starts_with("+"))
        sms.address = "+" + sms.address;
    sms.header.assign(text.rgbHeaderData, text.rgbHeaderData + text.dwHeaderDataSize);
    sms.messageReference = g_messageReference++ & 0xFF;
    std::u16string chars(reinterpret_cast<const char16_t*>(data), size / 2);
    // A header costs one byte more than its content, for the length byte in front of it.
    size_t headerBytes = sms.header.empty() ? 0 : sms.header.size() + 1;
    if (encoding == SMSDE_GSM) {
        sms.coding = sim::radio::Coding::Gsm7;
        if (!sim::radio::TextToSeptets(chars, &sms.data))
            return SMS_E_INVALIDDATA;
        // The header is rounded up to whole septets, as text starts on a septet boundary. A 5-byte
        // header takes 6 bytes, (48 + 6) / 7 = 7 septets, which leaves 153 for the text.
        if ((headerBytes * 8 + 6) / 7 + sms.data.size() > 160)
            return SMS_E_INVALIDDATA;
    } else if (encoding == SMSDE_UCS2) {
        sms.coding = sim::radio::Coding::Ucs2;
        for (char16_t c : chars) {
            sms.data.push_back(static_cast<uint8_t>(c >> 8));
            sms.data.push_back(static_cast<uint8_t>(c));
        }
        // With the same 5-byte header 134 bytes remain, or 67 UTF-16 units.
        if (headerBytes + sms.data.size() > 140)
            return SMS_E_INVALIDDATA;
    } else {
        return E_INVALIDARG;
    }
    HRESULT outcome = sim::radio::Submit(sim::radio::EncodeSubmit(sms), "sms");
    if (outcome < 0)
        return outcome;
    if (id)
        *id = static_cast<SMS_MESSAGE_ID>(sms.messageReference);
    return S_OK;
}

HRESULT WINAPI SmsClose(SMS_HANDLE handle)
{
    std::lock_guard<std::mutex> guard(g_smsLock);
    return g_smsHandles.Remove(handle) ? S_OK : E_INVALIDARG;
}

// WAP datagrams: each open holds a local WDP port of the process.
std::mutex g_wapLock;
platform::core::HandleMap<DWORD> g_wapPorts{platform::core::HandleKind::Wap};  // the local port; g_wapLock
std::atomic<int> g_wapReference{1};

HRESULT WINAPI WapOpen(WAP_LAYER layer, DWORD port, WAP_HANDLE* handle, HANDLE* event)
{
    if (layer != WAP_LAYER_WDP || !handle || port > 0xFFFF)
        return E_INVALIDARG;
    if (NumberList("wap.busy_ports").count(static_cast<int>(port)))
        return WAP_E_PORT_IN_USE;
    std::lock_guard<std::mutex> guard(g_wapLock);
    // The search and the Add below share one lock, so two threads cannot both take the same port.
    for (const auto& [open, held] : g_wapPorts)
        if (held == port)
            return WAP_E_PORT_IN_USE;
    *handle = g_wapPorts.Add(port);
    if (!*handle)
        return E_OUTOFMEMORY;
    if (event)
        *event = nullptr;
    return S_OK;
}

// Sends one datagram as one or more 8-bit SMS, with the handle's port as the source port. Parts go
// out in order, and the first one the radio refuses ends the call with its code.
HRESULT WINAPI WapSend(WAP_HANDLE handle, const WAP_PRIMITIVE_BASE* primitive)
{
    DWORD localPort = 0;
    {
        std::lock_guard<std::mutex> guard(g_wapLock);
        const DWORD* found = g_wapPorts.Find(handle);
        if (!found)
            return E_INVALIDARG;
        localPort = *found;
    }
    if (!primitive || primitive->wpiPrimitiveID != WAP_PRIMITIVE_ID_T_DUNITDATA)
        return E_INVALIDARG;
    const auto* unit = reinterpret_cast<const WDP_UNITDATA*>(primitive);
    // The size limit matches the splitting below: 255 parts of 128 bytes, so the part count fits
    // in one byte.
    if ((unit->base.dwValidFields & 0x1F) != 0x1F || (unit->dwUserDataSize && !unit->pbUserData) ||
        unit->dwDestinationPort > 0xFFFF || unit->dwUserDataSize > 255 * 128)
        return E_INVALIDARG;
    std::string address = Address(unit->waDestinationAddress.ptsAddress, MAX_WAP_ADDRESS_LENGTH);
    if (address.empty())
        return E_INVALIDARG;
    // Port addressing (16-bit ports) on every part; concatenation when one
    // part cannot hold the datagram.
    const std::vector<uint8_t> ports = {0x05,
                                        0x04,
                                        static_cast<uint8_t>(unit->dwDestinationPort >> 8),
                                        static_cast<uint8_t>(unit->dwDestinationPort),
                                        static_cast<uint8_t>(localPort >> 8),
                                        static_cast<uint8_t>(localPort)};
    // Of 140 bytes, one goes to the header length and six to the ports, leaving 133. The
    // concatenation element takes five more, leaving 128 in each part of a split datagram.
    const size_t single = 140 - 1 - ports.size();
    const size_t chunk = single - 5;
    size_t size = unit->dwUserDataSize;
    // Rounds up: 133 bytes fit one part, 134 need two (128 and 6), and 300 need three (128, 128
    // and 44).
    size_t parts = size <= single ? 1 : (size + chunk - 1) / chunk;
    // Taken once for each datagram, so its parts share it and the receiver can join them. It wraps
    // after 255.
    uint8_t reference = static_cast<uint8_t>(g_wapReference++);
    for (size_t part = 0; part < parts; ++part) {
        sim::radio::Sms sms;
        sms.address = address;
        sms.typeOfNumber = address.starts_with("+") ? sim::radio::kTypeInternational : sim::radio::kTypeUnknown;
        sms.coding = sim::radio::Coding::Data8;
        sms.header = ports;
        size_t offset = parts == 1 ? 0 : part * chunk;
        size_t count = parts == 1 ? size : std::min(chunk, size - offset);
        if (parts > 1) {
            // Part numbers start at 1, and the element goes in front of the ports.
            std::vector<uint8_t> concat = {0x00, 0x03, reference, static_cast<uint8_t>(parts),
                                           static_cast<uint8_t>(part + 1)};
            sms.header.insert(sms.header.begin(), concat.begin(), concat.end());
        }
        sms.data.assign(unit->pbUserData + offset, unit->pbUserData + offset + count);
        sms.messageReference = g_messageReference++ & 0xFF;
        HRESULT outcome = sim::radio::Submit(sim::radio::EncodeSubmit(sms), "wap");
        if (outcome < 0)
            return outcome;
    }
    return S_OK;
}

// Removing the handle also frees its port for the next WapOpen.
HRESULT WINAPI WapClose(WAP_HANDLE handle)
{
    std::lock_guard<std::mutex> guard(g_wapLock);
    return g_wapPorts.Remove(handle) ? S_OK : E_INVALIDARG;
}

// Drops the signature so that functions of different types fit one table; a caller must cast back
// to the exact type before calling.
template <typename F>
FARPROC Proc(F* function)
{
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

}  // namespace

std::vector<module::LibraryExport> RilExports()
{
    return {{"RIL_Initialize", 0, Proc(&RIL_Initialize)},
            {"RIL_SendMsg", 0, Proc(&RIL_SendMsg)},
            {"RIL_Deinitialize", 0, Proc(&RIL_Deinitialize)},
            {"RIL_GetQueuedNotifications", 0, Proc(&RIL_GetQueuedNotifications)}};
}

std::vector<module::LibraryExport> SmsExports()
{
    return {{"SmsOpen", 0, Proc(&SmsOpen)},
            {"SmsSendMessage", 0, Proc(&SmsSendMessage)},
            {"SmsClose", 0, Proc(&SmsClose)}};
}

std::vector<module::LibraryExport> WapExports()
{
    return {{"WapOpen", 0, Proc(&WapOpen)}, {"WapSend", 0, Proc(&WapSend)}, {"WapClose", 0, Proc(&WapClose)}};
}

// Counts successful opens only. Less RilCloseCount(), it gives the instances still open, which
// lets a test find a handle left behind.
int RilOpenCount()
{
    return g_rilOpened;
}

int RilCloseCount()
{
    return g_rilClosed;
}

void HoldRilNotifications(bool hold)
{
    g_holdNotifications = hold;
}

}  // namespace platform::device
