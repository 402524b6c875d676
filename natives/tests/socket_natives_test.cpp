// Client sockets and the VM's suspend through the natives, against loopback
// peers: every result read back as the connection event it became.
#include "connection_records.h"
#include "mx_ext_modules.h"
#include "net_natives_fixture.h"
#include "wait_until.h"
#include "zv_http.h"

#include "core/device_root.h"

#include <winsock2.h>

#include <algorithm>
#include <thread>

namespace net_test {
namespace {

using Words = std::vector<int32_t>;

// The kind starts each event. A client socket's event is {kind, handle, code, result}; a server
// socket's has five words, with the accepted handle in the fourth.
constexpr int32_t kSocket = 1;
constexpr int32_t kServerSocket = 2;
constexpr int32_t kDatagram = 4;
constexpr int32_t kHttp = 6;
// Handed to ZvHttpOpen and given back in the second word of HTTP events, where a socket's event
// has its handle.
constexpr int32_t kHttpUserData = 0x5151;
// Client-socket event words: the porting layer's code less one.
constexpr int32_t kConnected = 0;
constexpr int32_t kSent = 1;
constexpr int32_t kReceived = 2;
constexpr int32_t kShutDown = 3;
constexpr int32_t kClosed = 4;

class SocketNatives : public NetNatives {
protected:
    // A client socket opened and connected through the natives to the
    // listener, and the listener's side of it.
    struct Connected {
        int32_t record;
        int32_t handle;
        uintptr_t peer;
    };
    // Leaves no connect event behind: it is read here, so the caller's next NextEvent belongs to
    // the caller's own call. Failed expectations are recorded without stopping, so a Connected
    // comes back either way.
    Connected Connect(LoopbackListener& listener)
    {
        const int32_t record = Int(kNativeSocketClass, "open", {Bytes("127.0.0.1"), listener.Port()});
        EXPECT_NE(record, -1);
        const int32_t handle = Int(kNativeSocketClass, "getHandle", {record});
        EXPECT_EQ(Int(kNativeSocketClass, "connect", {record}), 0);
        const uintptr_t peer = listener.Accept();
        EXPECT_EQ(NextEvent(), (Words{kSocket, handle, kConnected, 0}));
        return {record, handle, peer};
    }
    static std::string DeviceAddress() { return platform::device::ProfileString("net.address", "127.0.0.1"); }
};

TEST_F(SocketNatives, ConnectSendReceiveOptionsAddressesShutdownAndCloseAsEvents)
{
    // Counted before anything is opened and compared at the end, so a record that is not freed
    // shows up as missing blocks.
    const int blocks = FreeSmallBlocks();
    LoopbackListener listener;
    const Connected c = Connect(listener);

    VmkitObject data = Bytes("hello");
    EXPECT_EQ(Int(kNativeSocketClass, "lock", {data}), 0);
    EXPECT_EQ(Int(kNativeSocketClass, "send", {c.record, data, 1, 4}), 0);
    EXPECT_EQ(NextEvent(), (Words{kSocket, c.handle, kSent, 4}));
    EXPECT_EQ(LoopbackListener::Read(c.peer, 4), "ello");
    EXPECT_EQ(Int(kNativeSocketClass, "unlock", {data}), 0);

    VmkitObject buffer = Bytes("..........");
    EXPECT_EQ(Int(kNativeSocketClass, "lock", {buffer}), 0);
    // The receive is started before the peer writes, so it is waiting when the data comes. Five
    // bytes land at offset 2 of the ten dots, giving ..world... with both ends untouched.
    EXPECT_EQ(Int(kNativeSocketClass, "receive", {c.record, buffer, 2, 8}), 0);
    LoopbackListener::Write(c.peer, "world");
    EXPECT_EQ(NextEvent(), (Words{kSocket, c.handle, kReceived, 5}));
    EXPECT_EQ(Text(buffer, 10), "..world...");
    EXPECT_EQ(Int(kNativeSocketClass, "unlock", {buffer}), 0);

    LoopbackListener::Write(c.peer, "abc");
    // The three bytes cross the loopback in their own time, so the count is polled instead of read
    // once.
    EXPECT_TRUE(test_support::WaitUntil([&] { return Int(kNativeSocketClass, "getAvailable", {c.record}) == 3; }));

    // Java's option numbers: 0 delay (read back inverted), 1 linger, 2
    // keep-alive, 3 and 4 the buffer sizes.
    const struct {
        int32_t option;
        int32_t value;
        // The answer expected from setOption. A linger of 70000 is refused with -30000 and leaves
        // the 0 that getOption then reads, while 5 is taken and read back.
        int32_t set;
        int32_t read;  // -1: any size above 0
    } options[] = {
        {0, 0, 0, 0}, {0, 1, 0, 1},      {1, 70000, -30000, 0}, {1, 5, 0, 5},
        {2, 1, 0, 1}, {3, 16384, 0, -1}, {4, 16384, 0, -1},
    };
    for (const auto& o : options) {
        SCOPED_TRACE(std::to_string(o.option) + " = " + std::to_string(o.value));
        EXPECT_EQ(Int(kNativeSocketClass, "setOption", {c.record, o.option, o.value}), o.set);
        const int32_t read = Int(kNativeSocketClass, "getOption", {c.record, o.option});
        // The system may settle on another buffer size than the 16384 asked for, so only a
        // positive size is required.
        if (o.read == -1) {
            EXPECT_GT(read, 0);
        } else {
            EXPECT_EQ(read, o.read);
        }
    }

    VmkitObject text = Bytes(std::string(32, ' '));
    const std::string own = DeviceAddress();
    EXPECT_EQ(Int(kNativeSocketClass, "getLocalAddress", {c.record, text}), static_cast<int32_t>(own.size()));
    EXPECT_EQ(Text(text, static_cast<int32_t>(own.size())), own);
    // Four bytes cannot hold even the shortest dotted address, which has seven characters, so the
    // native must refuse with -1 instead of cutting the text.
    EXPECT_EQ(Int(kNativeSocketClass, "getLocalAddress", {c.record, Bytes("1234")}), -1);
    EXPECT_EQ(Int(kNativeSocketClass, "getRemoteAddress", {c.record, text}), 9);
    EXPECT_EQ(Text(text, 9), "127.0.0.1");
    EXPECT_EQ(Int(kNativeSocketClass, "getRemotePort", {c.record}), listener.Port());
    const int32_t port = Int(kNativeSocketClass, "getLocalPort", {c.record});
    EXPECT_GT(port, 0);
    EXPECT_LE(port, 65535);
    EXPECT_EQ(VMKIT_PIN_COUNT(text), 0);

    EXPECT_EQ(Int(kNativeSocketClass, "shutdown", {c.record, 2}), 0);
    EXPECT_EQ(NextEvent(), (Words{kSocket, c.handle, kShutDown, 0}));
    // An empty read is the end of the stream, which is how the peer sees the shutdown.
    EXPECT_EQ(LoopbackListener::Read(c.peer, 1), "");

    // The close is reported at once and again when the socket is gone.
    EXPECT_EQ(Int(kNativeSocketClass, "close", {c.record}), 0);
    EXPECT_EQ(NextEvent(), (Words{kSocket, c.handle, kClosed, 0}));
    EXPECT_EQ(NextEvent(), (Words{kSocket, c.handle, kClosed, 0}));
    // The record went with the first close, so a second one has nothing to close and answers -1.
    EXPECT_EQ(Int(kNativeSocketClass, "close", {c.record}), -1);
    EXPECT_EQ(Connection_openCount(), 0);
    EXPECT_EQ(FreeSmallBlocks(), blocks);
}

TEST_F(SocketNatives, ConnectToAClosedPortIsAConnectEventWithAFailure)
{
    int port = 0;
    {
        // The listener lives just long enough to be given a port; once the block ends it no longer
        // listens there, and the connect below has to fail.
        LoopbackListener gone;
        port = gone.Port();
    }
    const int32_t record = Int(kNativeSocketClass, "open", {Bytes("127.0.0.1"), port});
    const int32_t handle = Int(kNativeSocketClass, "getHandle", {record});
    // Starting the connect still answers 0: the failure arrives as the fourth word of the connect
    // event.
    EXPECT_EQ(Int(kNativeSocketClass, "connect", {record}), 0);
    EXPECT_EQ(NextEvent(), (Words{kSocket, handle, kConnected, -30000}));
    EXPECT_EQ(Int(kNativeSocketClass, "close", {record}), 0);
    EXPECT_EQ(NextEvent(), (Words{kSocket, handle, kClosed, 0}));
}

// Three client sockets, a server socket, a datagram and an HTTP request open
// when the VM is suspended.
TEST_F(SocketNatives, SuspendClosesEveryOpenConnectionNewestFirstAndOldRecordsAnswerMinusOne)
{
    const int blocks = FreeSmallBlocks();
    LoopbackListener listener;
    // An HTTP request opened as its open native opens it (record first).
    ConnectionRecord* http = Connection_newRecord(CONNECTION_KIND_HTTP);
    // The record is added before ZvHttpOpen is called, and handle and status are filled in by hand
    // afterwards, because this test opens the request without its native.
    ASSERT_EQ(Connection_add(http), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.Port()) + "/";
    http->handle = ZvHttpOpen(url.data(), static_cast<int>(url.size()), ZV_HTTP_METHOD_GET, kHttpUserData);
    ASSERT_NE(http->handle, -1);
    http->status = CONNECTION_STATUS_OPEN;
    EXPECT_EQ(NextEvent(), (Words{kHttp, kHttpUserData, ZV_HTTP_EVENT_OPENED, 0}));
    const Connected first = Connect(listener);
    const Connected second = Connect(listener);
    // With -1 no particular port is asked for; the server socket test below expects one of 10000
    // or above.
    const int32_t server = Int(kNativeServerSocketClass, "open", {-1});
    ASSERT_NE(server, -1);
    const int32_t serverHandle = Int(kNativeServerSocketClass, "getHandle", {server});
    EXPECT_EQ(Int(kNativeServerSocketClass, "listen", {server}), 0);
    EXPECT_EQ(NextEvent(), (Words{kServerSocket, serverHandle, 0, 0, 0}));
    // The cast gives the null the object type, so it becomes an object argument and not an
    // integer. The record is checked against 0, where a server socket's is checked against -1.
    const int32_t datagram = Int(kNativeDatagramClass, "open", {static_cast<VmkitObject>(nullptr), -1});
    ASSERT_NE(datagram, 0);
    const int32_t datagramHandle = Int(kNativeDatagramClass, "getHandle", {datagram});
    const Connected third = Connect(listener);
    ASSERT_EQ(Connection_openCount(), 6);

    // No connection counts as open once this returns, though the close events are still to be
    // read.
    mxPlatformResourceSuspend();
    EXPECT_EQ(Connection_openCount(), 0);
    // Each socket's first close event is the pump's, in the pump's order;
    // the datagram's close is reported by its own thread, the HTTP request's
    // by its worker.
    std::vector<std::pair<int32_t, int32_t>> firstCloses;
    bool datagramClosed = false;
    bool httpClosed = false;
    // Four first closes are awaited, from three client sockets and one server socket, along with
    // the datagram's and the HTTP request's. Those two come from other threads and may fall
    // anywhere among the four, so flags mark them and their place is not checked.
    while (firstCloses.size() < 4 || !datagramClosed || !httpClosed) {
        const Words event = NextEvent();
        ASSERT_FALSE(event.empty()) << "a close is missing";
        if (event[0] == kHttp) {
            EXPECT_EQ(event[1], kHttpUserData);
            httpClosed = httpClosed || event[2] == ZV_HTTP_EVENT_CLOSED;
        } else if (event[0] == kDatagram) {
            EXPECT_EQ(event, (Words{kDatagram, datagramHandle, 3, 0}));
            datagramClosed = true;
        } else if (event[0] == kServerSocket) {
            EXPECT_EQ(event, (Words{kServerSocket, serverHandle, 1, 0, 0}));
            firstCloses.emplace_back(kServerSocket, event[1]);
        } else if (event[2] == kClosed && std::find(firstCloses.begin(), firstCloses.end(),
                                                    std::make_pair(kSocket, event[1])) == firstCloses.end()) {
            // A client socket can report its close twice; the search for its handle keeps the
            // repeat out, since it would upset the order compared below.
            firstCloses.emplace_back(kSocket, event[1]);
        }
    }
    // The opening order was first, second, server, third, so newest first reads third, server,
    // second, first.
    EXPECT_EQ(firstCloses, (std::vector<std::pair<int32_t, int32_t>>{{kSocket, third.handle},
                                                                     {kServerSocket, serverHandle},
                                                                     {kSocket, second.handle},
                                                                     {kSocket, first.handle}}));
    EXPECT_EQ(http->status, CONNECTION_STATUS_CLOSED);
    EXPECT_EQ(ZvHttpClose(http->handle), -1) << "closed already";
    mxPlatformResourceResume();

    VmkitObject buffer = Bytes("data");
    // A record outlives its connection: calls that need the socket answer -1, yet getHandle still
    // gives the old handle until close frees the record.
    for (const Connected* c : {&first, &second, &third}) {
        EXPECT_EQ(Int(kNativeSocketClass, "connect", {c->record}), -1);
        EXPECT_EQ(Int(kNativeSocketClass, "send", {c->record, buffer, 0, 4}), -1);
        EXPECT_EQ(Int(kNativeSocketClass, "getLocalPort", {c->record}), -1);
        EXPECT_EQ(Int(kNativeSocketClass, "getHandle", {c->record}), c->handle);
    }
    EXPECT_EQ(Int(kNativeDatagramClass, "getLocalPort", {datagram}), -1);
    EXPECT_EQ(Int(kNativeDatagramClass, "receiveFrom", {datagram, buffer, buffer, 0, 4}), -1);
    // Their closes answer -1 and free them.
    for (int32_t record : {first.record, second.record, third.record})
        EXPECT_EQ(Int(kNativeSocketClass, "close", {record}), -1);
    EXPECT_EQ(Int(kNativeServerSocketClass, "accept", {server}), -1);
    EXPECT_EQ(Int(kNativeServerSocketClass, "close", {server}), -1);
    EXPECT_EQ(Int(kNativeDatagramClass, "close", {datagram}), -1);
    // What the HTTP close native does with it.
    ASSERT_EQ(Connection_remove(http), http);
    // Freed only after Connection_remove has taken it out; freeing first would leave the open
    // connections referring to released memory.
    Connection_freeRecord(http);
    EXPECT_EQ(FreeSmallBlocks(), blocks);
    EXPECT_EQ(VMKIT_PIN_COUNT(buffer), 0);
}

TEST_F(SocketNatives, AcceptedHandleIsWrappedInAnOpenRecordOrClosedWithoutOne)
{
    LoopbackListener listener;
    const Connected c = Connect(listener);
    // What a server socket's accept hands over is a client-socket handle:
    // the handle of an open record is refused by the handle close.
    EXPECT_EQ(Int(kNativeSocketClass, "closeHandle", {c.handle}), -1);
    // -1 is no handle, so no record is made for it; wrapping a real accepted handle is covered by
    // the server socket test.
    EXPECT_EQ(Int(kNativeSocketClass, "wrapAccepted", {-1}), -1);
    EXPECT_EQ(Int(kNativeSocketClass, "close", {c.record}), 0);
}

// A client of the server socket over the platform's Winsock: connects,
// sends a line and reads what comes back first.
std::string TalkTo(int port, const std::string& line)
{
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    std::string answer;
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        LoopbackListener::Write(client, line);
        char buffer[64];
        // There is a single recv, so the answer may be only the first part of the echo; an error
        // or an orderly close gives an empty string.
        const int n = recv(client, buffer, sizeof buffer, 0);
        answer.assign(buffer, static_cast<size_t>(n > 0 ? n : 0));
    }
    closesocket(client);
    return answer;
}

TEST_F(SocketNatives, ServerSocketListensAcceptsAndHandsOutAWorkingClientSocket)
{
    const int blocks = FreeSmallBlocks();
    const int32_t server = Int(kNativeServerSocketClass, "open", {-1});
    ASSERT_NE(server, -1);
    const int32_t serverHandle = Int(kNativeServerSocketClass, "getHandle", {server});
    EXPECT_EQ(Int(kNativeServerSocketClass, "listen", {server}), 0);
    EXPECT_EQ(NextEvent(), (Words{kServerSocket, serverHandle, 0, 0, 0}));
    const int32_t port = Int(kNativeServerSocketClass, "getLocalPort", {server});
    EXPECT_GE(port, 10000);
    VmkitObject text = Bytes(std::string(32, ' '));
    const std::string own = DeviceAddress();
    EXPECT_EQ(Int(kNativeServerSocketClass, "getLocalAddress", {server, text}), static_cast<int32_t>(own.size()));
    EXPECT_EQ(Text(text, static_cast<int32_t>(own.size())), own);

    EXPECT_EQ(Int(kNativeServerSocketClass, "accept", {server}), 0);
    std::string answer;
    // TalkTo blocks in recv until the echo below is sent, so it needs a thread of its own. It
    // fills answer by reference, which makes the join necessary before answer is read.
    std::thread client([&] { answer = TalkTo(port, "hi there"); });
    const Words accepted = NextEvent();
    ASSERT_EQ(accepted.size(), 5u);
    EXPECT_EQ(accepted[0], kServerSocket);
    EXPECT_EQ(accepted[1], serverHandle);
    EXPECT_EQ(accepted[2], 2);
    EXPECT_EQ(accepted[4], 0);
    // The fourth word is the new client's handle, which has no record until wrapAccepted makes one
    // for it.
    const int32_t record = Int(kNativeSocketClass, "wrapAccepted", {accepted[3]});
    ASSERT_NE(record, -1);
    EXPECT_EQ(Int(kNativeSocketClass, "getHandle", {record}), accepted[3]);

    // The accepted socket is connected already: it echoes what came.
    VmkitObject buffer = Bytes(std::string(8, '.'));
    EXPECT_EQ(Int(kNativeSocketClass, "lock", {buffer}), 0);
    EXPECT_EQ(Int(kNativeSocketClass, "receive", {record, buffer, 0, 8}), 0);
    const Words received = NextEvent();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[2], kReceived);
    // TCP may deliver the line in pieces, so the length echoed is the one received, not 8.
    EXPECT_EQ(Int(kNativeSocketClass, "send", {record, buffer, 0, received[3]}), 0);
    EXPECT_EQ(NextEvent(), (Words{kSocket, accepted[3], kSent, received[3]}));
    client.join();
    EXPECT_FALSE(answer.empty());
    // If three characters came back, they are compared with the first three of hi there.
    EXPECT_EQ(answer, std::string("hi there").substr(0, answer.size()));
    EXPECT_EQ(Int(kNativeSocketClass, "unlock", {buffer}), 0);

    EXPECT_EQ(Int(kNativeSocketClass, "close", {record}), 0);
    EXPECT_EQ(Int(kNativeServerSocketClass, "close", {server}), 0);
    EXPECT_EQ(Int(kNativeServerSocketClass, "close", {server}), -1);
    bool serverClosed = false;
    while (!serverClosed) {
        const Words event = NextEvent();
        ASSERT_FALSE(event.empty()) << "no close of the server socket";
        // Close events of the accepted socket may be queued first; they are skipped until the
        // server socket's own comes.
        serverClosed = event == Words{kServerSocket, serverHandle, 1, 0, 0};
    }
    EXPECT_EQ(FreeSmallBlocks(), blocks);
}

}  // namespace
}  // namespace net_test
