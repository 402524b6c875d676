// The client side of the push daemon's TCP protocol (connection type 2): makes
// sure MoltraDaemon runs, connects to the address it published and offers one
// blocking call per daemon operation. One instance serves the whole process;
// the Java runtime and the SMS filter plug-in both carry it. A daemon that
// ends (a crash, a restart) is found again by the next request.
#pragma once

#include "sms_msg.h"

#include "utils/socket_stream.h"

#include <windows.h>

#include <cstdint>
#include <mutex>

class MoltraDaemonProxy final : public SocketConn {
public:
    // A daemon that answers in well under a second; one that stalls must not
    // hold the caller's thread for ever.
    static constexpr DWORD kReplyTimeoutMs = 10000;

    // The process's instance, made on the first call. The constructor's
    // exceptions propagate and leave no instance, so a later call tries again.
    static MoltraDaemonProxy& GetInstance();
    // Ends the process's instance and its connection now, for a module that
    // carries its own copy and is unloaded while the process and its
    // platform go on; no request may be running.
    static void EndInstance();

    // Starts the daemon when its started event does not exist yet (and waits
    // up to 5000 ms for it), reads the address it published under HKCU
    // \Software\Moltra "MoltraDaemon" and connects. Throws Win32Exception
    // when the daemon cannot be started or does not come up, IOException 1168
    // for a missing value, 11 for one without a digit after its colon, and
    // the socket's exceptions.
    explicit MoltraDaemonProxy(DWORD replyTimeoutMs = kReplyTimeoutMs);
    ~MoltraDaemonProxy() override = default;

    // Each request throws IOException for a negative status of the daemon
    // (its code is the status) and the stream exceptions when the socket
    // fails, the reply is cut short or does not come within the reply
    // time-out. A request that failed on the socket leaves the connection
    // broken. A request that finds the connection broken, or closed by the
    // daemon since the last request, connects again first, once, as the
    // constructor does (starting the daemon when it is not running and
    // reading the address it published anew); that connection's failure is
    // the request's exception.
    void OpenListener(int32_t port, HWND window);
    void CloseListener(int32_t port);
    // The daemon's slot of a message waiting for the port, -1 when none.
    int32_t SmsFindMsgByDstPort(int32_t port);
    // False when no message waits for the port (out unchanged); otherwise
    // takes the message from the daemon into out: destination port, the
    // sender's number, time stamp and content.
    bool RecvMsg(int32_t port, SmsMsg& out);
    // The daemon's answer whether a message with this service-centre time
    // stamp was one of its own (port-addressed, for a MIDlet).
    uint8_t SmsCheckMoltraOnlyMsgByTimeStamp(int64_t timeStamp);
    // Op 7: kClaimOwn when the daemon handed a MIDlet a message with that
    // time stamp, sender and text digest whose inbox copy nobody has claimed
    // yet (the claim uses it up). Otherwise kClaimPending while the daemon
    // may not be finished with such a message: it is handling a radio
    // notification, the radio still holds notifications it has not handed
    // on, or parts of a message of that sender wait; kClaimUnseen while a
    // radio that cannot say what it holds has not handed on this SMS's
    // notification; else kClaimNotOwn.
    uint8_t SmsClaimMoltraOnlyMsg(int64_t timeStamp, const std::u16string& sender, uint64_t textDigest);

    bool Broken() const { return broken_; }

private:
    template <typename Request, typename Reply>
    void Transact(Request&& request, Reply&& reply);
    void ConnectToDaemon();
    // Whether the daemon has closed the connection (or sent bytes that
    // answer no request) since the last request.
    bool ClosedByDaemon();

    const DWORD replyTimeoutMs_;
    std::mutex requestLock_;
    bool broken_ = false;
};
