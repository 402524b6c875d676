/*
 * Fills four address bytes from dotted text or a host lookup and hands them back as one ULONG.
 * OpenHostAddr decides by the characters: text with anything but digits and dots goes on to
 * OpenHostName, whose gethostbyname needs Winsock to be started beforehand. Both write bytes only
 * after their checks have passed, so a throw leaves the earlier address in place.
 */
#include "ipv4_address.h"

#include "utils/error_report.h"
#include "utils/exceptions.h"

#include <cstring>

namespace {

const char kSource[] = "zsc/IPv4Address";

// Empty text passes here; OpenHostAddr then refuses it because no number can be read from it.
bool OnlyDigitsAndDots(const char* text)
{
    for (const char* p = text; *p; ++p) {
        if (!std::strchr("01234567890.", *p))
            return false;
    }
    return true;
}

// Reads "%d.%d.%d.%d" as the C library would, stopping at the first
// character that does not fit; a number keeps growing only while it can
// still be a byte, so a long run of digits cannot overflow. The count of
// numbers read.
int ReadDottedNumbers(const char* text, int numbers[4])
{
    const char* p = text;
    int count = 0;
    while (count < 4) {
        if (count > 0) {
            if (*p != '.')
                break;
            ++p;
        }
        if (*p < '0' || *p > '9')
            break;
        int value = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            // "1999" goes through 1, 19 and 199 to 1999 and then stays there, whatever digits
            // follow. The highest value possible is 2559, and the caller refuses all above 255.
            if (value <= 255)
                value = value * 10 + (*p - '0');
        }
        numbers[count++] = value;
    }
    return count;
}

}  // namespace

void IPv4Address::OpenHostAddr(const char* text)
{
    if (!OnlyDigitsAndDots(text)) {
        OpenHostName(text);
        return;
    }
    int numbers[4] = {};
    int count = ReadDottedNumbers(text, numbers);
    bool bad = count < 4;
    for (int i = 0; i < count; ++i)
        bad = bad || numbers[i] > 255;
    if (bad) {
        std::u16string message;
        {
            ErrorReport report(TRACE_ERROR, "IPv4Address::OpenHostAddr", __LINE__, kSource);
            report << "hostAddr"
                   << "=" << text << " is _BadIPv4Address";
            // The text is taken out while the report still exists, since its scope ends before the
            // throw.
            report.GetText(message);
        }
        throw IllegalArgumentException(message);
    }
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(numbers[i]);
}

void IPv4Address::OpenHostName(const char* text)
{
    hostent* host = gethostbyname(text);
    if (!host) {
        // Read at once, before another call can change the thread's last error.
        int error = WSAGetLastError();
        std::u16string message;
        {
            ErrorReport report(TRACE_ERROR, "IPv4Address::OpenHostName", __LINE__, kSource);
            report << "gethostbyname() failed, "
                   << "err"
                   << "=" << error;
            report.GetText(message);
        }
        throw Win32Exception(message, static_cast<DWORD>(error));
    }
    if (host->h_length != 4 || !host->h_addr_list || !host->h_addr_list[0]) {
        std::u16string message;
        {
            ErrorReport report(TRACE_ERROR, "IPv4Address::OpenHostName", __LINE__, kSource);
            report << "phe->h_length"
                   << "=" << static_cast<int>(host->h_length) << " which is not equal to 4";
            report.GetText(message);
        }
        throw IllegalArgumentException(message);
    }
    std::memcpy(bytes, host->h_addr_list[0], 4);
}

ULONG IPv4Address::NetworkOrder() const
{
    ULONG value;
    std::memcpy(&value, bytes, 4);
    return value;
}
