// What the daemon keeps between the radio and its clients: the message store
// (512 slots; a slot index is a message's identity in the protocol) with the
// time stamps of every port-addressed part received, the VM windows that
// listen on SMS ports, and the event that tells the SMS filter a new message
// arrived.
#pragma once

#include "sms_msg.h"

#include "utils/java_thread.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class SmsMsgStore {
public:
    static constexpr int kSlots = 512;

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
    int FindSmsMsgByDstPort(int port);
    // Throws IOException "msgIndex out of bound" outside 0-511.
    GenericMsg* GetMsg(int index);
    void RemoveMsg(int index);
    // Takes the message out of its slot (null for a free slot); throws as
    // GetMsg does.
    std::unique_ptr<GenericMsg> TakeMsg(int index);
    // Adds a part and combines a concatenated message when its last part
    // arrives. A part numbered 0, beyond its total or already stored is
    // dropped with a trace line: reassembly needs each number once.
    SegmentResult AddSegment(std::unique_ptr<SmsMsg> msg, int* slot);
    void AddTimeStamp(int64_t timeStamp);
    bool IsMoltraOnlyTimeStamp(int64_t timeStamp);

private:
    int AddMsgLocked(std::unique_ptr<GenericMsg> msg);
    static void CheckIndex(int index);

    std::mutex lock_;
    std::array<std::unique_ptr<GenericMsg>, kSlots> slots_;
    std::vector<int64_t> timeStamps_;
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
    // messages; the list mutex and the store lock are never held together.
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

// Starts Moltra_VM for the push registration of the SMS port when the sender
// matches its filter; true when the process was created.
bool LaunchPushMidlet(int port, const std::u16string& address);
