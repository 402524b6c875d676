/*
 * Keeps received messages in a fixed set of slots until a listener takes them, and starts a MIDlet
 * for a push-registered port that has none. AddSegment gathers the parts of a long message and
 * puts it into a slot only when whole. The store also remembers the messages taken, so that each
 * record can be claimed once against its inbox copy. PushLaunches allows one unanswered launch per
 * port and watches each started process on a thread, whose end may lead to another launch. Store,
 * listener list and launches have a lock each; a method ending in Locked expects its caller to
 * hold it.
 */
#include "sms_msg_store.h"

#include "push_registry_store.h"

#include "utils/exceptions.h"
#include "utils/reg_util.h"
#include "utils/socket_stream.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <algorithm>
#include <utility>

namespace {

// Sequence and time stamp are left out because they differ between parts of one message. The
// reference width counts: reference 7 sent as 8 bits and reference 7 sent as 16 bits are two
// messages.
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

// Takes the lowest free slot. With every slot in use it returns -1, and the message is destroyed
// along with the parameter.
int SmsMsgStore::AddMsgLocked(std::unique_ptr<GenericMsg> msg)
{
    for (int i = 0; i < kSlots; ++i) {
        if (!slots_[i]) {
            slots_[i] = std::move(msg);
            // Slots are reused, so their index says nothing about age; this rising number does,
            // and FindSmsMsgByDstPort compares it.
            arrivals_[i] = ++lastArrival_;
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

// With equal time stamps the lowest slot wins, not the earliest arrival. The cast gives null for
// an empty slot as well as for a message of another kind, so both are passed over.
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

// Returns the earliest arrival for the port: with arrival 9 in slot 0 and arrival 5 in slot 3,
// slot 3 is returned. The address is written only when a message is found, and may be null when
// the caller does not need it.
int SmsMsgStore::FindSmsMsgByDstPort(int port, std::u16string* address)
{
    std::lock_guard<std::mutex> guard(lock_);
    int first = -1;
    for (int i = 0; i < kSlots; ++i) {
        auto* sms = dynamic_cast<SmsMsg*>(slots_[i].get());
        if (sms && sms->destPort == port && (first < 0 || arrivals_[i] < arrivals_[first]))
            first = i;
    }
    if (first >= 0 && address)
        *address = dynamic_cast<SmsMsg&>(*slots_[first]).address;
    return first;
}

// The slot keeps ownership, and the lock is released on return, so the pointer holds only until
// the slot's message is taken or removed. An empty slot gives null; an index out of range throws.
GenericMsg* SmsMsgStore::GetMsg(int index)
{
    CheckIndex(index);
    std::lock_guard<std::mutex> guard(lock_);
    return slots_[index].get();
}

void SmsMsgStore::RemoveMsg(int index)
{
    // The returned pointer is dropped here, which destroys the message after the store's lock has
    // been released.
    TakeMsg(index);
}

std::unique_ptr<GenericMsg> SmsMsgStore::TakeMsg(int index)
{
    CheckIndex(index);
    std::lock_guard<std::mutex> guard(lock_);
    // Moving out leaves the slot null, which is what marks it free for AddMsgLocked. Taking from
    // an empty slot returns null and is no error.
    return std::move(slots_[index]);
}

// Parts age one by one, so an early part can go while later ones of its message stay. The kept
// parts hold their arrival order, on which the searches for the oldest message rely.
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
    // Holds one part for each distinct message. Parts 1 and 2 of reference 7 with part 1 of
    // reference 8, otherwise alike, count as two messages.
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

// Needs at least one waiting part outside the new part's message, since the result is
// dereferenced. The reference points into parts_ and ends with the next change to it.
const SmsMsg& SmsMsgStore::FloodVictimLocked(const SmsMsg& part) const
{
    // A sender's count takes in the new part and the rest of its message.
    std::map<std::u16string, int> held{{part.address, 1}};
    for (const WaitingPart& p : parts_)
        ++held[p.msg->address];
    // Oldest first: the heaviest sender's first part outside the new part's
    // message (one message never fills the places) is its oldest message.
    const SmsMsg* victim = nullptr;
    // Only a strictly greater count replaces the victim, so among equal senders the part that has
    // waited longest stays chosen. If A and B have two parts each waiting and the new one is A's,
    // A counts 3 against 2 and loses its oldest other message.
    for (const WaitingPart& p : parts_)
        if (!SameMessage(*p.msg, part) && (!victim || held[p.msg->address] > held[victim->address]))
            victim = p.msg.get();
    return *victim;
}

void SmsMsgStore::GiveUpMessageLocked(const SmsMsg& member)
{
    // The caller's reference usually points at a part inside parts_, which the erase below
    // destroys or moves. The comparison therefore works on a copy.
    const SmsMsg key = member;
    std::erase_if(parts_, [&](const WaitingPart& p) { return SameMessage(*p.msg, key); });
}

// Applies the limit per sender first, then the limit on all parts, so that the caller can append
// one part afterwards. Erasing shifts the indexes of parts_, so positions found earlier are void
// after this call.
void SmsMsgStore::MakeRoomLocked(const SmsMsg& part, bool newMessage)
{
    // A further part of a message already waiting does not raise the sender's message count, so
    // only a first part is held to that limit.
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
    // Each pass gives up a whole message, hence at least one part, so the loop ends with a place
    // free.
    while (static_cast<int>(parts_.size()) >= kMaxParts) {
        TraceLog_PrintfA(TRACE_WARN, "SmsMsgStore::AddSegment", __LINE__, false, true,
                         "%d parts wait, the oldest message of the sender holding the most is given up",
                         static_cast<int>(parts_.size()));
        GiveUpMessageLocked(FloodVictimLocked(part));
    }
}

// Fills positions, which must come with totalParts entries of -1, with indexes into parts_. With
// part 1 at index 4, part 3 at index 0 and part 2 of 3 arriving, it becomes {4, -1, 0} and count
// is 2. A repeated part gives false, and positions is then not to be used.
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
        // The index stays in range because AddSegment refuses sequence numbers outside 1 to
        // totalParts before storing, and SameMessage demands an equal totalParts.
        positions[waiting.sequence - 1] = static_cast<int>(i);
        ++*count;
    }
    return true;
}

// Expects exactly one -1 in positions, the place of the last part. The waiting parts are used up
// even when no slot is free and -1 is returned.
int SmsMsgStore::CombineLocked(std::unique_ptr<SmsMsg> last, const std::vector<int>& positions, InboxCopy* copy)
{
    // The copy brings over address, ports and the other header fields. Its content is then
    // emptied, because the last part to arrive need not be the last in sequence and is appended
    // again at its own place.
    auto whole = std::make_unique<SmsMsg>(*last);
    whole->text.clear();
    whole->payload.Resize(0);
    int64_t latest = last->timeStamp;
    for (int position : positions) {
        const SmsMsg& part = position >= 0 ? *parts_[position].msg : *last;
        whole->AppendPayload(part);
        latest = std::max(latest, part.timeStamp);
    }
    // Must be filled before the message is moved into its slot. It carries the latest time stamp
    // of all parts and the digest of the joined text, not those of a single part.
    if (copy)
        *copy = {latest, SmsTextDigest(whole->InboxText())};
    // The parts taken go, the others keep their order.
    std::vector<WaitingPart> rest;
    rest.reserve(parts_.size());
    // The positions are indexes into the old vector, so the remaining parts are collected in a
    // second one instead of being erased in place.
    for (size_t i = 0; i < parts_.size(); ++i)
        if (std::find(positions.begin(), positions.end(), static_cast<int>(i)) == positions.end())
            rest.push_back(std::move(parts_[i]));
    parts_ = std::move(rest);
    return AddMsgLocked(std::move(whole));
}

// Returns kComplete with the slot set, kIncomplete while parts are missing, or kDropped for a
// repeated part, a wrong part number or a full store. The lock is held throughout, so two parts
// arriving together cannot both miss each other.
SmsMsgStore::SegmentResult SmsMsgStore::AddSegment(std::unique_ptr<SmsMsg> msg, int* slot, InboxCopy* copy)
{
    *slot = -1;
    std::lock_guard<std::mutex> guard(lock_);
    const int total = msg->totalParts;
    // Zero parts means there was no concatenation element, so the message is whole as it stands. A
    // total of 1 takes the path below and is combined at once, as 0 waiting parts are enough.
    if (total == 0) {
        if (copy)
            *copy = {msg->timeStamp, SmsTextDigest(msg->InboxText())};
        *slot = AddMsgLocked(std::move(msg));
        return *slot < 0 ? SegmentResult::kDropped : SegmentResult::kComplete;
    }
    // Sequence numbers start at 1; the check also protects the indexing by sequence - 1 in
    // FindPartsLocked.
    if (msg->sequence == 0 || msg->sequence > total) {
        TraceLog_PrintfA(TRACE_WARN, "SmsMsgStore::AddSegment", __LINE__, false, true,
                         "part %d of %d dropped: no such part number", msg->sequence, total);
        return SegmentResult::kDropped;
    }
    const DWORD now = clock();
    // Done before the search, so that an outdated part whose reference is in use again neither
    // joins the new message nor makes a new part look repeated.
    ExpirePartsLocked(now);
    std::vector<int> positions(static_cast<size_t>(total), -1);
    int count = 0;
    if (!FindPartsLocked(*msg, positions, &count))
        return SegmentResult::kDropped;
    // The count leaves out the part in hand. Of 3 parts, with 1 waiting this one waits too; with 2
    // waiting it completes the message.
    if (count < total - 1) {
        MakeRoomLocked(*msg, count == 0);
        parts_.push_back({std::move(msg), now});
        return SegmentResult::kIncomplete;
    }
    *slot = CombineLocked(std::move(msg), positions, copy);
    return *slot < 0 ? SegmentResult::kDropped : SegmentResult::kComplete;
}

// Expiry runs only when AddSegment gets another numbered part, so parts past their lifetime may
// still be counted here, and likewise found by HasWaitingParts.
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
    // The oldest records go first, claimed or not, which keeps the list bounded.
    while (timeStamps_.size() > kMaxTimeStamps)
        timeStamps_.pop_front();
}

// A mere look at the records: address, text and the claimed mark are ignored, and nothing is
// marked.
bool SmsMsgStore::IsMoltraOnlyTimeStamp(int64_t timeStamp)
{
    std::lock_guard<std::mutex> guard(lock_);
    return std::any_of(timeStamps_.begin(), timeStamps_.end(),
                       [&](const RecordedMessage& m) { return m.timeStamp == timeStamp; });
}

// Each record answers one claim. Two identical messages recorded twice can be claimed twice, and a
// third claim is refused.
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
    // The port is searched again after every removal, until no message for it is left.
    for (int slot = store.FindSmsMsgByDstPort(port); slot >= 0; slot = store.FindSmsMsgByDstPort(port))
        store.RemoveMsg(slot);
}

