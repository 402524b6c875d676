#include "signed_jad.h"

#include "test_pki.h"

namespace signed_jad {

Bytes JarBytes()
{
    std::string text = "PK\x03\x04 stand-in archive bytes of a suite";
    return Bytes(text.begin(), text.end());
}

namespace {

std::string Wrapped(const std::string& name, const std::string& base64)
{
    std::string out = name + ": " + base64.substr(0, 60) + "\r\n";
    for (size_t i = 60; i < base64.size(); i += 64)
        out += " " + base64.substr(i, 64) + "\r\n";
    return out;
}

}  // namespace

std::string Jad(const std::string& signer, const Bytes& jar, const std::vector<Chain>& chains)
{
    std::string jad = "MIDlet-Name: Game\r\nMIDlet-Vendor: Vendor\r\nMIDlet-Version: 1.0\r\n";
    for (size_t n = 0; n < chains.size(); ++n) {
        for (size_t m = 0; m < chains[n].size(); ++m) {
            jad += Wrapped("MIDlet-Certificate-" + std::to_string(n + 1) + "-" + std::to_string(m + 1),
                           test_pki::Base64(test_pki::Der(chains[n][m])));
        }
    }
    if (signer == "-")
        jad += "MIDlet-Jar-RSA-SHA1: \r\n";
    else if (!signer.empty())
        jad += Wrapped("MIDlet-Jar-RSA-SHA1", test_pki::Base64(test_pki::Sign(signer, jar)));
    jad += "MIDlet-Jar-Size: 40\r\n";
    return jad;
}

void MoveClockDays(int days)
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    FILETIME ft;
    SystemTimeToFileTime(&now, &ft);
    uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) +
                     static_cast<uint64_t>(static_cast<int64_t>(days) * 86400LL * 10000000LL);
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    FileTimeToSystemTime(&ft, &now);
    SetSystemTime(&now);
}

}  // namespace signed_jad
