#include "sms_msg_store.h"

#include "push_registry_store.h"

#include "utils/exceptions.h"
#include "utils/reg_util.h"
#include "utils/socket_stream.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <algorithm>

namespace {

bool SameMessage(const SmsMsg& a, const SmsMsg& b)
{
    return a.destPort == b.destPort && a.srcPort == b.srcPort && a.reference == b.reference &&
           a.referenceWidth == b.referenceWidth && a.totalParts == b.totalParts && a.address == b.address &&
           a.binary == b.binary;
}

}  // namespace

void SmsMsgStore::CheckIndex(int index)
{
    if (index < 0 || index >= kSlots)
        throw IOException::WithPlainCode(u"msgIndex out of bound", IOERR_INVALID_ARG);
}

int SmsMsgStore::AddMsgLocked(std::unique_ptr<GenericMsg> msg)
{
    for (int i = 0; i < kSlots; ++i) {
        if (!slots_[i]) {
            slots_[i] = std::move(msg);
            return i;
        }
    }
    return -1;
}

int SmsMsgStore::AddMsg(std::unique_ptr<GenericMsg> msg)
{
    std::lock_guard<std::mutex> guard(lock_);
    return AddMsgLocked(std::move(msg));
}

int SmsMsgStore::FindSmsMsgByTimeStamp(int64_t timeStamp)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = 0; i < kSlots; ++i) {
        auto* sms = dynamic_cast<SmsMsg*>(slots_[i].get());
        if (sms && sms->timeStamp == timeStamp)
            return i;
    }
    return -1;
}

int SmsMsgStore::FindSmsMsgByDstPort(int port, std::u16string* address)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = 0; i < kSlots; ++i) {
        auto* sms = dynamic_cast<SmsMsg*>(slots_[i].get());
        if (sms && sms->destPort == port) {
            if (address)
                *address = sms->address;
            return i;
        }
    }
    return -1;
}

GenericMsg* SmsMsgStore::GetMsg(int index)
{
    CheckIndex(index);
    std::lock_guard<std::mutex> guard(lock_);
    return slots_[index].get();
}

void SmsMsgStore::RemoveMsg(int index)
{
    TakeMsg(index);
}

std::unique_ptr<GenericMsg> SmsMsgStore::TakeMsg(int index)
{
    CheckIndex(index);
    std::lock_guard<std::mutex> guard(lock_);
    return std::move(slots_[index]);
}

void SmsMsgStore::ExpirePartsLocked(DWORD now)
{
    auto expired = [&](const WaitingPart& p) { return now - p.arrived >= partLifetimeMs; };
    auto end = std::remove_if(parts_.begin(), parts_.end(), expired);
    if (end != parts_.end())
        TraceLog_PrintfA(TRACE_WARN, "SmsMsgStore::AddSegment", __LINE__, false, true,
                         "%d parts given up: the rest of their message never came",
                         static_cast<int>(parts_.end() - end));
    parts_.erase(end, parts_.end());
}

void SmsMsgStore::MakeRoomLocked(const std::u16string& sender)
{
    int held = 0;
    for (const WaitingPart& p : parts_)
        held += p.msg->address == sender ? 1 : 0;
    if (held >= kMaxPartsPerSender) {
        auto oldest = std::find_if(parts_.begin(), parts_.end(),
                                   [&](const WaitingPart& p) { return p.msg->address == sender; });
        TraceLog_PrintfA(TRACE_WARN, "SmsMsgStore::AddSegment", __LINE__, false, true,
                         "the sender holds %d waiting parts, its oldest is given up", held);
        parts_.erase(oldest);
    }
    if (static_cast<int>(parts_.size()) >= kMaxParts) {
        TraceLog_PrintfA(TRACE_WARN, "SmsMsgStore::AddSegment", __LINE__, false, true,
                         "%d parts wait, the oldest is given up", static_cast<int>(parts_.size()));
        parts_.erase(parts_.begin());
    }
}

