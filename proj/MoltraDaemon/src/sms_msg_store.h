// What the daemon keeps between the radio and its clients: the message store
// (512 slots; a slot index is a message's identity in the protocol) with the
// records of the port-addressed messages handed to MIDlets, the VM windows
// that listen on SMS ports, and the event that tells the SMS filter a new
// message arrived.
#pragma once

#include "sms_msg.h"

#include "utils/java_thread.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The slots hold complete messages only: the parts of a concatenated message
// wait apart from them until the message is whole, so that nobody is ever
// handed a part as if it were a message. Waiting parts are bounded by
// messages, so that every message a header can describe (255 parts)
// completes: one sender has at most kMaxMessagesPerSender messages waiting
// (its oldest gives way to a new one), all senders together kMaxParts parts
// (then the oldest message of the sender holding the most parts gives way,
// never the one the new part belongs to), and a part older than
// partLifetimeMs is given up.
class SmsMsgStore {
public:
    static constexpr int kSlots = 512;
    static constexpr int kMaxParts = 512;
    static constexpr int kMaxMessagesPerSender = 8;
    // Records kept for the SMS filter, which asks about an SMS within
    // moments of its arrival.
    static constexpr size_t kMaxTimeStamps = 1024;

    // What the inbox copy of a complete message looks like: the messaging
    // store stamps a concatenated message with the latest time of its parts
    // and keeps its text whole.
    struct InboxCopy {
        int64_t timeStamp = 0;
        uint64_t textDigest = 0;
    };

    enum class SegmentResult {
        kIncomplete,  // stored, waiting for the other parts
        kComplete,    // the slot holds a whole message
        kDropped,     // not stored: a part that cannot belong to a message, or the store is full
    };

    SmsMsgStore() = default;
    SmsMsgStore(const SmsMsgStore&) = delete;
    SmsMsgStore& operator=(const SmsMsgStore&) = delete;

    // The lowest free slot, or -1 when all are taken (the message is then
    // deleted).
    int AddMsg(std::unique_ptr<GenericMsg> msg);
    int FindSmsMsgByTimeStamp(int64_t timeStamp);
    // The slot of the message for port that arrived first (a freed slot is
    // taken by the next arrival, so slot order is not arrival order), or -1;
    // address, when given, receives its sender's.
    int FindSmsMsgByDstPort(int port, std::u16string* address = nullptr);
    // Throws IOException "msgIndex out of bound" outside 0-511.
    GenericMsg* GetMsg(int index);
    void RemoveMsg(int index);
    // Takes the message out of its slot (null for a free slot); throws as
    // GetMsg does.
    std::unique_ptr<GenericMsg> TakeMsg(int index);
    // Adds a part and combines a concatenated message when its last part
    // arrives; copy, when given, receives what the complete message's inbox
    // copy looks like. A part numbered 0, beyond its total or already stored
    // is dropped with a trace line: reassembly needs each number once.
    SegmentResult AddSegment(std::unique_ptr<SmsMsg> msg, int* slot, InboxCopy* copy = nullptr);
    // Records a port-addressed message that a MIDlet took, by its inbox
    // copy: time stamp, sender and text digest.
    void AddTimeStamp(int64_t timeStamp, const std::u16string& address, uint64_t textDigest);
    // Whether a recorded message had that time stamp (any sender, claimed
    // or not).
    bool IsMoltraOnlyTimeStamp(int64_t timeStamp);
    // Claims the record of an inbox SMS: true when an unclaimed record has
    // its time stamp, sender and text digest, which is then used up. Time
    // stamps are whole seconds, which an ordinary SMS of the same sender can
    // share; one record answers for one inbox SMS at most.
    bool ClaimMoltraOnlyMessage(int64_t timeStamp, const std::u16string& address, uint64_t textDigest);
    // Parts waiting for the rest of their message.
    int PendingParts();
    // Whether parts of a message of the sender wait.
    bool HasWaitingParts(const std::u16string& address);

