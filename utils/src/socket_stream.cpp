/*
 * Owns a Winsock TCP socket in a connection object and reads and writes bytes on it through two
 * stream classes. A connection begins with Create and goes on either to Connect or to Bind, Listen
 * and Accept, which hands out a new object for the client. The streams fetch the handle from conn_
 * at each call. Failures are logged and thrown with the Winsock error code, except that Bind
 * returns the code and Read gives a short count. Winsock must be started first, which Winsock2Obj
 * does for its own lifetime.
 */
#include "utils/socket_stream.h"

#include "utils/error_report.h"
#include "utils/exceptions.h"

#include <winsock2.h>

#include <vector>

namespace {

const char kSource[] = "utils/SocketStream";

// SOCKET is itself a UINT_PTR, so the cast loses nothing and INVALID_SOCKET survives the way into
// socket_ and back.
SOCKET AsSocket(UINT_PTR s)
{
    return static_cast<SOCKET>(s);
}

}  // namespace

SocketConn::~SocketConn()
{
    // A connection that was closed before holds INVALID_SOCKET, which keeps the handle from being
    // closed twice.
    if (AsSocket(socket_) == INVALID_SOCKET)
        return;
    // The result is ignored: a socket that never got connected fails here and must still be
    // closed.
    shutdown(AsSocket(socket_), SD_BOTH);
    closesocket(AsSocket(socket_));
    socket_ = static_cast<UINT_PTR>(INVALID_SOCKET);
}

// Call this on an object that holds no socket, since the new handle simply replaces the old value.
// socket_ is left as it was when the call throws.
void SocketConn::Create()
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        // Read before the trace call, which may make system calls of its own that replace the
        // thread's last error.
        int err = WSAGetLastError();
        TraceLog_PrintfA(TRACE_ERROR, "SocketConn::Create", __LINE__, false, true, "socket() failed, error = %d",
                         err);
        throw IOException(u"socket() failed", err);
    }
    socket_ = static_cast<UINT_PTR>(s);
}

