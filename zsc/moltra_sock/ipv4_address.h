// An IPv4 address filled from text: four dotted numbers, or a host name looked
// up through the socket library. The datagram bind and the host-name query
// use it; a failure is thrown, with its trace line already written.
#pragma once

#include <winsock2.h>

#include <cstdint>

class IPv4Address {
public:
    // Text made only of digits and dots is read as four dotted numbers (a
    // number above 255, or fewer than four, throws IllegalArgumentException
    // "hostAddr=<text> is _BadIPv4Address"); any other text is a host name
    // (OpenHostName).
    void OpenHostAddr(const char* text);
    // The first address of the name's lookup: Win32Exception when the name
    // does not resolve, IllegalArgumentException for an address that is not
    // four bytes long.
    void OpenHostName(const char* text);

    // The address in network byte order.
    ULONG NetworkOrder() const;

    uint8_t bytes[4] = {};
};