    // How long a part waits for the rest of its message (24 hours), and the
    // clock it is measured by (milliseconds, wrapping at 32 bits).
    DWORD partLifetimeMs = 24 * 60 * 60 * 1000;
    std::function<DWORD()> clock = [] { return GetTickCount(); };

private:
    struct WaitingPart {
        std::unique_ptr<SmsMsg> msg;
        DWORD arrived;
    };

    int AddMsgLocked(std::unique_ptr<GenericMsg> msg);
    void ExpirePartsLocked(DWORD now);
    // Fills positions (sequence - 1) with the indexes of the waiting parts of
    // part's message and counts them; false when part's number is there.
    bool FindPartsLocked(const SmsMsg& part, std::vector<int>& positions, int* count) const;
    // Makes room for part, the first of its message when newMessage.
    void MakeRoomLocked(const SmsMsg& part, bool newMessage);
    int WaitingMessagesLocked(const std::u16string& sender) const;
    // The oldest part of the message that gives way when all places are
    // taken.
    const SmsMsg& FloodVictimLocked(const SmsMsg& part) const;
    // Gives up every waiting part of member's message.
    void GiveUpMessageLocked(const SmsMsg& member);
    int CombineLocked(std::unique_ptr<SmsMsg> last, const std::vector<int>& positions, InboxCopy* copy);
    static void CheckIndex(int index);

    // Guards every field below.
    std::mutex lock_;
    std::array<std::unique_ptr<GenericMsg>, kSlots> slots_;
    // When each slot's message was stored: a count of the messages stored.
    std::array<uint64_t, kSlots> arrivals_{};
    uint64_t lastArrival_ = 0;
    std::vector<WaitingPart> parts_;  // oldest first
    struct RecordedMessage {
        int64_t timeStamp;
        std::u16string address;
        uint64_t textDigest;
        bool claimed;
    };
    std::deque<RecordedMessage> timeStamps_;
};

class GenericListener {
public:
    virtual ~GenericListener() = default;
};

class SmsListener final : public GenericListener {
public:
    SmsListener(int port, HWND window) : port(port), window(window) {}

    bool IsAlive() const;
    // Removes every stored message for the listener's port.
    void DiscardPendingMsgs(SmsMsgStore& store) const;

    const int port;
    const HWND window;
};

// True when a MIDlet registered a push connection for the SMS port: its
// messages wait for the MIDlet's next start rather than going with its
// listener.
bool IsPushRegisteredPort(int port);

class SmsListenerList {
public:
    explicit SmsListenerList(SmsMsgStore& store) : store_(store) {}
    SmsListenerList(const SmsListenerList&) = delete;
    SmsListenerList& operator=(const SmsListenerList&) = delete;

    void AddListener(std::shared_ptr<SmsListener> listener);
    // A found listener stays valid while its caller holds it, even when
    // another thread removes it from the list.
    std::shared_ptr<SmsListener> FindListener(int port);
    // Unlinks the listener (when still listed) and then discards its port's
    // messages, unless the port is push-registered; the list mutex and the
    // store lock are never held together.
    void RemoveListener(const std::shared_ptr<SmsListener>& listener);

private:
    SmsMsgStore& store_;
    std::mutex lock_;
    std::vector<std::shared_ptr<SmsListener>> listeners_;
};

// The named event "MoltraOnlySmsMsgEvent" (manual reset), set after each
// new-message notification; the SMS filter resets it.
class MoltraOnlySmsMsgEvent final : public CEvent {
public:
    MoltraOnlySmsMsgEvent() : CEvent(TRUE, u"MoltraOnlySmsMsgEvent") {}
};

// '*' matches any run of characters (none too), '?' exactly one; case
// sensitive over UTF-16 units.
bool MatchSenderFilter(const std::u16string& filter, const std::u16string& address);

