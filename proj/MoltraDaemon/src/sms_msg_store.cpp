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

int SmsMsgStore::FindSmsMsgByDstPort(int port)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = 0; i < kSlots; ++i) {
        auto* sms = dynamic_cast<SmsMsg*>(slots_[i].get());
        if (sms && sms->destPort == port)
            return i;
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

    std::vector<int> positions(static_cast<size_t>(total), -1);
    int count = 0;
    for (int i = 0; i < kSlots; ++i) {
        auto* part = dynamic_cast<SmsMsg*>(slots_[i].get());
        if (!part || !SameMessage(*part, *msg))
            continue;
        if (part->sequence == msg->sequence) {
            TraceLog_PrintfA(TRACE_WARN, "SmsMsgStore::AddSegment", __LINE__, false, true,
                             "part %d of %d (reference %d) dropped: already stored in slot %d", msg->sequence,
                             total, msg->reference, i);
            return SegmentResult::kDropped;
        }
        positions[part->sequence - 1] = i;
        ++count;
    }

    if (count < total - 1) {
        *slot = AddMsgLocked(std::move(msg));
        return *slot < 0 ? SegmentResult::kDropped : SegmentResult::kIncomplete;
    }

    auto whole = std::make_unique<SmsMsg>(*msg);
    whole->text.clear();
    whole->payload.Resize(0);
    for (int position : positions) {
        if (position >= 0) {
            whole->AppendPayload(static_cast<const SmsMsg&>(*slots_[position]));
            slots_[position].reset();
        } else {
            whole->AppendPayload(*msg);
        }
    }
    msg.reset();
    *slot = AddMsgLocked(std::move(whole));
    return *slot < 0 ? SegmentResult::kDropped : SegmentResult::kComplete;
}

void SmsMsgStore::AddTimeStamp(int64_t timeStamp)
{
    std::lock_guard<std::mutex> guard(lock_);
    timeStamps_.push_back(timeStamp);
}

bool SmsMsgStore::IsMoltraOnlyTimeStamp(int64_t timeStamp)
{
    std::lock_guard<std::mutex> guard(lock_);
    return std::find(timeStamps_.begin(), timeStamps_.end(), timeStamp) != timeStamps_.end();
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
    listener->DiscardPendingMsgs(store_);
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
    GetMoltraRegString(dir, u"Moltra_Dir");
    if (dir.empty()) {
        TraceLog_PrintfA(TRACE_ERROR, "LaunchPushMidlet", __LINE__, false, true, "Moltra_Dir is not set");
        return false;
    }
    std::u16string cmdLine;
    StringUtil::FormatW(&cmdLine, u"-PushMidlet -SuiteName \"%s\" -VendorName \"%s\" -MIDletClass \"%s\"",
                        suite.c_str(), vendor.c_str(), midletClass.c_str());
    return LaunchProcess(dir + u"\\Moltra_VM.exe", cmdLine);
}
