// The security policy every device ships with: the permission tables of the
// four MIDP 2.0 protection domains, as the ROM extension image holds them
// under "rom://midlet/permission/" (the domain list "domains.idx", one
// "<domain>.adi" table per domain and the dialog texts
// "resource/en_US.dat"). The policy itself is the readable table in
// security_policy.cpp; this module encodes it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tools::romimage {

// Files by their path below the image root ("midlet/permission/domains.idx").
using RomFiles = std::map<std::string, std::vector<uint8_t>>;

// Domain ids, as the certificate table numbers the domains (the higher id
// is the more trusted).
enum PolicyDomain : int {
    kDomainUntrusted = 0,
    kDomainTrustedThirdParty = 1,
    kDomainOperator = 2,
    kDomainManufacturer = 3,
    kPolicyDomainCount = 4,
};

// Interaction modes of a state word's low four bits and of a group's
// allowed-modes word. 0 is "allowed": no question is asked.
enum PolicyMode : uint32_t {
    kModeAllowed = 0,
    kModeBlanket = 1,
    kModeSession = 2,
    kModeOneshot = 4,
    kModeNo = 8,
    // Allowed-modes flag of a group the domain fixes: not the user's to
    // change (the suite settings show no choice for it).
    kModeFixed = 0x1000,
};

// The permission tables of the policy.
const RomFiles& SecurityPolicyFiles();

// The ROM folder's path of the domain list: a folder holding one brings its
// own tables, and the policy is not added to its image.
constexpr const char* kDomainListPath = "midlet/permission/domains.idx";

// The values a suite of the domain starts from, one per permission of the
// domain's table in table order (its groups' default modes).
std::vector<uint32_t> DefaultPermissionValues(int domain);

}  // namespace tools::romimage
