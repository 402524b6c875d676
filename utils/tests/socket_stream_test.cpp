// Built once the platform offers Winsock (<winsock2.h>).
#include "utils/socket_stream.h"
#include "utils/data_stream.h"
#include "utils/exceptions.h"

#include "device_root.h"
#include "trace_capture.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A loopback listener; Accept hands back the server side of one connection.
class Listener {
public:
    // Binds to port 0, so the system picks a free port, which only getsockname can then report.
    // Since listen has already run, a client may connect before the server thread reaches Accept.
    Listener()
    {
        socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(socket_, 1);
        int length = sizeof(address);
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~Listener() { closesocket(socket_); }
    SOCKET Accept() { return accept(socket_, nullptr, nullptr); }

    int port = 0;

private:
    SOCKET socket_;
};

// Members are built in declaration order and destroyed in reverse, so the listener opens and
// closes its socket while winsock is alive.
class SocketStreamTest : public ::testing::Test {
protected:
    test_support::DeviceRoot root;
    Winsock2Obj winsock;
    utils_test::TraceCapture trace;
    Listener listener;
};

TEST_F(SocketStreamTest, ValueSplitOverSeveralSendsIsReadWhole)
{
    std::thread server([&] {
        SOCKET s = listener.Accept();
        // A little-endian int, 0x12345678, then the length 3 and the three characters it counts.
        // Sent one byte at a time, so a receive may return part of a value and the reader has to
        // go on until it is complete.
        const char bytes[] = {0x78, 0x56, 0x34, 0x12, 3, 0, 0, 0, 'a', 'b', 'c'};
        for (char b : bytes)
            send(s, &b, 1, 0);
        shutdown(s, SD_BOTH);
        closesocket(s);
    });
    SocketConn conn;
    conn.Create();
    conn.Connect("127.0.0.1", listener.port);
    SocketInputStream socketIn(conn);
    DataInputStream in(socketIn);
    int value = 0;
    std::string text;
    in >> value >> text;
    EXPECT_EQ(value, 0x12345678);
    EXPECT_EQ(text, "abc");
    // Joined before the test returns, because destroying a thread that is still joinable ends the
    // process.
    server.join();
    EXPECT_TRUE(trace.Texts().empty());
}

TEST_F(SocketStreamTest, ClosedPeerGivesTheExactIOException)
{
    std::thread server([&] {
        SOCKET s = listener.Accept();
        // One byte short of an int: the read gets three bytes, then the end of the connection.
        send(s, "\x01\x02\x03", 3, 0);
        shutdown(s, SD_BOTH);
        closesocket(s);
    });
    SocketConn conn;
    conn.Create();
    conn.Connect("127.0.0.1", listener.port);
    SocketInputStream socketIn(conn);
    DataInputStream in(socketIn);
    int value = 0;
    try {
        in >> value;
        FAIL() << "no exception";
    } catch (const IOException& e) {
        EXPECT_EQ(e.code, 30);
        EXPECT_EQ(e.GetMessage(),
                  u"[DataInputStream::ReadFully]read data truncated, expectedBytes=4, actualBytes=3");
    }
    server.join();
    // Counted before the extra reads below, so just the failed extraction is measured.
    EXPECT_EQ(trace.Count(u"[ERROR][SocketInputStream::Read]Socket recv() failed, connection has been gracefully "
                          u"closed, err="),
              1);
    // After the end, a block read reports 0 and a byte read -1, without throwing.
    uint8_t b;
    EXPECT_EQ(socketIn.Read(&b, 1), 0);
    EXPECT_EQ(socketIn.ReadByte(), -1);
    EXPECT_EQ(socketIn.Read(nullptr, 1), 0);
}

TEST_F(SocketStreamTest, RequestLeavesInOneSendThroughTheBufferedStream)
{
    std::string received;
    std::thread server([&] {
        SOCKET s = listener.Accept();
        char buffer[64];
        int n;
        while ((n = recv(s, buffer, sizeof(buffer), 0)) > 0)
            received.append(buffer, n);
        closesocket(s);
    });
    {
        // The scope ends the connection before the join; otherwise the server would wait in recv
        // and the join would not return.
        SocketConn conn;
        conn.Create();
        conn.Connect("127.0.0.1", listener.port);
        SocketOutputStream socketOut(conn);
        // An empty write sends nothing: no x shows up in the received bytes.
        EXPECT_EQ(socketOut.Write("x", 0), 0);
        BufferedOutputStream buffered(socketOut);
        DataOutputStream out(buffered);
        // A wide string is preceded by its count of UTF-16 units, not bytes: 2 for "hi", followed
        // by four bytes. With the first int that makes 12.
        out << 2 << std::u16string(u"hi");
        buffered.Flush();
    }  // the connection closes, the server sees the end
    server.join();
    EXPECT_EQ(received, std::string("\x02\0\0\0\x02\0\0\0h\0i\0", 12));
}

TEST_F(SocketStreamTest, ConnectFailureThrows)
{
    SocketConn conn;
    conn.Create();
    int port = 0;
    {
        // Borrows a port number the system has just handed out, then closes the listener so that
        // the connect is refused.
        Listener closed;
        port = closed.port;
    }  // nothing listens there any more
    try {
        conn.Connect("127.0.0.1", port);
        FAIL() << "no exception";
    } catch (const IOException& e) {
        EXPECT_EQ(e.GetMessage(), u"connect() failed");
        // The code is an HRESULT wrapping a Win32 error: 0x8007 in the upper half. The lower half,
        // the error itself, is left open.
        EXPECT_EQ(static_cast<unsigned>(e.code) >> 16, 0x8007u);
    }
    EXPECT_EQ(trace.Count(u"[ERROR][SocketConn::Connect]connect() failed, error="), 1);
}

}  // namespace
