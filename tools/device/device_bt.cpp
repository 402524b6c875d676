/*
 * Turns the words of a command into calls on the simulated radio: its mode, the peers scripted for
 * the world, and the log of connections. Each branch tests the word count along with the leading
 * words, so a command with a word too many or too few falls through to the last return. A peer is
 * built in a local object and reaches the world only once its address and fields have been
 * accepted. Malformed words give 2 with the problem in *usage, while a request that is well formed
 * but cannot be carried out goes through Fail and gives 1.
 */
#include "device_bt.h"

#include "bluetooth/radio.h"
#include "core/utf.h"

#include <cstdio>
#include <cstdlib>

namespace tools::device {
namespace {

int Fail(const std::string& message)
{
    std::fprintf(stderr, "moltra-device: %s\n", message.c_str());
    return 1;
}

// A 48-bit address in hex, with or without colons and a 0x prefix.
bool ParseAddress(const std::string& text, uint64_t* address)
{
    // Colons are dropped wherever they stand, so "00:11:22:33:44:55" and "0x001122334455" both
    // leave the digits 001122334455.
    std::string digits;
    for (size_t i = text.rfind("0x", 0) == 0 ? 2 : 0; i < text.size(); ++i) {
        if (text[i] != ':')
            digits.push_back(text[i]);
    }
    // Twelve hex digits are 48 bits, so the conversion below cannot overflow; the digit check also
    // keeps out the signs and spaces that strtoull would accept.
    if (digits.empty() || digits.size() > 12 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    *address = std::strtoull(digits.c_str(), nullptr, 16);
    // Zero is refused even when it is well written.
    return *address != 0;
}

// Base 0 lets a number be given as 0x1F or, with a leading zero, in octal: "010" is 8. *value is
// overwritten even when the text is refused.
bool ParseCount(const std::string& text, long long high, long long* value)
{
    char* end = nullptr;
    *value = std::strtoll(text.c_str(), &end, 0);
    // Empty text needs its own test, because it also leaves end at a terminator. A number too long
    // for strtoll comes back as the largest long long and so fails against high.
    return !text.empty() && *end == '\0' && *value >= 0 && *value <= high;
}

// "<psm>[:<mtu>]": an odd PSM (as a listener needs) and the receive MTU
// the peer offers.
bool ParseL2cap(const std::string& text, sim::bluetooth::Peer* peer)
{
    const size_t colon = text.find(':');
    long long psm = 0;
    // Stands when the text has no colon; with a colon the MTU must follow, so "4097:" is refused
    // while "4097:1024" gives PSM 4097 and MTU 1024.
    long long mtu = 672;
    if (!ParseCount(text.substr(0, colon), 0xFFFF, &psm) || (psm & 1) == 0 ||
        (colon != std::string::npos && (!ParseCount(text.substr(colon + 1), 0xFFFF, &mtu) || mtu < 48)))
        return false;
    // The peer is touched only after both numbers have passed.
    peer->l2capPsm = static_cast<int>(psm);
    peer->l2capMtu = static_cast<int>(mtu);
    return true;
}

// The fields of "peer add" after the address; empty when all are good.
std::string ParsePeer(const std::vector<std::string>& fields, sim::bluetooth::Peer* peer)
{
    // A field given twice takes its last value. The first bad field ends the parse with the
    // earlier ones already stored, so the caller must drop the peer on an error.
    for (const std::string& field : fields) {
        // Only the first equals sign splits, so "name=a=b" names the peer "a=b". A flag has no
        // equals sign, and "hidden=1" ends in the error below.
        const size_t eq = field.find('=');
        const std::string key = field.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : field.substr(eq + 1);
        long long n = 0;
        if (key == "hidden" && eq == std::string::npos) {
            peer->discoverable = false;
        } else if (key == "name_fails" && eq == std::string::npos) {
            peer->nameQueryFails = true;
        } else if (key == "name" && eq != std::string::npos) {
            peer->name = platform::core::FromUtf8(value);
        } else if (key == "cod" && ParseCount(value, 0xFFFFFF, &n)) {
            peer->classOfDevice = static_cast<uint32_t>(n);
        } else if (key == "echo" && ParseCount(value, 30, &n) && n >= 1) {
            peer->echoChannel = static_cast<int>(n);
        } else if (key == "l2cap" && ParseL2cap(value, peer)) {
        } else if (key == "drop_after" && ParseCount(value, 0xFFFFFFFF, &n)) {
            peer->dropAfter = static_cast<uint32_t>(n);
        } else if (key == "name_delay" && ParseCount(value, 600000, &n)) {
            peer->nameDelayMs = static_cast<int>(n);
        } else {
            return "not a peer field: " + field +
                   " (name=<text> cod=<n> hidden echo=<channel 1-30> l2cap=<odd psm>[:<mtu 48-65535>] drop_after=<bytes> "
                   "name_delay=<ms> name_fails)";
        }
    }
    return "";
}

}  // namespace

int Bluetooth(const std::vector<std::string>& args, std::string* usage)
{
    namespace bt = sim::bluetooth;
    if (args.size() == 2 && args[0] == "radio") {
        const int mode = args[1] == "off"            ? bt::kRadioOff
                         : args[1] == "connectable"  ? bt::kRadioConnectable
                         : args[1] == "discoverable" ? bt::kRadioDiscoverable
                                                     : -1;
        if (mode < 0) {
            *usage = "not a radio mode: " + args[1];
            return 2;
        }
        bt::SetMode(mode);
        return 0;
    }
    if (args.size() >= 3 && args[0] == "peer" && (args[1] == "add" || args[1] == "remove")) {
        uint64_t address = 0;
        if (!ParseAddress(args[2], &address)) {
            *usage = "not a Bluetooth address: " + args[2];
            return 2;
        }
        if (args[1] == "remove") {
            if (args.size() != 3) {
                *usage = "peer remove takes only the address";
                return 2;
            }
            return bt::RemoveWorldPeer(address) ? 0
                                                : Fail("no peer " + args[2] + " is scripted in the device's world");
        }
        // The class of device set here holds unless a cod= field replaces it.
        bt::Peer peer;
        peer.address = address;
        peer.classOfDevice = 0x5A020C;
        std::string error = ParsePeer(std::vector<std::string>(args.begin() + 3, args.end()), &peer);
        if (!error.empty()) {
            *usage = error;
            return 2;
        }
        // Checked after the fields, so a mistyped field is reported as a usage error first.
        if (address == bt::LocalAddress())
            return Fail(args[2] + " is the device's own address");
        return bt::AddWorldPeer(peer)
                   ? 0
                   : Fail(
                         "the peer could not be added: the world simulator cannot be reached, or a device of the "
                         "world has the address " +
                         args[2]);
    }
    if (args.size() == 1 && args[0] == "log") {
        for (const std::string& line : bt::LogLines())
            std::printf("%s\n", line.c_str());
        return 0;
    }
    return 2;
}

}  // namespace tools::device