void SmsListenerList::AddListener(std::shared_ptr<SmsListener> listener)
{
    std::lock_guard<std::mutex> guard(lock_);
    listeners_.push_back(std::move(listener));
}

// The first listener added for a port wins. The shared pointer returned keeps the listener usable
// even if another thread removes it from the list meanwhile.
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
        // The lock covers the list alone and is released before the registry and the store are
        // used.
        std::lock_guard<std::mutex> guard(lock_);
        auto found = std::find(listeners_.begin(), listeners_.end(), listener);
        // Whoever removes the listener first also clears its messages. A second call ends here and
        // so cannot discard messages that arrived for a successor on the port.
        if (found == listeners_.end())
            return;
        listeners_.erase(found);
    }
    if (!IsPushRegisteredPort(listener->port))
        listener->DiscardPendingMsgs(store_);
}

bool IsPushRegisteredPort(int port)
{
    PushRegistration registration;
    return QueryPushRegistration(port, &registration);
}

// The filter must cover the whole address: '?' stands for one character, '*' for any run, even an
// empty one. An empty filter matches only an empty address.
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
            // Notes where to return on a mismatch: the filter place of the latest '*' and the
            // address place where its run starts. At first the run is taken as empty.
            star = f++;
            resume = a;
        } else if (f < filter.size() && (filter[f] == u'?' || filter[f] == address[a])) {
            ++f;
            ++a;
        } else if (star != std::u16string::npos) {
            // Lets the latest '*' swallow one more character and tries again behind it. For "1*23"
            // on "12323", the first "23" fits but leaves "23" over, so the '*' grows until it
            // covers that first "23" and the match succeeds.
            f = star + 1;
            a = ++resume;
        } else {
            return false;
        }
    }
    // The address is used up, so only further '*' may remain: "12*" matches "12", while "12?" does
    // not.
    while (f < filter.size() && filter[f] == u'*')
        ++f;
    return f == filter.size();
}