// The push registration of an SMS port.
struct PushRegistration {
    std::u16string filter;
    std::u16string suite;
    std::u16string vendor;
    std::u16string midletClass;
};
// The registration of port; false when the port has none.
bool QueryPushRegistration(int port, PushRegistration* registration);

// Starts Moltra_VM for the registration of port: its process, which the
// caller closes, or null when it cannot be started (traced with the port and
// the suite).
HANDLE StartPushMidlet(int port, const PushRegistration& registration);

// The push launches of the SMS ports. A port gets one launch at a time,
// however many messages arrive for it: the messages wait in the store for
// the MIDlet, which fetches them once it listens. A launch is outstanding
// until the MIDlet listens or the Moltra_VM started for it ends; one that
// ends first did not run the MIDlet (or handed it to the running Moltra_VM),
// which the trace says with the port and the suite. While messages wait and
// no MIDlet listens, the MIDlet is started again once the run before has
// ended, until none is left.
class PushLaunches {
public:
    PushLaunches(SmsMsgStore& store, SmsListenerList& listeners);
    // Stops, when Stop did not.
    ~PushLaunches();
    PushLaunches(const PushLaunches&) = delete;
    PushLaunches& operator=(const PushLaunches&) = delete;

    // For a complete message on port from address: true when the message
    // waits for a launch, made now or still outstanding; false when the port
    // is not push-registered for that sender or the launch failed.
    bool LaunchOnce(int port, const std::u16string& address);
    // A listener registered for port: its launch has been answered.
    void Answered(int port);
    // The listener of port fetched a message.
    void Fetched(int port);
    // The listener of port went away: when it fetched a message and more
    // wait for the port, the MIDlet is started again for them, once the
    // Moltra_VM started for the port has ended when it still runs. A MIDlet
    // that fetched nothing is not restarted (it would be started for ever);
    // its messages wait for the next arrival's launch.
    void ListenerGone(int port);
    // Launches no more and stops watching the programs started (they run
    // on). The daemon's end calls it before the process's own end, where
    // the platform no longer serves the ending thread.
    void Stop();

    // How a launch starts Moltra_VM (StartPushMidlet); tests put in a
    // waitable handle of their own for the process.
    std::function<HANDLE(int port, const PushRegistration&)> startVm = StartPushMidlet;

private:
    struct PortState {
        // The launch whose Moltra_VM is watched while it runs (0: none).
        unsigned running = 0;
        bool outstanding = false;
        bool fetched = false;
        // Messages wait for the end of the run before.
        bool relaunch = false;
        PushRegistration registration;
    };
    struct Watch {
        PushLaunches* launches;
        int port;
        unsigned launch;
        HANDLE process;
    };

    // Marks a launch of port outstanding: its number; false when one is
    // outstanding already or the launches stop.
    bool BeginLaunchLocked(int port, const PushRegistration& registration, unsigned* launch);
    // The launch's Moltra_VM started (process) or not (null): whether the
    // message waits for it.
    bool LaunchedLocked(int port, unsigned launch, HANDLE process);
    // Watches the process of the port's launch on a thread of its own; takes
    // the handle. False when it cannot be watched.
    bool WatchLocked(int port, unsigned launch, HANDLE process);
    static DWORD WINAPI WatchThread(LPVOID parameter);
    void ProcessEnded(int port, unsigned launch, HANDLE process);
    // Launches for the messages that wait for port, unless a MIDlet listens.
    void RelaunchIfWaiting(int port);

    SmsMsgStore& store_;
    SmsListenerList& listeners_;
    // Set at the destruction: the watching threads end.
    HANDLE stop_;
    // Guards ports_, watchers_, launches_ and stopping_. A launch is marked
    // outstanding under it before Moltra_VM is started without it, so that
    // the radio thread and a connection thread never both start the MIDlet.
    std::mutex lock_;
    std::map<int, PortState> ports_;
    std::vector<HANDLE> watchers_;
    unsigned launches_ = 0;
    bool stopping_ = false;
};
