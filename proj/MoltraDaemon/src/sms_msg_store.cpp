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

int SmsMsgStore::WaitingMessagesLocked(const std::u16string& sender) const
{
    std::vector<const SmsMsg*> messages;
    for (const WaitingPart& p : parts_) {
        if (p.msg->address != sender)
            continue;
        auto same = [&](const SmsMsg* m) { return SameMessage(*m, *p.msg); };
        if (std::none_of(messages.begin(), messages.end(), same))
            messages.push_back(p.msg.get());
    }
    return static_cast<int>(messages.size());
}

const SmsMsg& SmsMsgStore::FloodVictimLocked(const SmsMsg& part) const
{
    // A sender's count takes in the new part and the rest of its message.
    std::map<std::u16string, int> held{{part.address, 1}};
    for (const WaitingPart& p : parts_)
        ++held[p.msg->address];
    // Oldest first: the heaviest sender's first part outside the new part's
    // message (one message never fills the places) is its oldest message.
    const SmsMsg* victim = nullptr;
    for (const WaitingPart& p : parts_)
        if (!SameMessage(*p.msg, part) && (!victim || held[p.msg->address] > held[victim->address]))
            victim = p.msg.get();
    return *victim;
}

void SmsMsgStore::GiveUpMessageLocked(const SmsMsg& member)
{
    const SmsMsg key = member;
    std::erase_if(parts_, [&](const WaitingPart& p) { return SameMessage(*p.msg, key); });
}

void SmsMsgStore::MakeRoomLocked(const SmsMsg& part, bool newMessage)
{
    if (newMessage) {
        const int waiting = WaitingMessagesLocked(part.address);
        if (waiting >= kMaxMessagesPerSender) {
            auto oldest = std::find_if(parts_.begin(), parts_.end(),
                                       [&](const WaitingPart& p) { return p.msg->address == part.address; });
            TraceLog_PrintfA(TRACE_WARN, "SmsMsgStore::AddSegment", __LINE__, false, true,
                             "the sender has %d messages waiting, its oldest is given up", waiting);
            GiveUpMessageLocked(*oldest->msg);
        }
    }
    while (static_cast<int>(parts_.size()) >= kMaxParts) {
        TraceLog_PrintfA(TRACE_WARN, "SmsMsgStore::AddSegment", __LINE__, false, true,
                         "%d parts wait, the oldest message of the sender holding the most is given up",
                         static_cast<int>(parts_.size()));
        GiveUpMessageLocked(FloodVictimLocked(part));
    }
}

bool SmsMsgStore::FindPartsLocked(const SmsMsg& part, std::vector<int>& positions, int* count) const
{
    *count = 0;
    for (size_t i = 0; i < parts_.size(); ++i) {
        const SmsMsg& waiting = *parts_[i].msg;
        if (!SameMessage(waiting, part))
            continue;
        if (waiting.sequence == part.sequence) {
            TraceLog_PrintfA(TRACE_WARN, "SmsMsgStore::AddSegment", __LINE__, false, true,
                             "part %d of %d (reference %d) dropped: already received", part.sequence,
                             part.totalParts, part.reference);
            return false;
        }
        positions[waiting.sequence - 1] = static_cast<int>(i);
        ++*count;
    }
    return true;
}

int SmsMsgStore::CombineLocked(std::unique_ptr<SmsMsg> last, const std::vector<int>& positions, InboxCopy* copy)
{
    auto whole = std::make_unique<SmsMsg>(*last);
    whole->text.clear();
    whole->payload.Resize(0);
    int64_t latest = last->timeStamp;
    for (int position : positions) {
        const SmsMsg& part = position >= 0 ? *parts_[position].msg : *last;
        whole->AppendPayload(part);
        latest = std::max(latest, part.timeStamp);
    }
    if (copy)
        *copy = {latest, SmsTextDigest(whole->InboxText())};
    // The parts taken go, the others keep their order.
    std::vector<WaitingPart> rest;
    rest.reserve(parts_.size());
    for (size_t i = 0; i < parts_.size(); ++i)
        if (std::find(positions.begin(), positions.end(), static_cast<int>(i)) == positions.end())
            rest.push_back(std::move(parts_[i]));
    parts_ = std::move(rest);
    return AddMsgLocked(std::move(whole));
}

SmsMsgStore::SegmentResult SmsMsgStore::AddSegment(std::unique_ptr<SmsMsg> msg, int* slot, InboxCopy* copy)
{
    *slot = -1;
    std::lock_guard<std::mutex> guard(lock_);
    const int total = msg->totalParts;
    if (total == 0) {
        if (copy)
            *copy = {msg->timeStamp, SmsTextDigest(msg->InboxText())};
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
    if (!FindPartsLocked(*msg, positions, &count))
        return SegmentResult::kDropped;
    if (count < total - 1) {
        MakeRoomLocked(*msg, count == 0);
        parts_.push_back({std::move(msg), now});
        return SegmentResult::kIncomplete;
    }
    *slot = CombineLocked(std::move(msg), positions, copy);
    return *slot < 0 ? SegmentResult::kDropped : SegmentResult::kComplete;
}

int SmsMsgStore::PendingParts()
{
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(parts_.size());
}

bool SmsMsgStore::HasWaitingParts(const std::u16string& address)
{
    std::lock_guard<std::mutex> guard(lock_);
    return std::any_of(parts_.begin(), parts_.end(),
                       [&](const WaitingPart& p) { return p.msg->address == address; });
}

void SmsMsgStore::AddTimeStamp(int64_t timeStamp, const std::u16string& address, uint64_t textDigest)
{
    std::lock_guard<std::mutex> guard(lock_);
    timeStamps_.push_back({timeStamp, address, textDigest, false});
    while (timeStamps_.size() > kMaxTimeStamps)
        timeStamps_.pop_front();
}

bool SmsMsgStore::IsMoltraOnlyTimeStamp(int64_t timeStamp)
{
    std::lock_guard<std::mutex> guard(lock_);
    return std::any_of(timeStamps_.begin(), timeStamps_.end(),
                       [&](const RecordedMessage& m) { return m.timeStamp == timeStamp; });
}

bool SmsMsgStore::ClaimMoltraOnlyMessage(int64_t timeStamp, const std::u16string& address, uint64_t textDigest)
{
    std::lock_guard<std::mutex> guard(lock_);
    auto found = std::find_if(timeStamps_.begin(), timeStamps_.end(), [&](const RecordedMessage& m) {
        return !m.claimed && m.timeStamp == timeStamp && m.textDigest == textDigest && m.address == address;
    });
    if (found == timeStamps_.end())
        return false;
    found->claimed = true;
    return true;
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
