/*
 * Puts incoming SMS on the simulated radio network, asks the device's MoltraDaemon to send one,
 * and prints the log of sent ones. SmsInject parses its options into an Injection, encodes the
 * body, splits it into parts and delivers them to the device's own number; a raw PDU is only
 * checked by decoding and goes out unchanged. SmsSend finds the daemon's address in the registry
 * and passes it the URL and text over a socket. It does not call SmsSendUrlProblem, so a caller
 * that wants the URL checked runs that first.
 */
#include "device_sms.h"

#include "daemon_protocol.h"

#include "core/utf.h"
#include "radio/radio.h"

#include "utils/byte_array.h"
#include "utils/exceptions.h"
#include "utils/reg_util.h"
#include "utils/socket_stream.h"

#include <winsock2.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace tools::device {
namespace {

int Fail(const std::string& message)
{
    std::fprintf(stderr, "moltra-device: %s\n", message.c_str());
    return 1;
}

// Four bytes, highest first: 300 goes out as 00 00 01 2C. Higher bits are dropped.
void PutCount(std::vector<uint8_t>& out, size_t n)
{
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(n >> (8 * i)));
}

// -1 marks a destination port or time that was not given, since 0 is valid for both. haveBody is
// separate from body so that an empty --text still counts as a body.
struct Injection {
    std::string from = "+15550100";
    int destPort = -1;
    int srcPort = 0;
    int reference = 1;
    std::string order;
    int64_t time = -1;
    bool haveBody = false;
    bool binary = false;
    std::string body;
    std::string pdu;
};

// Base 0 lets strtoll read 0x1F as 31 and 010 as 8. The empty text needs its own test, because
// strtoll then leaves end on the terminator just as after a full number; errno, cleared first,
// catches values beyond long long. *value is written even when the result is false.
bool Integer(const std::string& text, long long low, long long high, long long* value)
{
    char* end = nullptr;
    errno = 0;
    *value = std::strtoll(text.c_str(), &end, 0);
    return !text.empty() && *end == '\0' && errno == 0 && *value >= low && *value <= high;
}

// An SMS address: 1 to 20 digits, + before them for an international
// number (the device drops a longer one).
bool IsTelephoneNumber(const std::string& text)
{
    const size_t digits = text.size() - (text.starts_with("+") ? 1 : 0);
    return digits >= 1 && digits <= 20 &&
           text.find_first_not_of("0123456789", text.size() - digits) == std::string::npos;
}

// Returns an empty text when the options are good, otherwise the message to show; in may then be
// partly filled. Options come as pairs of key and value.
std::string ParseInjection(const std::vector<std::string>& options, Injection* in)
{
    for (size_t i = 0; i < options.size(); i += 2) {
        const std::string& key = options[i];
        if (i + 1 >= options.size())
            return key + " needs a value";
        const std::string& value = options[i + 1];
        long long n = 0;
        if (key == "--from") {
            // A number, or the name of an alphanumeric sender (a bank, a
            // service): up to 11 characters of the GSM alphabet.
            const bool number = value.find_first_not_of("+0123456789") == std::string::npos;
            std::vector<uint8_t> septets;
            if (number && !IsTelephoneNumber(value))
                return "not a telephone number (1 to 20 digits, + before them for an international one): " + value;
            if (!number &&
                (!sim::radio::TextToSeptets(platform::core::FromUtf8(value), &septets) || septets.size() > 11))
                return "not a sender name of up to 11 GSM characters: " + value;
            in->from = value;
        } else if (key == "--port") {
            // 5000:6000 gives destination 5000 and source 6000; without a colon substr takes the
            // whole value and the source stays 0.
            const size_t colon = value.find(':');
            if (!Integer(value.substr(0, colon), 0, 65535, &n))
                return "not an SMS port: " + value;
            in->destPort = static_cast<int>(n);
            if (colon != std::string::npos) {
                if (!Integer(value.substr(colon + 1), 0, 65535, &n))
                    return "not an SMS port: " + value;
                in->srcPort = static_cast<int>(n);
            }
        } else if (key == "--ref") {
            if (!Integer(value, 0, 255, &n))
                return "the reference is a number 0-255, not " + value;
            in->reference = static_cast<int>(n);
        } else if (key == "--order") {
            in->order = value;
        } else if (key == "--time") {
            if (!Integer(value, 0, 253402300799999LL, &n))
                return "the time is milliseconds since 1970, not " + value;
            in->time = n;
        } else if (key == "--text" || key == "--hex") {
            if (in->haveBody)
                return "give one body, --text or --hex";
            in->haveBody = true;
            in->binary = key == "--hex";
            in->body = value;
        } else if (key == "--pdu") {
            in->pdu = value;
        } else {
            return "unknown option " + key;
        }
    }
    // Two entries are exactly --pdu and its value, so anything beside it is refused. An empty PDU
    // counts as none and falls through to the body test.
    if (!in->pdu.empty() && options.size() != 2)
        return "--pdu stands alone";
    if (in->pdu.empty() && !in->haveBody)
        return "give the body with --text or --hex, or a raw PDU with --pdu";
    return "";
}