SmsMsgStore::SegmentResult SmsMsgStore::AddSegment(std::unique_ptr<SmsMsg> msg, int* slot)
{
    *slot = -1;
    std::lock_guard<std::mutex> guard(lock_);
    int total = msg->totalParts;
    if (total == 0) {
        *slot = AddMsgLocked(std::move(msg));
        return *slot < 0 ? SegmentResult::kDropped : SegmentResult::kComplete;
    }
    if (msg->sequence == 0 || msg->sequence > total) {
        TraceLog_PrintfA(TRACE_WARN, "SmsMsgStore::AddSegment", __LINE__, false, true,
                         "part %d of %d dropped: no such part number", msg->sequence, total);
        return SegmentResult::kDropped;
    }
    const DWORD now = clock();
    ExpirePartsLocked(now);

    std::vector<int> positions(static_cast<size_t>(total), -1);
    int count = 0;
    for (size_t i = 0; i < parts_.size(); ++i) {
        const SmsMsg& part = *parts_[i].msg;
        if (!SameMessage(part, *msg))
            continue;
        if (part.sequence == msg->sequence) {
            TraceLog_PrintfA(TRACE_WARN, "SmsMsgStore::AddSegment", __LINE__, false, true,
                             "part %d of %d (reference %d) dropped: already received", msg->sequence, total,
                             msg->reference);
            return SegmentResult::kDropped;
        }
        positions[part.sequence - 1] = static_cast<int>(i);
        ++count;
    }

    if (count < total - 1) {
        MakeRoomLocked(msg->address);
        parts_.push_back({std::move(msg), now});
        return SegmentResult::kIncomplete;
    }

    auto whole = std::make_unique<SmsMsg>(*msg);
    whole->text.clear();
    whole->payload.Resize(0);
    for (int position : positions)
        whole->AppendPayload(position >= 0 ? *parts_[position].msg : *msg);
    // The parts taken go, the others keep their order.
    std::vector<WaitingPart> rest;
    rest.reserve(parts_.size());
    for (size_t i = 0; i < parts_.size(); ++i)
        if (std::find(positions.begin(), positions.end(), static_cast<int>(i)) == positions.end())
            rest.push_back(std::move(parts_[i]));
    parts_ = std::move(rest);
    msg.reset();
    *slot = AddMsgLocked(std::move(whole));
    return *slot < 0 ? SegmentResult::kDropped : SegmentResult::kComplete;
}

int SmsMsgStore::PendingParts()
{
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(parts_.size());
}

void SmsMsgStore::AddTimeStamp(int64_t timeStamp, const std::u16string& address)
{
    std::lock_guard<std::mutex> guard(lock_);
    timeStamps_.push_back({timeStamp, address});
    while (timeStamps_.size() > kMaxTimeStamps)
        timeStamps_.pop_front();
}

bool SmsMsgStore::IsMoltraOnlyTimeStamp(int64_t timeStamp)
{
    std::lock_guard<std::mutex> guard(lock_);
    return std::any_of(timeStamps_.begin(), timeStamps_.end(),
                       [&](const RecordedPart& p) { return p.timeStamp == timeStamp; });
}

bool SmsMsgStore::IsMoltraOnlyMessage(int64_t timeStamp, const std::u16string& address)
{
    std::lock_guard<std::mutex> guard(lock_);
    return std::any_of(timeStamps_.begin(), timeStamps_.end(),
                       [&](const RecordedPart& p) { return p.timeStamp == timeStamp && p.address == address; });
}

bool SmsListener::IsAlive() const
{
    return IsWindow(window) != FALSE;
}

void SmsListener::DiscardPendingMsgs(SmsMsgStore& store) const
{
    for (int slot = store.FindSmsMsgByDstPort(port); slot >= 0; slot = store.FindSmsMsgByDstPort(port))
        store.RemoveMsg(slot);
}

void SmsListenerList::AddListener(std::shared_ptr<SmsListener> listener)
{
    std::lock_guard<std::mutex> guard(lock_);
    listeners_.push_back(std::move(listener));
}

std::shared_ptr<SmsListener> SmsListenerList::FindListener(int port)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& listener : listeners_)
        if (listener->port == port)
            return listener;
    return nullptr;
}

void SmsListenerList::RemoveListener(const std::shared_ptr<SmsListener>& listener)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = std::find(listeners_.begin(), listeners_.end(), listener);
        if (found == listeners_.end())
            return;
        listeners_.erase(found);
    }
    if (!IsPushRegisteredPort(listener->port))
        listener->DiscardPendingMsgs(store_);
}