namespace {

// "push start of port 5000 for demo.SmsPush of suite "Demo" (Moltra)": how a
// launch's trace names it.
std::u16string DescribeLaunch(int port, const PushRegistration& registration)
{
    std::u16string text;
    StringUtil::FormatW(&text, u"push start of port %d for %s of suite \"%s\" (%s)", port,
                        registration.midletClass.c_str(), registration.suite.c_str(), registration.vendor.c_str());
    return text;
}

}  // namespace

bool QueryPushRegistration(int port, PushRegistration* registration)
{
    std::u16string portText;
    StringUtil::FormatW(&portText, u"%d", port);
    return SUCCEEDED(PushRegistry::Query(u"sms", portText.c_str(), registration->filter, registration->suite,
                                         registration->vendor, registration->midletClass));
}

// Returns the handle of the started process, which the caller must close, or null when nothing was
// started.
HANDLE StartPushMidlet(int port, const PushRegistration& registration)
{
    const std::u16string launch = DescribeLaunch(port, registration);
    // The names go between double quotes on the VM's command line: a quote
    // inside one would end it early and let the rest pass as more keys.
    for (const std::u16string* name : {&registration.suite, &registration.vendor, &registration.midletClass}) {
        if (name->find(u'"') != std::u16string::npos) {
            TraceLog_PrintfW(TRACE_ERROR, "LaunchPushMidlet", __LINE__, false, true,
                             u"%s refused: a name of the registration holds a double quote", launch.c_str());
            return nullptr;
        }
    }
    std::u16string dir;
    GetMoltraRegString(dir, SettingName::kMoltraDir);
    if (dir.empty()) {
        TraceLog_PrintfW(TRACE_ERROR, "LaunchPushMidlet", __LINE__, false, true,
                         u"%s failed: Moltra_Dir is not set", launch.c_str());
        return nullptr;
    }
    std::u16string cmdLine;
    StringUtil::FormatW(&cmdLine, u"-PushMidlet -SuiteName \"%s\" -VendorName \"%s\" -MIDletClass \"%s\"",
                        registration.suite.c_str(), registration.vendor.c_str(), registration.midletClass.c_str());
    HANDLE process = nullptr;
    if (!LaunchProcess(dir + u"\\Moltra_VM.exe", cmdLine, &process)) {
        TraceLog_PrintfW(TRACE_ERROR, "LaunchPushMidlet", __LINE__, false, true,
                         u"%s failed: Moltra_VM could not be started", launch.c_str());
        return nullptr;
    }
    return process;
}

