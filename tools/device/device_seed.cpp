#include "device_seed.h"

#include "core/device_root.h"
#include "rom_image_writer.h"

#include "utils/settings_keys.h"

#include <windows.h>

#include <signal.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace tools::device {

namespace {

const char16_t kInstallDir[] = u"\\Program Files\\Moltra";

struct DwordSetting {
    const char16_t* name;
    DWORD value;
};

// The settings the application manager checks at start-up, with the values
// a fresh installation has.
const DwordSetting kDwordSettings[] = {
    {SettingName::kAmsRunVm, 1},         {SettingName::kTraceLog, 1},        {SettingName::kVolume, 3},
    {SettingName::kBackLightAlways, 0},  {SettingName::kNetworkTimeout, 30}, {SettingName::kJavaHeapSize, 0x200000},
    {SettingName::kAmsListIconSize, 16}, {SettingName::kAmsFontSize, 12},    {SettingName::kVmFontSize0, 20},
    {SettingName::kVmFontSize1, 24},     {SettingName::kVmFontSize2, 28},
};

struct StringSetting {
    const char16_t* name;
    const char16_t* value;
};

const StringSetting kStringSettings[] = {
    {SettingName::kMoltraDir, kInstallDir},
    {SettingName::kDefaultDownloadUrl, u"http://127.0.0.1/"},
    {SettingName::kConnMgrDestNet, u"IID_DestNetInternet"},
    {SettingName::kLangId, u"0409"},
};

const char* const kPrograms[] = {"Moltra_VM", "Moltra_AMS", "MoltraDaemon"};
// The telephone's own programs that the build makes in the programs folder,
// installed in \Windows: the messaging store, which runs the SMS rule clients.
const char* const kSystemPrograms[] = {"msgstore"};

// The audio engine's settings as the telephone ships them; its sound bank
// lies at the first place the MIDI player looks when no path is set.
const DwordSetting kEngineSettings[] = {
    {ForeignSetting::kMidiVoices, 40},
    {ForeignSetting::kMidiDrcOn, 1},
    {ForeignSetting::kMidiDrcThreshold, 24000},
    {ForeignSetting::kMidiDrcRatio, 6400},
};
const char kSoundBank[] = "fs/Windows/mobile_0300_base.dls";

bool WriteEngineSettings(std::string* error)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    for (const char16_t* path : {u"SOFTWARE", u"SOFTWARE\\Beatnik", ForeignSetting::kMidiEngineKey}) {
        if (key)
            RegCloseKey(key);
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition) !=
            ERROR_SUCCESS) {
            *error = "cannot create the audio engine's settings key";
            return false;
        }
    }
    bool ok = true;
    for (const DwordSetting& s : kEngineSettings) {
        ok = ok && RegSetValueExW(key, s.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&s.value),
                                  sizeof(DWORD)) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    if (!ok)
        *error = "cannot write the audio engine's settings";
    return ok;
}