// The parts of the body, each as many units as one SMS holds beside its header.
std::vector<std::vector<uint8_t>> SplitBody(const std::vector<uint8_t>& data, sim::radio::Coding coding,
                                            size_t headerBytes)
{
    const size_t headerLength = headerBytes ? headerBytes + 1 : 0;
    // Septets after a header start on a septet boundary, so the header's bits are rounded up. With
    // 11 header bytes and their length byte, 12 bytes are 96 bits, (96 + 6) / 7 = 14 septets,
    // leaving 146; the other codings get 140 - 12 = 128 bytes.
    size_t room = coding == sim::radio::Coding::Gsm7 ? 160 - (headerLength * 8 + 6) / 7 : 140 - headerLength;
    // Keeps two-byte units whole: a 6-byte port header leaves 133 bytes, cut to 132.
    if (coding == sim::radio::Coding::Ucs2)
        room &= ~size_t{1};
    std::vector<std::vector<uint8_t>> parts;
    // parts.empty() makes the loop run once for an empty body, which so gives one empty part and
    // not none.
    for (size_t at = 0; at < data.size() || parts.empty();) {
        size_t n = std::min(room, data.size() - at);
        // An escape and the character it introduces stay in one part.
        if (coding == sim::radio::Coding::Gsm7 && n > 0 && at + n < data.size() && data[at + n - 1] == 0x1B)
            --n;
        parts.emplace_back(data.begin() + static_cast<ptrdiff_t>(at),
                           data.begin() + static_cast<ptrdiff_t>(at + n));
        at += n;
    }
    return parts;
}

}  // namespace

int SmsInject(const std::vector<std::string>& options)
{
    Injection in;
    std::string error = ParseInjection(options, &in);
    if (!error.empty())
        return Fail(error);
    const std::string own = sim::radio::OwnNumber();
    if (!in.pdu.empty()) {
        std::vector<uint8_t> pdu;
        sim::radio::Sms sms;
        if (!sim::radio::FromHex(in.pdu, &pdu))
            return Fail("the PDU is not hexadecimal bytes");
        if (!sim::radio::DecodeDeliver(pdu, &sms, &error))
            return Fail("not an SMS-DELIVER PDU: " + error);
        return sim::radio::Deliver(own, pdu) ? 0 : Fail("the radio network could not deliver the PDU");
    }

    sim::radio::Sms sms;
    sms.address = in.from;
    sms.typeOfNumber = in.from.find_first_not_of("+0123456789") != std::string::npos ? sim::radio::kTypeAlphanumeric
                       : in.from.starts_with("+") ? sim::radio::kTypeInternational
                                                  : sim::radio::kTypeUnknown;
    sms.timeStamp = in.time >= 0 ? in.time
                                 : std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
    std::vector<uint8_t> data;
    if (in.binary) {
        sms.coding = sim::radio::Coding::Data8;
        if (!sim::radio::FromHex(in.body, &data))
            return Fail("--hex takes hexadecimal bytes");
    } else {
        const std::u16string text = platform::core::FromUtf8(in.body);
        sms.coding = sim::radio::Coding::Gsm7;
        // One character outside the GSM alphabet moves the whole text to UCS-2, high byte first:
        // U+0416 becomes 04 16. data is cleared because the failed attempt may have left septets
        // in it.
        if (!sim::radio::TextToSeptets(text, &data)) {
            sms.coding = sim::radio::Coding::Ucs2;
            data.clear();
            for (char16_t c : text) {
                data.push_back(static_cast<uint8_t>(c >> 8));
                data.push_back(static_cast<uint8_t>(c));
            }
        }
    }
    std::vector<uint8_t> ports;
    // The 16-bit port element: identifier 5, length 4, then destination and source, high byte
    // first. Port 5000 with source 0 gives 05 04 13 88 00 00.
    if (in.destPort >= 0)
        ports = {0x05,
                 0x04,
                 static_cast<uint8_t>(in.destPort >> 8),
                 static_cast<uint8_t>(in.destPort),
                 static_cast<uint8_t>(in.srcPort >> 8),
                 static_cast<uint8_t>(in.srcPort)};
    std::vector<std::vector<uint8_t>> parts = SplitBody(data, sms.coding, ports.size());
    // The concatenation element takes five more header bytes and shrinks the room, so a body that
    // overflows one SMS is split anew: 161 septets without ports go from 160 + 1 to 153 + 8.
    if (parts.size() > 1)
        parts = SplitBody(data, sms.coding, ports.size() + 5);
    if (parts.size() > 255)
        return Fail("the body takes more than 255 SMS");
    std::vector<int> order;
    std::stringstream list(in.order);
    std::string item;
    // Parts may be repeated or left out: with three parts, 3,1,1 delivers the third and then the
    // first twice. The whole list is checked before the first delivery, so a bad entry sends
    // nothing.
    while (std::getline(list, item, ',')) {
        long long n = 0;
        if (!Integer(item, 1, static_cast<long long>(parts.size()), &n))
            return Fail("--order names part " + item + " of " + std::to_string(parts.size()));
        order.push_back(static_cast<int>(n));
    }
    if (in.order.empty())
        for (size_t i = 1; i <= parts.size(); ++i)
            order.push_back(static_cast<int>(i));
    for (int number : order) {
        // Starts from the ports again for each part, so that concatenation elements do not pile up
        // from one part to the next.
        sms.header = ports;
        // These five bytes match the + 5 used for the split. The parts share the reference and
        // total, by which a receiver joins them.
        if (parts.size() > 1)
            sms.header.insert(sms.header.end(), {0x00, 0x03, static_cast<uint8_t>(in.reference),
                                                 static_cast<uint8_t>(parts.size()), static_cast<uint8_t>(number)});
        sms.data = parts[static_cast<size_t>(number - 1)];
        // A failure here stops the loop, but the parts already delivered stay delivered.
        if (!sim::radio::Deliver(own, sim::radio::EncodeDeliver(sms)))
            return Fail("the radio network could not deliver part " + std::to_string(number));
    }
    return 0;
}