// The stop event is manual-reset, so a single SetEvent releases all watching threads and it stays
// set.
PushLaunches::PushLaunches(SmsMsgStore& store, SmsListenerList& listeners)
    : store_(store), listeners_(listeners), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

PushLaunches::~PushLaunches()
{
    Stop();
    CloseHandle(stop_);
}

void PushLaunches::Stop()
{
    std::vector<HANDLE> watchers;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        // The handles are taken out under the lock but waited for without it: a watcher may need
        // the lock in ProcessEnded, and holding it here would block both. A later call finds no
        // handles and returns.
        watchers.swap(watchers_);
    }
    if (watchers.empty())
        return;
    SetEvent(stop_);
    for (HANDLE watcher : watchers) {
        // The threads use this object through a plain pointer, so each must have ended before the
        // destructor goes on.
        WaitForSingleObject(watcher, INFINITE);
        CloseHandle(watcher);
    }
}

// True means the message is to be kept for a MIDlet: one was started, or an earlier launch is
// still outstanding. False means no registration, a sender the filter rejects, or a failed start.
bool PushLaunches::LaunchOnce(int port, const std::u16string& address)
{
    PushRegistration registration;
    if (!QueryPushRegistration(port, &registration) || !MatchSenderFilter(registration.filter, address))
        return false;
    unsigned launch = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Waits for the MIDlet launched.
        if (!BeginLaunchLocked(port, registration, &launch))
            return true;
    }
    HANDLE process = startVm(port, registration);
    std::lock_guard<std::mutex> guard(lock_);
    return LaunchedLocked(port, launch, process);
}

