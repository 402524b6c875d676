// The daemon's shared state: what the radio thread fills and the connection
// threads read and empty. One instance lives for the whole daemon process;
// tests make their own.
#pragma once

#include "sms_msg_store.h"

#include <windows.h>
#include <ril.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

// The test harness's wait for an SMS on a port: one for the whole daemon (a
// second waiter replaces the first, which then waits on for nothing until
// its time is up). Armed by the waiting connection, filled by the radio
// thread, under a lock of its own.
class WmaSmsNciData {
public:
    // What WaitForEvent answers when its client has gone.
    static constexpr int kClientGone = -2;
    // How often a waiter looks whether its client is still there.
    static constexpr DWORD kClientLookMs = 250;

    WmaSmsNciData();
    ~WmaSmsNciData();
    WmaSmsNciData(const WmaSmsNciData&) = delete;
    WmaSmsNciData& operator=(const WmaSmsNciData&) = delete;

    // Arms the record for port and waits for an arrival: the slot index of
    // the message, -1 when none came in time, or kClientGone as soon as
    // clientGone (asked every kClientLookMs, and before an arrival is
    // answered) says that the waiting client closed its connection, so that
    // a client that went holds no connection of the daemon's; a message that
    // arrived for it then stays in the store. The record is idle again
    // afterwards, unless a newer waiter has armed it meanwhile. Throws
    // IOException when the wait fails.
    int WaitForEvent(int port, const std::function<bool()>& clientGone = nullptr);
    // An arrival: true (and the waiter woken) when someone waits for port.
    bool Offer(int port, int slot);
    // The port awaited now, -1 when nobody waits.
    int AwaitedPort();

    // How long a wait lasts (300 s).
    DWORD waitMs = 300000;

private:
    // Waits up to sliceMs for the arrival of waiter arming: its slot, or -1.
    int WaitSlice(unsigned arming, DWORD sliceMs);
    // Disarms the record unless a newer waiter armed it: the slot an arrival
    // left for waiter arming, or -1.
    int Leave(unsigned arming);

    // Auto-reset: an arrival wakes one waiter.
    HANDLE event_;
    // Guards port_, index_ and armings_.
    std::mutex lock_;
    int port_ = -1;
    int index_ = -1;
    // How often the record was armed: the waiter whose arming is the last
    // one is the record's, the others were replaced.
    unsigned armings_ = 0;
};

// The SMS whose radio notifications the daemon has handled, by what the SMS
// filter knows of their inbox copies: the service-centre time stamp, the
// sender and the digest of the text. A part of a longer message matches any
// text, its copy being the whole message. The latest kKept are kept. Filled
// by the radio thread, read by the connection threads.
class NotifiedSms {
public:
    static constexpr size_t kKept = 4096;

    // What a noted SMS must be to count: the SMS itself, or that or a part.
    // A part's message may still be completing when its last part's
    // notification is being handled.
    enum class Match { Whole, WholeOrPart };

    // An SMS whose notification has been handled (its record for the filter
    // made, where it has one); no digest for a part.
    void Add(int64_t timeStamp, const std::u16string& sender, std::optional<uint64_t> textDigest);
    bool Contains(int64_t timeStamp, const std::u16string& sender, uint64_t textDigest,
                  Match match = Match::WholeOrPart);

private:
    struct Entry {
        int64_t timeStamp;
        std::u16string sender;
        std::optional<uint64_t> textDigest;
    };
    std::mutex lock_;
    std::deque<Entry> entries_;  // lock_
};

struct DaemonContext {
    SmsMsgStore store;
    SmsListenerList listeners{store};
    WmaSmsNciData waiter;
    PushLaunches launches{store, listeners};
    // Set after each new-message notification; made by the program.
    CEvent* smsEvent = nullptr;
    // New-message notifications being handled now, and the SMS of those
    // handled.
    std::atomic<int> handling{0};
    NotifiedSms notified;
    // The radio interface layer the notifications come through, while it is
    // open, and its count of notifications not handled yet when it has one:
    // the SMS filter's claim asks it.
    std::atomic<HRIL> ril{nullptr};
    std::atomic<PFN_RIL_GETQUEUEDNOTIFICATIONS> rilQueued{nullptr};
    // Tests: runs after the claim of an inbox SMS is tried, before the
    // answer is written.
    std::atomic<void (*)(DaemonContext&)> claimTried{nullptr};
    // The hidden window that the server's end closes; null in tests.
    HWND window = nullptr;
    // Connection threads still running; they use this context until their
    // count is given back.
    std::atomic<int> connections{0};
    // Their sockets, so that the daemon's end can wake the threads that wait
    // for a client's next request.
    std::mutex connectionLock;
    std::set<UINT_PTR> connectionSockets;
};

// How many message notifications the radio holds that it took from the
// network (their SMS may be in the inbox already) and whose handling has not
// ended; -1 when it cannot tell (no radio open, or one without that count).
int64_t RadioHeldNotifications(const DaemonContext& context);

// The daemon's end: shuts down every connection's socket and waits up to
// timeoutMs for their threads to give the context back; true when they did.
bool EndConnections(DaemonContext& context, DWORD timeoutMs);
