// What the network families share besides the data connection and the
// socket environment: the test-loop rule and the references an open takes.
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <string>

// Whether the VM runs the test loop (a run started for a test-loop command
// line), through the run services; a program without the service runs none.
bool ZscNet_testLoopRuns();

// Whether a port the caller gave can be used as it stands: 0..65535, and -1
// where the family takes it for "any". A larger or negative one would be cut
// to 16 bits and name another port.
enum class PortUse { Exact, AnyAllowed };
bool ZscNet_portValid(int32_t port, PortUse use);
// Whether a host text of `length` bytes (length > 0) holds no NUL: the
// system's calls would read the host up to it, another host than given.
bool ZscNet_hostTextValid(const char* host, int32_t length);

// Takes the data-connection reference, then the socket-environment reference,
// as every socket family's open does. False when the connection is not up
// (traces connectionFailure) or the environment is not ready (traces
// environmentFailure); what was taken is given back then, so a failed open
// leaves no reference behind and the next open tries the connection anew.
bool ZscNet_takeReferences(const char* function, const char* connectionFailure, const char* environmentFailure);
// Gives back what ZscNet_takeReferences took (not forced).
void ZscNet_giveReferences();

// The HTTP entry points' check of a held data connection: when the
// connection manager reports it disconnected, one reconnect. False when the
// connection is not up after that.
bool ZscNet_checkConnection();

// The device's own address: the first address of its own host name. False
// when the name or its address cannot be had.
bool ZscNet_deviceAddress(in_addr* address);
// An address as dotted text: the four bytes, most significant first, in
// decimal without leading zeros.
std::string ZscNet_dottedText(in_addr address);
// Writes text into buffer while the buffer has room (no terminator): the
// bytes written.
int32_t ZscNet_copyText(const std::string& text, char* buffer, int32_t size);

// The socket options of the client and secure sockets (ZV_SOCKET_OPTION_*):
// 0 or the value, -30000 on failure.
int32_t ZscNet_setSocketOption(SOCKET socket, int32_t option, int32_t value);
int32_t ZscNet_getSocketOption(SOCKET socket, int32_t option);