bool PushLaunches::BeginLaunchLocked(int port, const PushRegistration& registration, unsigned* launch)
{
    PortState& state = ports_[port];
    // A message that arrives while the run before ends is a new start, as on
    // any arrival; the messages that waited for that end go with it.
    if (state.outstanding || stopping_)
        return false;
    // Outstanding before Moltra_VM is started, which is done without the
    // lock: a message on another thread meanwhile waits for this launch. The
    // run before, when one still ends, is watched no more.
    state.outstanding = true;
    *launch = ++launches_;
    // Makes this launch the port's current one; the end of an older run then fails the comparison
    // in ProcessEnded and changes nothing.
    state.running = *launch;
    state.relaunch = false;
    state.registration = registration;
    return true;
}

bool PushLaunches::LaunchedLocked(int port, unsigned launch, HANDLE process)
{
    PortState& state = ports_[port];
    // The lock was free during the start. If launch 4 was answered meanwhile and another message
    // began launch 5, running is 5 here, and launch 4 may only close its handle.
    if (state.running != launch || stopping_) {
        // A later launch took the port over, or the daemon ends.
        if (process != nullptr)
            CloseHandle(process);
        return process != nullptr;
    }
    // Undoes BeginLaunchLocked, so that the next message can try a start again.
    if (process == nullptr) {
        state.running = 0;
        state.outstanding = false;
        return false;
    }
    // A launch that cannot be watched never counts as outstanding: it would
    // hold back every later one when its run does not start. One whose
    // MIDlet listened meanwhile is answered already.
    const bool answered = !state.outstanding;
    // WatchLocked has to stay the first operand: it takes over the process handle and must run
    // even for a launch already answered.
    state.outstanding = WatchLocked(port, launch, process) && !answered;
    return true;
}

bool PushLaunches::WatchLocked(int port, unsigned launch, HANDLE process)
{
    // Threads whose watch has ended go first.
    std::erase_if(watchers_, [](HANDLE watcher) {
        if (WaitForSingleObject(watcher, 0) != WAIT_OBJECT_0)
            return false;
        CloseHandle(watcher);
        return true;
    });
    // Belongs to the new thread once that exists; if the thread cannot be created, it is deleted
    // below and the process handle closed.
    auto* watch = new Watch{this, port, launch, process};
    HANDLE thread = CreateThread(nullptr, 0, WatchThread, watch, 0, nullptr);
    if (thread == nullptr) {
        TraceLog_PrintfA(TRACE_ERROR, "PushLaunches::LaunchOnce", __LINE__, false, true,
                         "the Moltra_VM started for port %d cannot be watched, err=%u", port,
                         static_cast<unsigned>(GetLastError()));
        CloseHandle(process);
        delete watch;
        ports_[port].running = 0;
        return false;
    }
    watchers_.push_back(thread);
    return true;
}