std::string SmsSendUrlProblem(const std::string& url)
{
    const std::string scheme = "sms://";
    if (url.rfind(scheme, 0) != 0)
        return "not an sms:// URL: " + url;
    const size_t colon = url.find(':', scheme.size());
    const std::string number = url.substr(scheme.size(), colon - scheme.size());
    if (!IsTelephoneNumber(number))
        return url +
               " names no telephone number (sms://<number>[:<port>], the number 1 to 20 digits, + before "
               "them for an international one)";
    // The daemon reads the port's decimal digits.
    const std::string port = colon == std::string::npos ? "0" : url.substr(colon + 1);
    // The length test comes before stol, which therefore parses at most 99999 and cannot overflow.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stol(port) > 65535)
        return url + " names no SMS port (a decimal number 0 to 65535)";
    return "";
}

int SmsSend(const std::string& url, const std::string& text)
{
    std::u16string where;
    if (!RegUtil::GetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kDaemonAddress, where))
        return Fail(
            "the device's MoltraDaemon has never run (start it with: moltra-device run <root> MoltraDaemon)");
    std::string address = platform::core::ToUtf8(where);
    size_t colon = address.rfind(':');
    if (colon == std::string::npos)
        return Fail("the device's MoltraDaemon value \"" + address + "\" names no port");
    try {
        Winsock2Obj winsock;
        SocketConn conn;
        conn.Create();
        conn.Connect(address.substr(0, colon), std::atoi(address.c_str() + colon + 1));
        // The request is two opcode bytes, the URL's length and bytes, one zero byte, then the
        // text's length and bytes. The lengths count bytes, not characters.
        std::vector<uint8_t> request = {DaemonProtocol::kConnHarness, DaemonProtocol::kHarnessSend};
        PutCount(request, url.size());
        request.insert(request.end(), url.begin(), url.end());
        request.push_back(0);
        PutCount(request, text.size());
        request.insert(request.end(), text.begin(), text.end());
        SocketOutputStream out(conn);
        SocketInputStream in(conn);
        if (out.Write(request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size()))
            return Fail("the request could not be sent to MoltraDaemon");
        int reply = in.ReadByte();
        if (reply != DaemonProtocol::kHarnessOk)
            return Fail(reply < 0 ? "MoltraDaemon closed the connection" : "MoltraDaemon could not send the SMS");
    } catch (const CppException& e) {
        return Fail("MoltraDaemon cannot be reached at " + address + ": " + platform::core::ToUtf8(e.message));
    }
    return 0;
}

// An empty log prints nothing and still gives 0.
int SmsLog()
{
    for (const std::string& line : sim::radio::SentLog())
        std::printf("%s\n", line.c_str());
    return 0;
}

}  // namespace tools::device
