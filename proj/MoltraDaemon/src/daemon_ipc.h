// The daemon's TCP server (the protocol: daemon_protocol.h). Each connection
// carries requests that start with a connection-type byte: the SMS service
// (the runtime and the SMS filter) or the test-harness channel.
// The SMS service reads and deletes MIDlets' messages and registers listener
// windows, so it is served only to programs of the daemon's own device (a
// peer whose address is the connection's own local address). The test-harness
// channel sends SMS at the user's cost and takes MIDlets' messages: another
// host may use it only while the DWORD setting "TestHarness" under
// HKCU\Software\Moltra is not 0.
#pragma once

#include "daemon_context.h"
#include "daemon_protocol.h"

#include "utils/byte_array.h"
#include "utils/data_stream.h"
#include "utils/java_thread.h"
#include "utils/socket_stream.h"
#include "utils/streams.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Largest string and byte array accepted from a client: a URL, and the
// content of the longest SMS (255 parts, as UTF-8).
constexpr int kMaxUrlBytes = 1024;
constexpr int kMaxPayloadBytes = 64 * 1024;
// Connections served at once, each by a thread of its own: every process of
// the device that uses the daemon holds one, and a peer that holds more
// must not take the daemon's threads and files without end. A connection
// beyond them is closed at once, with a trace line.
constexpr int kMaxConnections = 64;
// What a connection keeps of the bytes its client sends behind a request
// that waits (a harness wait for an SMS): one request of the largest kind, a
// harness send. A client that sends more while it waits loses its
// connection.
constexpr int kMaxReadAheadBytes = 1 + 1 + 4 + kMaxUrlBytes + 1 + 4 + kMaxPayloadBytes;

// True while the setting opens the test-harness channel to other hosts.
bool HarnessOpenToPeers();

// Every address of the host, in the order the resolver gives them.
void GetHostIpList(std::vector<std::string>& out);
// True for "169.254." and "192.168." addresses.
bool IsPrivateNetworkAddress(const std::string& address);
// "127.0.0.1" unless an "ActiveSync" window exists; then the first private
// network address of the host list (or "127.0.0.1" when there is none).
std::string GetDeviceServerIP(const std::function<void(std::vector<std::string>&)>& hostList = GetHostIpList);

class DaemonIpcPacketProcessor {
public:
    // clientGone, when given, tells whether the client has closed its
    // connection; a harness wait ends when it has.
    DaemonIpcPacketProcessor(DaemonContext& context, bool ownDevice, std::function<bool()> clientGone = nullptr)
        : context_(context), ownDevice_(ownDevice), clientGone_(std::move(clientGone))
    {
    }

    // Handles one request; false at the end of the stream. Throws when the
    // request is cut short or refused, which ends its connection.
    bool ProcessPacket(IInputStream& in, IOutputStream& out);
    void HandleSms(IInputStream& in, IOutputStream& out);
    void HandleWmaNciTck(IInputStream& in, IOutputStream& out);

private:
    // Operations of the SMS service.
    void OpenListener(IDataInputStream& reader, IDataOutputStream& writer);
    void CloseListener(IDataInputStream& reader, IDataOutputStream& writer);
    void RecvMsg(IDataInputStream& reader, IDataOutputStream& writer);
    void ClaimOwnMessage(IDataInputStream& reader, IDataOutputStream& writer);
    // The harness's wait for an SMS on the URL's port: reply holds the
    // answer; false, with no answer, when the client went meanwhile.
    bool HarnessReceive(const ByteString& url, ByteArray& reply);

    DaemonContext& context_;
    bool ownDevice_;
    std::function<bool()> clientGone_;
};

class DaemonAccepterThread final : public CJavaThread {
public:
    DaemonAccepterThread(DaemonContext& context, std::unique_ptr<SocketConn> socket, const std::string& peer);

    // Gives the context back for a thread that could not be started.
    void Abandon();

protected:
    void run() override;
    void finalize() override;

private:
    void Unlist();

    DaemonContext& context_;
    std::unique_ptr<SocketConn> socket_;
};

class DaemonIpcThread final : public CJavaThread {
public:
    explicit DaemonIpcThread(
        DaemonContext& context, std::function<std::string()> chooseAddress = [] { return GetDeviceServerIP(); });
    ~DaemonIpcThread() override;

    // Closes the listening socket: the accept loop ends and run returns.
    void Stop();

    // A refused connection is traced at most once an interval; the line
    // counts the others refused since the last one.
    static constexpr DWORD kRefusalTraceMs = 60000;
    // The clock of that interval (milliseconds); tests put in their own.
    std::atomic<DWORD (*)()> clock{+[]() -> DWORD { return GetTickCount(); }};

protected:
    void run() override;
    void finalize() override;

private:
    // Starts a thread for an accepted connection, or closes it when
    // kMaxConnections are served already.
    void Serve(std::unique_ptr<SocketConn> conn, const std::string& peer);
    // A peer that keeps connecting must not grow the trace without end.
    void TraceRefusal(const std::string& peer);

    DaemonContext& context_;
    std::function<std::string()> chooseAddress_;
    SocketConn listener_;
    HANDLE startedEvent_ = nullptr;
    // The refusals of the accepting thread: when the last was traced, and
    // how many were not since.
    std::optional<DWORD> lastRefusalTraced_;
    int refusalsUntraced_ = 0;
};
