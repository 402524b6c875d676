/*
 * Assembles descriptor text for signed suites and shifts the device clock. Jad writes the suite's
 * attributes, then the certificate chains, the signature and the size, all in the caller's line
 * style, with certificates and signatures taken from test_pki.
 */
#include "signed_jad.h"

#include "test_pki.h"

namespace signed_jad {

Bytes JarBytes()
{
    std::string text = "PK\x03\x04 stand-in archive bytes of a suite";
    return Bytes(text.begin(), text.end());
}

std::string Jad(const std::string& signer, const Bytes& jar, const std::vector<Chain>& chains,
                const LineStyle& style)
{
    auto line = [&](const std::string& name, const std::string& value) {
        return name + style.separator + value + style.end;
    };
    std::string jad = style.byteOrderMark ? "\xef\xbb\xbf" : "";
    jad += line("MIDlet-Name", "Game") + line("MIDlet-Vendor", "Vendor") + line("MIDlet-Version", "1.0");
    for (size_t n = 0; n < chains.size(); ++n) {
        for (size_t m = 0; m < chains[n].size(); ++m) {
            // Attribute numbers start at 1, so the second certificate of the first chain is
            // MIDlet-Certificate-1-2.
            jad += line("MIDlet-Certificate-" + std::to_string(n + 1) + "-" + std::to_string(m + 1),
                        test_pki::Base64(test_pki::Der(chains[n][m])));
        }
    }
    if (signer == "-")
        jad += line("MIDlet-Jar-RSA-SHA1", "");
    else if (!signer.empty())
        jad += line("MIDlet-Jar-RSA-SHA1", test_pki::Base64(test_pki::Sign(signer, jar)));
    jad += line("MIDlet-Jar-Size", "40");
    return jad;
}

void MoveClockDays(int days)
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    FILETIME ft;
    SystemTimeToFileTime(&now, &ft);
    // File times count 100-nanosecond units, so a day is 864,000,000,000. Negative days wrap when
    // made unsigned, and the addition then subtracts.
    uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) +
                     static_cast<uint64_t>(static_cast<int64_t>(days) * 86400LL * 10000000LL);
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    FileTimeToSystemTime(&ft, &now);
    SetSystemTime(&now);
}

}  // namespace signed_jad
