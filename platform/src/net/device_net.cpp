/*
 * Reads the device's address, name and hosts entries from its profile and answers name lookups
 * from them. No value is kept here between calls. Without a device root the profile reads give an
 * empty string, so the own address falls back to loopback and the name to "localhost". A lookup
 * tries a dotted address first, then the device's own names, then the hosts table.
 */
#include "net/device_net.h"

#include "core/device_root.h"

#include <arpa/inet.h>

#include <cctype>

namespace platform::net {

namespace {

constexpr int kWsaHostNotFound = 11001;
constexpr uint32_t kLoopback = 0x7F000001;  // host order

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Profile(const std::string& key)
{
    if (!device::HasRoot())
        return std::string();
    return device::ProfileString(key, "");
}

}  // namespace

bool ParseDotted(const char* text, uint32_t* address)
{
    if (!text)
        return false;
    uint32_t parts[4];
    const char* p = text;
    for (int count = 0; count < 4; ++count) {
        if (*p < '0' || *p > '9')
            return false;
        uint32_t v = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + static_cast<uint32_t>(*p - '0');
            // Checking after each digit keeps v from overflowing: "256" fails at its third digit,
            // "0001" at its fourth.
            if (++digits > 3 || v > 255)
                return false;
            ++p;
        }
        parts[count] = v;
        if (count < 3) {
            if (*p != '.')
                return false;
            ++p;
        }
    }
    if (*p != '\0')
        return false;
    *address = htonl((parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3]);
    return true;
}

uint32_t OwnAddress()
{
    uint32_t address = 0;
    std::string text = Profile("net.address");
    // A malformed address is treated like an unset one.
    if (!text.empty() && ParseDotted(text.c_str(), &address))
        return address;
    return htonl(kLoopback);
}

std::string OwnName()
{
    std::string name = Profile("net.name");
    return name.empty() ? "localhost" : name;
}

uint32_t DeviceLocal(uint32_t address)
{
    if (address == 0 || address == htonl(kLoopback))
        return OwnAddress();
    return address;
}

int LookupName(const char* name, std::string* canonicalName, std::vector<uint32_t>* addresses)
{
    addresses->clear();
    uint32_t address = 0;
    if (ParseDotted(name, &address)) {
        *canonicalName = name;
        addresses->push_back(address);
        return 0;
    }
    const std::string wanted = Lower(name);
    if (wanted.empty())
        return kWsaHostNotFound;
    const std::string own = OwnName();
    if (wanted == "localhost" || wanted == Lower(own)) {
        *canonicalName = wanted == "localhost" ? std::string("localhost") : own;
        addresses->push_back(OwnAddress());
        return 0;
    }
    // A key holds no '=' and no line break; such a name has no entry.
    if (wanted.find_first_of("=\n\r") != std::string::npos)
        return kWsaHostNotFound;
    const std::string entry = Profile("hosts." + wanted);
    size_t at = 0;
    while (at < entry.size()) {
        size_t end = entry.find_first_of(" ,\t", at);
        if (end == std::string::npos)
            end = entry.size();
        std::string part = entry.substr(at, end - at);
        if (!part.empty() && ParseDotted(part.c_str(), &address))
            addresses->push_back(address);
        at = end + 1;
    }
    if (addresses->empty())
        return kWsaHostNotFound;
    *canonicalName = name;
    return 0;
}

}  // namespace platform::net