DWORD WINAPI PushLaunches::WatchThread(LPVOID parameter)
{
    std::unique_ptr<Watch> watch(static_cast<Watch*>(parameter));
    const HANDLE handles[] = {watch->process, watch->launches->stop_};
    // If both handles are signalled, the lower index is reported, so an ended process is still
    // handled during a stop. The handle is closed only afterwards, because ProcessEnded reads the
    // exit code from it.
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0)
        watch->launches->ProcessEnded(watch->port, watch->launch, watch->process);
    CloseHandle(watch->process);
    return 0;
}

void PushLaunches::ProcessEnded(int port, unsigned launch, HANDLE process)
{
    bool relaunch = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        PortState& state = ports_[port];
        // The port's state speaks of its last launch only.
        if (state.running != launch)
            return;
        state.running = 0;
        // Still outstanding means that Answered was not called for this launch. Clearing it lets
        // the next message start the MIDlet anew.
        if (std::exchange(state.outstanding, false)) {
            const std::u16string launched = DescribeLaunch(port, state.registration);
            DWORD code = 0;
            std::u16string exitCode;
            if (GetExitCodeProcess(process, &code))
                StringUtil::FormatW(&exitCode, u" (exit code %u)", static_cast<unsigned>(code));
            if (FindWindowW(u"Moltra_VM", nullptr) != nullptr)
                TraceLog_PrintfW(TRACE_INFO, "PushLaunches", __LINE__, false, true,
                                 u"%s: handed to the running Moltra_VM", launched.c_str());
            else
                TraceLog_PrintfW(TRACE_ERROR, "PushLaunches", __LINE__, false, true,
                                 u"%s: Moltra_VM ended%s before the MIDlet listened on the port; its messages wait "
                                 u"for the next start",
                                 launched.c_str(), exitCode.c_str());
        }
        relaunch = std::exchange(state.relaunch, false);
    }
    // Called without the lock, which LaunchOnce takes itself.
    if (relaunch)
        RelaunchIfWaiting(port);
}

void PushLaunches::RelaunchIfWaiting(int port)
{
    // A listener that has appeared by now gets the waiting messages itself. Otherwise the earliest
    // one decides, by its sender, whether the filter permits a launch.
    if (listeners_.FindListener(port) != nullptr)
        return;
    std::u16string address;
    if (store_.FindSmsMsgByDstPort(port, &address) >= 0)
        LaunchOnce(port, address);
}

// Leaves running as it is: the process goes on, and ListenerGone needs to know that its end is
// still to come.
void PushLaunches::Answered(int port)
{
    std::lock_guard<std::mutex> guard(lock_);
    PortState& state = ports_[port];
    state.outstanding = false;
    state.fetched = false;
    state.relaunch = false;
}

void PushLaunches::Fetched(int port)
{
    std::lock_guard<std::mutex> guard(lock_);
    ports_[port].fetched = true;
}

// Restarts the MIDlet for messages left behind, but only if Fetched was called since the last
// answer. Without that condition a MIDlet that leaves without fetching could be started over and
// over for the same message.
void PushLaunches::ListenerGone(int port)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        PortState& state = ports_[port];
        if (!std::exchange(state.fetched, false))
            return;
        // The run before still ends in the Moltra_VM started for it: the
        // next start waits for that end rather than meet it.
        if (state.running != 0) {
            // ProcessEnded picks this up when the watched run is over and then does the relaunch.
            state.relaunch = true;
            return;
        }
    }
    RelaunchIfWaiting(port);
}
