// TCP plumbing of the daemon protocol: SocketConn owns one blocking IPv4
// socket; the socket streams expose it through the stream interfaces;
// BufferedOutputStream collects a whole request so that it leaves in one
// send. LaunchProcess starts another program of the system.
#pragma once

#include "utils/byte_array.h"
#include "utils/streams.h"

#include <windows.h>

#include <memory>
#include <string>

class SocketConn {
public:
    SocketConn() = default;
    // Shuts the socket down both ways and closes it.
    virtual ~SocketConn();
    SocketConn(const SocketConn&) = delete;
    SocketConn& operator=(const SocketConn&) = delete;

    // Both throw IOException with the converted Winsock error.
    void Create();
    void Connect(const std::string& dottedAddress, int port);
    UINT_PTR GetSocket() const { return socket_; }

    // The server side. Bind answers 0 or the Winsock error (an empty
    // address binds to any address); Listen and Accept throw
    // Win32Exception. Accept answers the new connection and its peer as
    // "address:port".
    int Bind(const std::string& dottedAddress, int port);
    void Listen(int backlog);
    std::unique_ptr<SocketConn> Accept(std::string& peer);
    // Shuts the socket down and closes it now (a blocked Accept returns
    // with an error); the destructor then does nothing.
    void Close();
    // Dotted addresses of the two ends; empty when unknown.
    std::string LocalAddress() const;
    std::string PeerAddress() const;

private:
    UINT_PTR socket_ = static_cast<UINT_PTR>(~0u);
};

class SocketInputStream final : public IInputStream {
public:
    explicit SocketInputStream(SocketConn& conn) : conn_(conn) {}

    // Receives until length bytes have arrived or the peer closes; a closed
    // peer or a failing receive is reported and ends the read (0 when
    // nothing came). Never throws.
    int Read(void* destination, int length) override;
    int ReadByte() override;
    int Skip(int count) override;
    int Available() override;

private:
    SocketConn& conn_;
};

class SocketOutputStream final : public IOutputStream {
public:
    explicit SocketOutputStream(SocketConn& conn) : conn_(conn) {}

    int Write(const void* source, int length) override;
    void WriteByte(int value) override;

private:
    SocketConn& conn_;
};

class BufferedOutputStream final : public IOutputStream, public IFlushable {
public:
    explicit BufferedOutputStream(IOutputStream& stream) : stream_(stream) {}
    // Flushes; a failing final flush is traced, never thrown.
    ~BufferedOutputStream();
    BufferedOutputStream(const BufferedOutputStream&) = delete;
    BufferedOutputStream& operator=(const BufferedOutputStream&) = delete;

    int Write(const void* source, int length) override;
    void WriteByte(int value) override;
    // One write of everything pending; a short write throws IOException
    // "write data truncated" (29) and keeps the bytes for another attempt.
    void Flush() override;

private:
    IOutputStream& stream_;
    ByteArray pending_;
};

// Starts Winsock 2.2 for the whole process; throws Win32Exception when it
// cannot.
class Winsock2Obj {
public:
    Winsock2Obj();
    ~Winsock2Obj();
    Winsock2Obj(const Winsock2Obj&) = delete;
    Winsock2Obj& operator=(const Winsock2Obj&) = delete;
};

// process, when given, receives the started program's process handle, which
// the caller closes; otherwise no handle is kept.
bool LaunchProcess(const std::u16string& exeFile, const std::u16string& cmdLine, HANDLE* process = nullptr);