void SocketConn::Connect(const std::string& dottedAddress, int port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // Only the low 16 bits of port are used, so 65616 would become 80. The address structure wants
    // them in network byte order.
    address.sin_port = htons(static_cast<USHORT>(port & 0xFFFF));
    // inet_addr parses dotted IPv4 text only; host names are not looked up here.
    address.sin_addr.s_addr = inet_addr(dottedAddress.c_str());
    if (connect(AsSocket(socket_), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == SOCKET_ERROR) {
        int err = WSAGetLastError();
        TraceLog_PrintfA(TRACE_ERROR, "SocketConn::Connect", __LINE__, false, true, "connect() failed, error=%d",
                         err);
        throw IOException(u"connect() failed", err);
    }
}

// Returns 0 or the Winsock error code instead of throwing, so the caller has to check it, for
// example for a port already in use. An empty address binds all local interfaces.
int SocketConn::Bind(const std::string& dottedAddress, int port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<USHORT>(port & 0xFFFF));
    address.sin_addr.s_addr = dottedAddress.empty() ? htonl(INADDR_ANY) : inet_addr(dottedAddress.c_str());
    if (bind(AsSocket(socket_), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == SOCKET_ERROR)
        return WSAGetLastError();
    return 0;
}

// The socket must be bound first. Failure arrives as Win32Exception, where Create and Connect
// throw IOException.
void SocketConn::Listen(int backlog)
{
    if (listen(AsSocket(socket_), backlog) == SOCKET_ERROR) {
        int err = WSAGetLastError();
        TraceLog_PrintfA(TRACE_ERROR, "SocketConn::Listen", __LINE__, false, true, "listen() failed, error=%d",
                         err);
        throw Win32Exception(u"listen() failed", static_cast<DWORD>(err));
    }
}

// Takes one client from the listening socket, which stays open for further calls. The caller owns
// the returned connection; peer is set to "address:port" only when a client was accepted.
std::unique_ptr<SocketConn> SocketConn::Accept(std::string& peer)
{
    sockaddr_in address = {};
    int length = sizeof(address);
    SOCKET s = accept(AsSocket(socket_), reinterpret_cast<sockaddr*>(&address), &length);
    if (s == INVALID_SOCKET) {
        int err = WSAGetLastError();
        TraceLog_PrintfA(TRACE_ERROR, "SocketConn::Accept", __LINE__, false, true, "accept() failed, error=%d",
                         err);
        throw Win32Exception(u"accept() failed", static_cast<DWORD>(err));
    }
    auto conn = std::make_unique<SocketConn>();
    conn->socket_ = static_cast<UINT_PTR>(s);
    // inet_ntoa returns a buffer that its next call on this thread overwrites, so the text is
    // copied into a string at once.
    peer = std::string(inet_ntoa(address.sin_addr)) + ":" + std::to_string(ntohs(address.sin_port));
    TraceLog_PrintfA(TRACE_INFO, "SocketConn::Accept", __LINE__, false, true, "accept() return client(%s)",
                     peer.c_str());
    return conn;
}

// May be called repeatedly: the field is marked invalid before the handle is released, so a later
// Close or the destructor finds nothing to do.
void SocketConn::Close()
{
    SOCKET s = AsSocket(socket_);
    if (s == INVALID_SOCKET)
        return;
    socket_ = static_cast<UINT_PTR>(INVALID_SOCKET);
    shutdown(s, SD_BOTH);
    closesocket(s);
}

// Gives the address without the port, or an empty string when the query fails, as it does for a
// socket not yet bound.
std::string SocketConn::LocalAddress() const
{
    sockaddr_in address = {};
    int length = sizeof(address);
    if (getsockname(AsSocket(socket_), reinterpret_cast<sockaddr*>(&address), &length) == SOCKET_ERROR)
        return std::string();
    return inet_ntoa(address.sin_addr);
}

std::string SocketConn::PeerAddress() const
{
    sockaddr_in address = {};
    int length = sizeof(address);
    if (getpeername(AsSocket(socket_), reinterpret_cast<sockaddr*>(&address), &length) == SOCKET_ERROR)
        return std::string();
    return inet_ntoa(address.sin_addr);
}

// Blocks until length bytes have arrived. With length 8 and segments of 5 and 3 bytes, the second
// recv asks for 3 bytes at p + 5. A close or an error is logged, not thrown, so callers must
// compare the result with length.
int SocketInputStream::Read(void* destination, int length)
{
    if (!destination || length <= 0)
        return 0;
    char* p = static_cast<char*>(destination);
    int got = 0;
    // A value that arrives in several segments is still one value: receive
    // until all of it is here or the peer stops.
    while (got < length) {
        int n = recv(AsSocket(conn_.GetSocket()), p + got, length - got, 0);
        if (n > 0) {
            got += n;
            continue;
        }
        int err = WSAGetLastError();
        ErrorReport report(TRACE_ERROR, "SocketInputStream::Read", __LINE__, kSource);
        if (n == 0)
            report << "Socket recv() failed, connection has been gracefully closed, "
                   << "err"
                   << "=" << err;
        else
            report << "Socket recv() failed, "
                   << "err"
                   << "=" << err;
        break;
    }
    return got;
}

// The byte is unsigned, so 0xFF comes back as 255 and stays distinct from -1, which means that no
// byte could be read.
int SocketInputStream::ReadByte()
{
    uint8_t b = 0;
    return Read(&b, 1) == 1 ? b : -1;
}

// Discards bytes by receiving them into a scratch buffer. One recv is made, so the result may be
// less than count, and 0 means the peer has closed.
int SocketInputStream::Skip(int count)
{
    if (count <= 0)
        return 0;
    std::vector<char> scratch(static_cast<size_t>(count));
    int n = recv(AsSocket(conn_.GetSocket()), scratch.data(), count, 0);
    if (n >= 0)
        return n;
    int err = WSAGetLastError();
    std::u16string text;
    {
        ErrorReport report(TRACE_ERROR, "SocketInputStream::Skip", __LINE__, kSource);
        report << "Socket recv() failed, "
               << "err"
               << "=" << err;
        // The message is copied into text, which outlives the report, so the exception can carry
        // it after this block.
        report.GetText(text);
    }
    throw IOException(text, err);
}

// Tells how many bytes can be read without blocking. 0 does not distinguish an idle connection
// from a closed one.
int SocketInputStream::Available()
{
    ULONG waiting = 0;
    if (ioctlsocket(AsSocket(conn_.GetSocket()), FIONREAD, &waiting) == 0)
        return static_cast<int>(waiting);
    int err = WSAGetLastError();
    std::u16string text;
    {
        ErrorReport report(TRACE_ERROR, "SocketInputStream::Available", __LINE__, kSource);
        report << "Socket ioctlsocket() failed, "
               << "err"
               << "=" << err;
        report.GetText(text);
    }
    throw IOException(text, err);
}

// Makes a single send and returns the number of bytes accepted, which on a non-blocking socket can
// be below length; the caller sends the rest.
int SocketOutputStream::Write(const void* source, int length)
{
    if (!source || length <= 0)
        return 0;
    int n = send(AsSocket(conn_.GetSocket()), static_cast<const char*>(source), length, 0);
    if (n > 0)
        return n;
    int err = WSAGetLastError();
    std::u16string text;
    {
        ErrorReport report(TRACE_ERROR, "SocketOutputStream::Write", __LINE__, kSource);
        if (n == 0)
            report << "Socket send() failed, connection has been gracefully closed, "
                   << "dwErr"
                   << "=" << err;
        else
            report << "Socket send() failed, "
                   << "dwErr"
                   << "=" << err;
        report.GetText(text);
    }
    throw IOException(text, err);
}

void SocketOutputStream::WriteByte(int value)
{
    // Only the low 8 bits are sent: 0x141 goes out as 0x41. For one byte Write either returns 1 or
    // throws, so its result needs no check.
    uint8_t b = static_cast<uint8_t>(value);
    Write(&b, 1);
}

Winsock2Obj::Winsock2Obj()
{
    WSADATA data;
    int result = WSAStartup(0x0202, &data);
    // WSAStartup returns its error code directly; WSAGetLastError cannot be relied on before
    // Winsock has started.
    if (result != 0) {
        TraceLog_PrintfA(TRACE_ERROR, "Winsock2Obj::Winsock2Obj", __LINE__, false, true,
                         "WSAStartup() failed, result=%d", result);
        throw Win32Exception(u"WSAStartup() failed", static_cast<DWORD>(result));
    }
}

// Does not run when the constructor threw, so the cleanup is paired with a startup that succeeded.
Winsock2Obj::~Winsock2Obj()
{
    WSACleanup();
}