bool IsPushRegisteredPort(int port)
{
    std::u16string portText;
    StringUtil::FormatW(&portText, u"%d", port);
    std::u16string filter, suite, vendor, midletClass;
    return SUCCEEDED(PushRegistry::Query(u"sms", portText.c_str(), filter, suite, vendor, midletClass));
}

bool MatchSenderFilter(const std::u16string& filter, const std::u16string& address)
{
    size_t f = 0;
    size_t a = 0;
    // The part before the first '*' matches from the start.
    while (f < filter.size() && filter[f] != u'*') {
        if (a >= address.size() || (filter[f] != u'?' && filter[f] != address[a]))
            return false;
        ++f;
        ++a;
    }
    size_t star = std::u16string::npos;
    size_t resume = 0;
    while (a < address.size()) {
        if (f < filter.size() && filter[f] == u'*') {
            star = f++;
            resume = a;
        } else if (f < filter.size() && (filter[f] == u'?' || filter[f] == address[a])) {
            ++f;
            ++a;
        } else if (star != std::u16string::npos) {
            f = star + 1;
            a = ++resume;
        } else {
            return false;
        }
    }
    while (f < filter.size() && filter[f] == u'*')
        ++f;
    return f == filter.size();
}

bool LaunchPushMidlet(int port, const std::u16string& address)
{
    std::u16string portText;
    StringUtil::FormatW(&portText, u"%d", port);
    std::u16string filter, suite, vendor, midletClass;
    HRESULT hr = PushRegistry::Query(u"sms", portText.c_str(), filter, suite, vendor, midletClass);
    if (FAILED(hr))
        return false;
    if (!MatchSenderFilter(filter, address))
        return false;
    // The names go between double quotes on the VM's command line: a quote
    // inside one would end it early and let the rest pass as more keys.
    for (const std::u16string* name : {&suite, &vendor, &midletClass}) {
        if (name->find(u'"') != std::u16string::npos) {
            TraceLog_PrintfW(TRACE_ERROR, "LaunchPushMidlet", __LINE__, false, true,
                             u"push registration of port %d holds a name with a double quote, not launched", port);
            return false;
        }
    }
    std::u16string dir;
    GetMoltraRegString(dir, SettingName::kMoltraDir);
    if (dir.empty()) {
        TraceLog_PrintfA(TRACE_ERROR, "LaunchPushMidlet", __LINE__, false, true, "Moltra_Dir is not set");
        return false;
    }
    std::u16string cmdLine;
    StringUtil::FormatW(&cmdLine, u"-PushMidlet -SuiteName \"%s\" -VendorName \"%s\" -MIDletClass \"%s\"",
                        suite.c_str(), vendor.c_str(), midletClass.c_str());
    return LaunchProcess(dir + u"\\Moltra_VM.exe", cmdLine);
}

bool PushLaunches::LaunchOnce(int port, const std::u16string& address)
{
    std::u16string portText;
    StringUtil::FormatW(&portText, u"%d", port);
    std::u16string filter, suite, vendor, midletClass;
    if (FAILED(PushRegistry::Query(u"sms", portText.c_str(), filter, suite, vendor, midletClass)) ||
        !MatchSenderFilter(filter, address))
        return false;
    // Held across the launch: the radio thread and a connection thread must
    // not both start the MIDlet.
    std::lock_guard<std::mutex> guard(lock_);
    PortState& state = ports_[port];
    const DWORD now = GetTickCount();
    if (state.outstanding && now - state.launched < outstandingMs)
        return true;
    if (!LaunchPushMidlet(port, address)) {
        state.outstanding = false;
        return false;
    }
    state.outstanding = true;
    state.launched = now;
    return true;
}

void PushLaunches::Answered(int port)
{
    std::lock_guard<std::mutex> guard(lock_);
    PortState& state = ports_[port];
    state.outstanding = false;
    state.fetched = false;
}

void PushLaunches::Fetched(int port)
{
    std::lock_guard<std::mutex> guard(lock_);
    ports_[port].fetched = true;
}

void PushLaunches::ListenerGone(SmsMsgStore& store, int port)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        PortState& state = ports_[port];
        if (!state.fetched)
            return;
        state.fetched = false;
    }
    std::u16string address;
    if (store.FindSmsMsgByDstPort(port, &address) >= 0)
        LaunchOnce(port, address);
}