bool WriteSettings(std::string* error)
{
    HKEY software = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &software,
                        &disposition) != ERROR_SUCCESS) {
        *error = "cannot create HKCU\\Software";
        return false;
    }
    RegCloseKey(software);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        &disposition) != ERROR_SUCCESS) {
        *error = "cannot create HKCU\\Software\\Moltra";
        return false;
    }
    bool ok = true;
    for (const DwordSetting& s : kDwordSettings) {
        ok = ok && RegSetValueExW(key, s.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&s.value),
                                  sizeof(DWORD)) == ERROR_SUCCESS;
    }
    for (const StringSetting& s : kStringSettings) {
        std::u16string v = s.value;
        ok = ok && RegSetValueExW(key, s.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                                  static_cast<DWORD>((v.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    if (!ok)
        *error = "cannot write the settings under HKCU\\Software\\Moltra";
    return ok;
}

// The name every device answers gethostname with.
const char kDeviceName[] = "MoltraPhone";

// More claim files than this, and those that lapsed are swept.
constexpr size_t kSweepAbove = 256;

// Whether the claim in `file` (an address's claim) still holds.
bool ClaimHolds(const std::filesystem::path& file, const std::string& address)
{
    std::ifstream in(file);
    std::string kind, owner;
    if (!(in >> kind) || !std::getline(in >> std::ws, owner))
        return false;
    if (kind == "pid") {
        const long pid = std::atol(owner.c_str());
        return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
    }
    if (kind != "root")
        return false;
    // A root being made holds its claim before its profile names the address.
    std::error_code ec;
    if (!std::filesystem::is_directory(owner, ec))
        return false;
    std::ifstream profile(std::filesystem::path(owner) / "profile.conf");
    std::string line;
    bool named = false;
    while (std::getline(profile, line)) {
        if (line.rfind("net.address=", 0) == 0) {
            named = true;
            if (line.substr(std::strlen("net.address=")) == address)
                return true;
        }
    }
    return !named;
}

std::string Claim(const std::string& claim, std::string* error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(kLoopbackClaims, ec);
    // Every user of the machine shares the claims.
    chmod(kLoopbackClaims, 01777);
    const std::string lockPath = std::string(kLoopbackClaims) + "/.lock";
    int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        *error = "cannot lock " + lockPath + ": " + std::strerror(errno);
        if (lock >= 0)
            close(lock);
        return std::string();
    }
    // Claims that lapsed go now and then, so the folder stays small.
    std::vector<fs::path> present;
    for (const auto& entry : fs::directory_iterator(kLoopbackClaims, ec))
        if (entry.path().filename().string().rfind("127.", 0) == 0)
            present.push_back(entry.path());
    if (present.size() > kSweepAbove)
        for (const fs::path& file : present)
            if (!ClaimHolds(file, file.filename().string()))
                fs::remove(file, ec);
    // Seeded from the kernel's pool (std::random_device may spin on an
    // emulated processor).
    uint32_t seed = static_cast<uint32_t>(getpid());
    if (int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC); fd >= 0) {
        uint32_t bytes = 0;
        if (read(fd, &bytes, sizeof(bytes)) == static_cast<ssize_t>(sizeof(bytes)))
            seed ^= bytes;
        close(fd);
    }
    std::mt19937 pick(seed);
    std::string chosen;
    for (int attempt = 0; attempt < 1000 && chosen.empty(); ++attempt) {
        std::ostringstream text;
        text << "127." << 1 + pick() % 254 << '.' << pick() % 256 << '.' << 1 + pick() % 254;
        const fs::path file = fs::path(kLoopbackClaims) / text.str();
        if (fs::exists(file, ec) && ClaimHolds(file, text.str()))
            continue;
        std::ofstream out(file, std::ios::trunc);
        out << claim << '\n';
        if (!out.flush()) {
            *error = "cannot write " + file.string();
            break;
        }
        chosen = text.str();
    }
    if (chosen.empty() && error->empty())
        *error = "no free loopback address is left in " + std::string(kLoopbackClaims);
    flock(lock, LOCK_UN);
    close(lock);
    return chosen;
}

}  // namespace

std::string ClaimDeviceAddress(const std::string& root, std::string* error)
{
    return Claim("root " + root, error);
}

void ReleaseDeviceAddress(const std::string& root)
{
    std::ifstream profile(std::filesystem::path(root) / "profile.conf");
    std::string line;
    while (std::getline(profile, line)) {
        if (line.rfind("net.address=", 0) != 0)
            continue;
        const std::filesystem::path file = std::filesystem::path(kLoopbackClaims) /
                                           line.substr(std::strlen("net.address="));
        std::ifstream claim(file);
        std::string kind, owner;
        if (claim >> kind && std::getline(claim >> std::ws, owner) && kind == "root" && owner == root) {
            std::error_code ec;
            std::filesystem::remove(file, ec);
        }
    }
}

std::string ClaimServerAddress(std::string* error)
{
    return Claim("pid " + std::to_string(getpid()), error);
}

