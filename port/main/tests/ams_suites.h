// Suites installed in the test's own process through the storage's entry
// points, as the installer thread installs them.
#pragma once

#include "port_ota/suite_storage.h"
#include "stored_zip.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ams_test {

// The final status the install core reported last (kind -1), 0 while none.
inline int g_finalStatus = 0;
inline int OnStep(int kind, int step, intptr_t)
{
    if (kind == -1)
        g_finalStatus = step;
    return 1;
}

// Installs a one-MIDlet suite from memory with extra descriptor lines;
// false when the install core refused it.
inline bool InstallSuite(const std::string& name, const std::string& jadExtra)
{
    const std::string manifest = "Manifest-Version: 1.0\nMIDlet-Name: " + name +
                                 "\nMIDlet-Vendor: Firm\nMIDlet-Version: 1.0\nMIDlet-1: Play, , game.Play\n"
                                 "MicroEdition-Configuration: CLDC-1.1\nMicroEdition-Profile: MIDP-2.0\n";
    const std::vector<uint8_t> jar = tools::romimage::StoredZip(
        {{"META-INF/MANIFEST.MF", manifest}, {"game/Play.class", "\xCA\xFE\xBA\xBE"}});
    const std::string jad = "MIDlet-Name: " + name +
                            "\nMIDlet-Vendor: Firm\nMIDlet-Version: 1.0\nMIDlet-Jar-URL: " + name +
                            ".jar\nMIDlet-Jar-Size: " + std::to_string(jar.size()) +
                            "\nMIDlet-1: Play, , game.Play\n" + jadExtra;
    auto source = [](const void* bytes, size_t size) {
        OVMS_OtaSource out{};
        out.kind = OVMS_OTA_MEMORY;
        out.address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bytes));
        out.size = static_cast<uint32_t>(size);
        return out;
    };
    const OVMS_OtaSource jadSource = source(jad.data(), jad.size());
    const OVMS_OtaSource jarSource = source(jar.data(), jar.size());
    std::vector<uint8_t> record(OVMS_OTA_BLOCK_SIZE);
    g_finalStatus = 0;
    ovms_ota_checkJAD(&jadSource, "http://host/game.jad", record.data(), OnStep);
    if (g_finalStatus != 0)
        return false;
    ovms_ota_install(0, &jadSource, 0, &jarSource, 0, OnStep, nullptr, 0, nullptr);
    return g_finalStatus == 0;
}

}  // namespace ams_test
