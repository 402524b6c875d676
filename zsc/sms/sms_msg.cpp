/*
 * Converts a message between its fields and the forms others take: a byte payload, an address URL,
 * the inbox text, a digest and a timestamp. It also splits connection URLs. The flag that
 * SetPayload stores decides whether the bytes or the text are the content, and the other payload
 * methods branch on it. A URL is parsed into locals and then committed in one go, and the numeric
 * port is derived from the stored port text on request.
 */
#include "sms_msg.h"

#include "utils/exceptions.h"
#include "utils/string_util.h"
#include "utils/time_util.h"

#include <algorithm>

void SmsMsg::GetAddressUrl(std::string& out) const
{
    out = "sms://" + StringUtil::WStringToAnsiString(address);
}

void SmsMsg::GetPayload(IByteArray& out) const
{
    if (binary) {
        out.Append(payload.GetBuffer(), payload.GetSize());
        return;
    }
    if (text.empty())
        return;
    std::string utf8;
    StringUtil::WStringToUtf8(text, utf8);
    out.Append(utf8.data(), static_cast<int>(utf8.size()));
}

void SmsMsg::SetPayload(bool isBinary, const IByteArray& bytes)
{
    // Only the field the flag selects is replaced; the other keeps what it held, so readers must
    // go by the flag.
    binary = isBinary;
    if (binary) {
        payload.Resize(bytes.GetSize());
        payload.Write(0, bytes.GetBuffer(), bytes.GetSize());
        return;
    }
    text.clear();
    if (bytes.GetSize() > 0)
        text = StringUtil::Utf8ToWString(reinterpret_cast<const char*>(bytes.GetBuffer()), bytes.GetSize());
}

void SmsMsg::AppendPayload(const SmsMsg& part)
{
    // This message's flag picks the field, not the part's, so both must be of the same kind.
    if (binary)
        payload.Append(part.payload.GetBuffer(), part.payload.GetSize());
    else
        text += part.text;
}

std::u16string SmsMsg::InboxText() const
{
    std::u16string out;
    if (binary) {
        out.reserve(static_cast<size_t>(payload.GetSize()));
        for (int i = 0; i < payload.GetSize(); ++i)
            out.push_back(static_cast<char16_t>(payload.GetBuffer()[i]));
    } else {
        out = text;
    }
    const size_t end = out.find(u'\0');
    if (end != std::u16string::npos)
        out.resize(end);
    return out;
}

uint64_t SmsTextDigest(const std::u16string& text)
{
    uint64_t digest = 0xCBF29CE484222325ULL;
    for (char16_t unit : text) {
        // The low byte goes in first: 0x4E2D feeds 0x2D, then 0x4E. Both programs compare digests,
        // so this order must stay the same on both sides.
        for (int shift = 0; shift < 16; shift += 8) {
            digest ^= static_cast<uint8_t>(unit >> shift);
            digest *= 0x100000001B3ULL;
        }
    }
    return digest;
}

void SmsMsg::ClearPayload()
{
    if (binary)
        payload.Resize(0);
    else
        text.clear();
}

void SmsMsg::SetTimeStampFromSystemTime(const SYSTEMTIME& time)
{
    FILETIME ft;
    if (!SystemTimeToFileTime(&time, &ft))
        throw Win32Exception(u"SystemTimeToFileTime() failed", GetLastError());
    int64_t millis = 0;
    TimeUtil::FileTimeToJavaMillis(&ft, &millis);
    timeStamp = millis;
}

ConnUrl::ConnUrl(const std::u16string& text)
{
    Parse(text);
}

void ConnUrl::Parse(const std::u16string& text)
{
    size_t sep = text.find(u"://");
    if (sep == std::u16string::npos)
        throw IllegalArgumentException(u"no '://' exist");
    std::u16string newScheme = text.substr(0, sep);
    size_t start = sep + 3;
    size_t colon = text.find(u':', start);
    size_t semi = text.find(u';', start);
    size_t hostEnd = std::min(colon, semi);
    std::u16string newHost = text.substr(start,
                                         hostEnd == std::u16string::npos ? std::u16string::npos : hostEnd - start);

    std::u16string newPort;
    if (colon != std::u16string::npos) {
        size_t portEnd = (semi == std::u16string::npos || semi < colon) ? text.size() : semi;
        newPort = text.substr(colon + 1, portEnd - colon - 1);
        if (newPort.empty())
            throw IllegalArgumentException(u"':' exists but no port");
    }

    std::vector<Parameter> newParameters;
    if (semi != std::u16string::npos) {
        // Every ';' starts an item, so empty items (";;", a trailing ';') count.
        std::vector<std::u16string> items;
        size_t from = semi + 1;
        for (;;) {
            size_t next = text.find(u';', from);
            // After a trailing ';' from equals the text's length; substr then gives an empty item,
            // which is refused below.
            items.push_back(text.substr(from, next == std::u16string::npos ? std::u16string::npos : next - from));
            if (next == std::u16string::npos)
                break;
            from = next + 1;
        }
        for (const std::u16string& item : items) {
            // The first '=' splits the item, so "a=b=c" gives the name "a" and the value "b=c".
            size_t eq = item.find(u'=');
            if (eq == std::u16string::npos || eq == 0 || eq + 1 >= item.size())
                throw IllegalArgumentException(u"bad parameter list");
            newParameters.emplace_back(item.substr(0, eq), item.substr(eq + 1));
        }
    }

    // Nothing is stored before the last check has passed, so a refused URL leaves the old fields
    // intact.
    url = text;
    scheme = std::move(newScheme);
    host = std::move(newHost);
    port = std::move(newPort);
    parameters = std::move(newParameters);
}

int ConnUrl::PortNumber() const
{
    int value = 0;
    for (WCHAR c : port) {
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c - u'0');
        // Stopping here keeps the next multiplication within an int. "99999999" returns 99999999,
        // which is still above every valid port.
        if (value > 0xFFFFFF)
            break;
    }
    return value;
}
