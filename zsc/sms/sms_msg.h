// The SMS value types that the Java runtime and the push daemon exchange:
// SmsMsg, one received (or reassembled) message with its user-data-header
// fields, and ConnUrl, a parsed connection URL such as sms://+123:5000.
// Both programs compile this library; it depends on nothing of the VM.
#pragma once

#include "utils/byte_array.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class GenericMsg {
public:
    GenericMsg() = default;
    GenericMsg(const GenericMsg&) = default;
    GenericMsg& operator=(const GenericMsg&) = default;
    virtual ~GenericMsg() = default;
};

class SmsMsg final : public GenericMsg {
public:
    SmsMsg() = default;
    SmsMsg(const SmsMsg& other) = default;
    SmsMsg& operator=(const SmsMsg& other) = default;
    ~SmsMsg() override = default;

    // "sms://" followed by the address, in the system code page.
    void GetAddressUrl(std::string& out) const;
    // Binary: appends the payload bytes; text: appends the text as UTF-8.
    void GetPayload(IByteArray& out) const;
    // Sets the binary flag and the content from bytes (UTF-8 for text).
    void SetPayload(bool binary, const IByteArray& bytes);
    // Appends the content of another part of the same message.
    void AppendPayload(const SmsMsg& part);
    void ClearPayload();
    // The message as the device's inbox shows its copy: the text, or for a
    // binary message each byte as one character; up to the first NUL, where
    // the inbox's text ends.
    std::u16string InboxText() const;
    // The service-centre time; times before 1970 give 0. Throws
    // Win32Exception "SystemTimeToFileTime() failed" for a time that does
    // not convert.
    void SetTimeStampFromSystemTime(const SYSTEMTIME& time);

    int32_t destPort = -1;
    int32_t srcPort = -1;
    uint16_t reference = 0;
    uint8_t referenceWidth = 0;  // 0 not concatenated, 8 or 16
    uint8_t totalParts = 0;      // 0 when not concatenated
    uint8_t sequence = 0;        // this part's number, 1-based
    int64_t timeStamp = 0;       // ms since 1970-01-01 UTC
    std::u16string address;
    bool binary = false;
    std::u16string text;
    ByteArray payload;
};

// What the push daemon and the SMS filter compare to tell an inbox SMS from
// another of the same sender and second: a 64-bit digest (FNV-1a) of the
// text's UTF-16 units. Equal texts give equal digests on both sides.
uint64_t SmsTextDigest(const std::u16string& text);

class ConnUrl {
public:
    using Parameter = std::pair<std::u16string, std::u16string>;

    ConnUrl() = default;
    // Copies the URL and parses it; throws as Parse does.
    explicit ConnUrl(const std::u16string& url);

    // Throws IllegalArgumentException "no '://' exist", "':' exists but no
    // port" or "bad parameter list"; the fields are set only on success.
    void Parse(const std::u16string& url);
    // The leading decimal digits of the port text; 0 when there are none.
    int PortNumber() const;

    std::u16string url;
    std::u16string scheme;
    std::u16string host;
    std::u16string port;
    std::vector<Parameter> parameters;
};