namespace {

// The device's Bluetooth address: the locally administered 02:00 block
// followed by the four parts of its loopback address, so that two devices,
// which never share a loopback address, never share a Bluetooth one either.
std::string BluetoothAddressFor(const std::string& loopback)
{
    unsigned parts[4] = {};
    // The claim wrote it in this form.
    std::sscanf(loopback.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
    char text[20];
    std::snprintf(text, sizeof text, "0x0200%02X%02X%02X%02X", parts[0] & 0xFF, parts[1] & 0xFF, parts[2] & 0xFF,
                  parts[3] & 0xFF);
    return text;
}

}  // namespace

bool SeedDevice(const std::string& root, const SeedOptions& options, std::string* error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const char* dir : {"fs/Program Files/Moltra/java/temp", "fs/My Documents", "fs/Storage", "fs/Windows",
                            "fs/Temp", "run", "devices"}) {
        if (!fs::create_directories(fs::path(root) / dir, ec) && ec) {
            *error = "cannot make " + (fs::path(root) / dir).string() + ": " + ec.message();
            return false;
        }
    }
    const std::string address = ClaimDeviceAddress(fs::absolute(root).string(), error);
    if (address.empty())
        return false;
    {
        std::ofstream profile(fs::path(root) / "profile.conf");
        profile << "# device profile\n"
                   "screen.width=240\n"
                   "screen.height=320\n"
                   "screen.dpi=96\n"
                   "langid=0x0409\n"
                   "memory.total_phys=67108864\n"
                   "disk.total=134217728\n"
                   "net.address="
                << address << "\n"
                << "net.name=" << kDeviceName << "\n"
                << "bt.address=" << BluetoothAddressFor(address) << "\n";
        if (!profile.flush()) {
            *error = "cannot write " + (fs::path(root) / "profile.conf").string();
            return false;
        }
    }
    // The settings go to the device's registry, so the device is made
    // current once its profile is in place.
    platform::device::SetRoot(fs::absolute(root).string());
    return SeedInstallation(options, error);
}

bool SeedInstallation(const SeedOptions& options, std::string* error)
{
    namespace fs = std::filesystem;
    const std::string root = platform::device::RootPath();
    const fs::path install = fs::path(root) / "fs/Program Files/Moltra";

    if (!options.programDir.empty()) {
        std::ofstream programs(root + "/programs.conf", std::ios::app);
        for (const char* name : kPrograms) {
            fs::path host = fs::absolute(fs::path(options.programDir) / name);
            if (!fs::exists(host))
                continue;
            programs << "\\Program Files\\Moltra\\" << name << ".exe=" << host.string() << '\n';
            // A file at the device path, so the device's file system shows the program.
            std::ofstream(install / (std::string(name) + ".exe")) << "program " << name << '\n';
        }
        for (const char* name : kSystemPrograms) {
            fs::path host = fs::absolute(fs::path(options.programDir) / name);
            if (!fs::exists(host))
                continue;
            programs << "\\Windows\\" << name << ".exe=" << host.string() << '\n';
            std::ofstream(fs::path(root) / "fs/Windows" / (std::string(name) + ".exe"))
                << "program " << name << '\n';
        }
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(options.programDir, ec)) {
            if (entry.path().extension() == ".mui")
                fs::copy_file(entry.path(), install / entry.path().filename(), fs::copy_options::overwrite_existing,
                              ec);
        }
    }
    // Every device has an image: the security policy's permission tables,
    // and the preinstalled suites of the ROM folder when there is one. An
    // installation made again without a ROM folder keeps the image it has.
    const fs::path image = install / "OVFS2_Rom.bin";
    std::error_code ec;
    std::string romError;
    if ((!options.romDir.empty() || !fs::exists(image, ec)) &&
        !tools::romimage::WriteDeviceRomImage(options.romDir, image.string(), romError)) {
        *error = "cannot build the ROM image: " + romError;
        return false;
    }
    if (!fs::exists(fs::path(root) / kSoundBank, ec)) {
        std::ofstream bank(fs::path(root) / kSoundBank, std::ios::binary);
        bank << "DLS sound bank of the simulated audio engine\n";
        if (!bank.flush()) {
            *error = "cannot write the sound bank";
            return false;
        }
    }
    return WriteSettings(error) && WriteEngineSettings(error);
}

}  // namespace tools::device
