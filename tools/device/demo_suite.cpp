#include "demo_suite.h"

#include "demo_images.h"
#include "demo_world.h"
#include "security_policy.h"
#include "stored_zip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace tools::device {

namespace {

using Bytes = std::vector<uint8_t>;

void PutAt32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutText(Bytes& b, size_t at, const std::string& text)
{
    std::memcpy(&b[at], text.data(), text.size());
}

// The MIDlet-<n> lines of the suite's table. The ROM's own suite has no
// icons; a suite of another name shows each MIDlet's icon (the disc for
// Hello).
std::string MidletLines(const std::string& suiteName, const char* end)
{
    std::string lines;
    for (size_t i = 0; i < demo::kSuiteMidletCount; ++i) {
        const demo::SuiteMidlet& midlet = demo::kSuiteMidlets[i];
        const std::string icon = suiteName == kDemoSuiteName || !midlet.icon ? std::string()
                                                                             : std::string("/") + midlet.icon;
        lines += "MIDlet-" + std::to_string(i + 1) + ": " + midlet.name + ", " + icon + ", " + midlet.className +
                 end;
    }
    return lines;
}

std::string Manifest(const std::string& suiteName)
{
    return "Manifest-Version: 1.0\r\nMIDlet-Name: " + suiteName +
           "\r\n"
           "MIDlet-Vendor: Moltra\r\n"
           "MIDlet-Version: 1.0\r\n" +
           MidletLines(suiteName, "\r\n") +
           "MicroEdition-Profile: MIDP-2.0\r\n"
           "MicroEdition-Configuration: CLDC-1.1\r\n";
}

constexpr size_t kMidletCount = demo::kSuiteMidletCount;

// The suite index: a 256-byte header and one page of fifteen 256-byte
// entries, the demo suite in entry 0 as preinstalled suite 0.
Bytes SuiteIndex(uint32_t jarSize)
{
    Bytes b(256 + 15 * 256, 0);
    b[10] = 1;  // pages
    b[12] = 1;  // suites
    b[14] = 1;  // next sequence number
    const size_t e = 256;
    b[e + 0] = 1;  // in use
    PutText(b, e + 1, kDemoSuiteName);
    PutText(b, e + 65, kDemoVendor);
    PutText(b, e + 129, "1.0");
    PutText(b, e + 145, "rom://midlet/");
    b[e + 209] = 0;  // the untrusted domain
    b[e + 210] = 1;  // the preinstalled category
    PutAt32(b, e + 211, jarSize);
    b[e + 215] = 1;  // its files are in the ROM image
    // its MIDlets
    b[e + 218] = static_cast<uint8_t>(kMidletCount);
    b[e + 219] = 0;  // sequence number
    b[e + 221] = 1;  // preinstalled
    return b;
}

// Security settings: the untrusted domain with the values its suites start
// from, one per permission of the domain's table.
Bytes SecuritySettings()
{
    const std::vector<uint32_t> values = tools::romimage::DefaultPermissionValues(
        tools::romimage::kDomainUntrusted);
    Bytes b(12 + 4 * values.size(), 0);
    b[10] = tools::romimage::kDomainUntrusted;
    b[11] = static_cast<uint8_t>(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        PutAt32(b, 12 + 4 * i, values[i]);
    return b;
}

// MIDlet table: a 336-byte header and one 384-byte entry (class, name, icon)
// per MIDlet.
Bytes MidletTable(uint32_t jadSize, uint32_t jarSize)
{
    Bytes b(336 + kMidletCount * 384, 0);
    PutText(b, 0, "rom://midlet/0.jar");
    PutAt32(b, 324, jadSize);
    PutAt32(b, 328, jarSize);
    b[332] = 1;  // version 1.0.0
    b[335] = static_cast<uint8_t>(kMidletCount);
    for (size_t i = 0; i < kMidletCount; ++i) {
        PutText(b, 336 + 384 * i, demo::kSuiteMidlets[i].className);
        PutText(b, 336 + 384 * i + 256, demo::kSuiteMidlets[i].name);
    }
    return b;
}

// Resource file: a count byte, 256-byte records {size, name, offset,
// extra}, then the contents: entry 0 the manifest, entry 1 the descriptor.
Bytes ResourceFile(const std::string& manifest, const std::string& jad)
{
    const std::string names[2] = {"META-INF/MANIFEST.MF", "__JAD__"};
    const std::string* contents[2] = {&manifest, &jad};
    Bytes b(1 + 2 * 256, 0);
    b[0] = 2;
    for (int i = 0; i < 2; ++i) {
        const size_t record = 1 + 256 * static_cast<size_t>(i);
        PutAt32(b, record + 0, static_cast<uint32_t>(contents[i]->size()));
        PutText(b, record + 4, names[i]);
        PutAt32(b, record + 204, static_cast<uint32_t>(b.size()));
        b.insert(b.end(), contents[i]->begin(), contents[i]->end());
    }
    return b;
}

// demo.Media's WAVE: half a second of 8000 Hz mono 16-bit PCM, a chime of
// two notes (660 Hz, then 880 Hz) that fade out.
std::string DemoWave()
{
    constexpr int kRate = 8000;
    constexpr int kFrames = kRate / 2;
    constexpr double kPi = 3.14159265358979323846;
    std::string wave(44 + 2 * kFrames, '\0');
    auto put = [&](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wave[at + i] = static_cast<char>(value >> (8 * i));
    };
    wave.replace(0, 4, "RIFF");
    put(4, static_cast<uint32_t>(wave.size() - 8), 4);
    wave.replace(8, 8, "WAVEfmt ");
    put(16, 16, 4);
    put(20, 1, 2);  // PCM
    put(22, 1, 2);  // mono
    put(24, kRate, 4);
    put(28, 2 * kRate, 4);
    put(32, 2, 2);
    put(34, 16, 2);
    wave.replace(36, 4, "data");
    put(40, 2 * kFrames, 4);
    for (int i = 0; i < kFrames; ++i) {
        const double hz = i < kFrames / 2 ? 660.0 : 880.0;
        const double fade = 1.0 - static_cast<double>(i % (kFrames / 2)) / (kFrames / 2);
        const auto sample = static_cast<int16_t>(12000.0 * fade * std::sin(2 * kPi * hz * i / kRate));
        put(44 + 2 * static_cast<size_t>(i), static_cast<uint16_t>(sample), 2);
    }
    return wave;
}

// The bytes of a JAR entry a MIDlet reads.
std::string EntryContent(const std::string& name)
{
    if (name == kDemoWorldEntry)
        return DemoWorld();
    if (name == kDemoSvgEntry)
        return kDemoSvgDocument;
    if (name == kDemoPngEntry)
        return DemoPng();
    if (name == kDemoJpegEntry)
        return DemoJpeg();
    if (name == kDemoMediaWaveEntry)
        return DemoWave();
    throw std::logic_error("the demo suite has no content for " + name);
}

bool WriteFile(const std::filesystem::path& path, const Bytes& bytes, std::string* error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (out)
        return true;
    if (error)
        *error = "cannot write " + path.string();
    return false;
}

}  // namespace

std::string DemoSuiteJad(size_t jarSize, const std::string& suiteName, const std::string& jarUrl)
{
    return "MIDlet-Name: " + suiteName +
           "\n"
           "MIDlet-Vendor: Moltra\n"
           "MIDlet-Version: 1.0\n"
           "MIDlet-Jar-URL: " +
           jarUrl + "\nMIDlet-Jar-Size: " + std::to_string(jarSize) + "\n" + MidletLines(suiteName, "\n") +
           "MicroEdition-Profile: MIDP-2.0\n"
           "MicroEdition-Configuration: CLDC-1.1\n";
}

std::vector<uint8_t> DemoSuiteJar(const std::string& suiteName)
{
    // The stand-in VM kit runs no bytecode: the class entry only has to be
    // there for the MIDlet class to load. The pictures, the world, the SVG
    // document and the WAVE are the MIDlets' to read.
    std::vector<std::pair<std::string, std::string>> entries = {{"META-INF/MANIFEST.MF", Manifest(suiteName)}};
    for (const demo::SuiteMidlet& midlet : demo::kSuiteMidlets) {
        std::string classEntry = midlet.className;
        std::replace(classEntry.begin(), classEntry.end(), '.', '/');
        entries.emplace_back(classEntry + ".class", "\xCA\xFE\xBA\xBE");
        for (const char* const* entry = midlet.entries; *entry; ++entry)
            entries.emplace_back(*entry, EntryContent(*entry));
    }
    return tools::romimage::StoredZip(entries);
}

bool WriteDemoSuiteRom(const std::string& folder, std::string* error)
{
    namespace fs = std::filesystem;
    const fs::path midlet = fs::path(folder) / "midlet";
    std::error_code ec;
    fs::create_directories(midlet, ec);
    if (ec) {
        if (error)
            *error = "cannot create " + midlet.string() + ": " + ec.message();
        return false;
    }
    // The folder is a whole image: the permission tables the suite's
    // security settings are made for come with it.
    for (const auto& [path, bytes] : tools::romimage::SecurityPolicyFiles()) {
        const fs::path file = fs::path(folder) / path;
        fs::create_directories(file.parent_path(), ec);
        if (ec || !WriteFile(file, bytes, error)) {
            if (error && ec)
                *error = "cannot create " + file.parent_path().string() + ": " + ec.message();
            return false;
        }
    }
    for (const auto& [name, bytes] : ManagerListPictures())
        if (!WriteFile(fs::path(folder) / name, Bytes(bytes.begin(), bytes.end()), error))
            return false;
    const Bytes jar = DemoSuiteJar();
    const std::string jad = DemoSuiteJad(jar.size());
    const auto jarSize = static_cast<uint32_t>(jar.size());
    return WriteFile(midlet / "_suites.idx", SuiteIndex(jarSize), error) &&
           WriteFile(midlet / "0.mss", SecuritySettings(), error) &&
           WriteFile(midlet / "0.jdx", MidletTable(static_cast<uint32_t>(jad.size()), jarSize), error) &&
           WriteFile(midlet / "0.raw", ResourceFile(Manifest(kDemoSuiteName), jad), error) &&
           WriteFile(midlet / "0.jar", jar, error);
}

}  // namespace tools::device
