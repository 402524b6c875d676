// moltra-device: makes simulated devices and works them from the command
// line. "moltra-device help" lists the verbs; every verb checks its device
// and values and fails with a message and a non-zero exit code.
#include "audio/pcm_audio.h"
#include "audio/wave_out_device.h"
#include "demo_suite.h"
#include "device_boxes.h"
#include "device_bt.h"
#include "device_inbox.h"
#include "device_pen.h"
#include "device_plugins.h"
#include "device_push.h"
#include "device_seed.h"
#include "device_sms.h"
#include "device_suites.h"
#include "echo_server.h"
#include "pim/pim_store.h"
#include "program_run.h"
#include "vm_window_protocol.h"

#include "core/device_root.h"
#include "core/utf.h"
#include "device/run_app_at_time.h"
#include "shell/control.h"
#include "user/control.h"

#include "utils/settings_keys.h"

#include <windows.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace control = platform::user::control;

// One verb: how it is called and what it does, for the help and the usage
// errors.
struct Verb {
    const char* name;
    const char* args;
    const char* what;
    int (*run)(const std::vector<std::string>& args);
};
extern const Verb kVerbs[];
extern const size_t kVerbCount;
const Verb* g_verb = nullptr;                       // the verb being run
const std::vector<std::string>* g_words = nullptr;  // the words after it

void PrintHelp(FILE* out)
{
    std::fprintf(out,
                 "usage: moltra-device <command> ...\n"
                 "A device is a folder made by \"create\"; the programs run on it with \"run\".\n\n");
    for (size_t i = 0; i < kVerbCount; ++i)
        std::fprintf(out, "  %s %s\n      %s\n", kVerbs[i].name, kVerbs[i].args, kVerbs[i].what);
}

// Whether a form of a verb is the one a call asks for: the form's word after
// the root ("wait" of "vm <root> wait ...", one of "a|b", "list" of
// "[list]") is the call's second word.
bool FormAskedFor(const Verb& form, const std::vector<std::string>& words)
{
    if (words.size() < 2)
        return false;
    std::istringstream args(form.args);
    std::string word;
    args >> word >> word;
    if (word.size() > 2 && word.front() == '[' && word.back() == ']')
        word = word.substr(1, word.size() - 2);
    std::istringstream choices(word);
    std::string choice;
    while (std::getline(choices, choice, '|'))
        if (choice == words[1])
            return true;
    return false;
}

// A call that does not fit its verb: every form of the verb, the one asked
// for first; code 2.
int Usage(const char* problem = nullptr)
{
    if (problem != nullptr)
        std::fprintf(stderr, "moltra-device: %s\n", problem);
    if (g_verb != nullptr) {
        std::vector<const Verb*> forms;
        for (size_t i = 0; i < kVerbCount; ++i)
            if (std::strcmp(kVerbs[i].name, g_verb->name) == 0)
                forms.push_back(&kVerbs[i]);
        std::stable_partition(forms.begin(), forms.end(),
                              [](const Verb* form) { return g_words != nullptr && FormAskedFor(*form, *g_words); });
        for (const Verb* form : forms)
            std::fprintf(stderr, "%s moltra-device %s %s\n",
                         form == forms.front() ? "usage:" : "   or:", form->name, form->args);
    }
    std::fprintf(stderr, "(moltra-device help lists every command)\n");
    return 2;
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "moltra-device: %s\n", message.c_str());
    return 1;
}

// Reads a whole input file of at most limit bytes. False after a message
// when it cannot be read or is larger: a device file such as /dev/zero must
// not grow the tool's memory until it aborts.
bool ReadInputFile(const std::string& path, size_t limit, const char* what, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Fail(std::string("cannot read ") + what + " " + path);
        return false;
    }
    out->clear();
    char piece[64 * 1024];
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        out->append(piece, static_cast<size_t>(in.gcount()));
        if (out->size() > limit) {
            Fail(path + " is larger than " + std::to_string(limit / 1024) + " KiB, more than " + what + " holds");
            return false;
        }
    }
    return true;
}

// The device a verb works on: a folder that "create" made. Becomes the
// current device; false after a message when there is none.
bool OpenDevice(const std::string& root)
{
    std::error_code ec;
    if (!fs::exists(root, ec)) {
        Fail("there is no device at " + root + " (make one with: moltra-device create " + root + ")");
        return false;
    }
    if (!fs::is_regular_file(fs::path(root) / "profile.conf", ec) || !fs::is_directory(fs::path(root) / "fs", ec)) {
        Fail(root + " is not a device (a device is a folder made by moltra-device create)");
        return false;
    }
    platform::device::SetRoot(fs::absolute(root).string());
    return true;
}

// The registry of a device that programs are to run on: present and
// writable.
bool CheckRegistry(const std::string& root)
{
    const fs::path db = fs::path(root) / "registry.db";
    struct stat st {};
    if (stat(db.c_str(), &st) != 0) {
        Fail("the device's registry " + db.string() +
             " is missing, so its settings are lost; write them afresh with: moltra-device reinstall " + root);
        return false;
    }
    if ((st.st_mode & S_IWUSR) == 0) {
        Fail("the device's registry " + db.string() +
             " is read-only; the programs cannot keep their settings (make it writable again)");
        return false;
    }
    return true;
}

// A whole decimal or 0x-hexadecimal number.
bool ParseNumber(const std::string& text, long long* value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    *value = std::strtoll(text.c_str(), &end, 0);
    return errno == 0 && end != text.c_str() && *end == '\0';
}

// The programs folder must hold Moltra_VM; the ROM folder must hold a suite
// index the storage can read (midlet/_suites.idx: a 256-byte header and
// whole pages of 15 entries, as many as the header says).
bool CheckProgramsFolder(const std::string& folder)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        Fail("the programs folder " + folder + " does not exist");
        return false;
    }
    if (!fs::is_regular_file(fs::path(folder) / "Moltra_VM", ec)) {
        Fail("the programs folder " + folder + " holds no Moltra_VM (it is build/normal/programs of a build)");
        return false;
    }
    return true;
}

bool CheckRomFolder(const std::string& folder)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        Fail("the ROM folder " + folder + " does not exist");
        return false;
    }
    const fs::path index = fs::path(folder) / "midlet" / "_suites.idx";
    std::ifstream in(index, std::ios::binary);
    if (!in) {
        Fail("the ROM folder " + folder + " has no suite index midlet/_suites.idx");
        return false;
    }
    std::vector<unsigned char> header(256);
    in.read(reinterpret_cast<char*>(header.data()), 256);
    const std::streamsize got = in.gcount();
    in.seekg(0, std::ios::end);
    const long long size = static_cast<long long>(in.tellg());
    const unsigned pages = header[10] | (header[11] << 8);
    if (got != 256 || pages == 0 || size != 256 + 3840LL * pages) {
        Fail("the suite index " + index.string() + " is damaged: " + std::to_string(size) +
             " bytes, not a header and " + (got == 256 ? std::to_string(pages) : std::string("its")) +
             " pages of 3840 bytes");
        return false;
    }
    return true;
}

int Create(const std::vector<std::string>& args)
{
    if (args.empty())
        return Usage();
    tools::device::SeedOptions options;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--programs" && i + 1 < args.size())
            options.programDir = args[++i];
        else if (args[i] == "--rom" && i + 1 < args.size())
            options.romDir = args[++i];
        else
            return Usage(("unexpected " + args[i]).c_str());
    }
    if (!options.programDir.empty() && !CheckProgramsFolder(options.programDir))
        return 1;
    if (!options.romDir.empty() && !CheckRomFolder(options.romDir))
        return 1;
    const std::string& root = args[0];
    std::error_code ec;
    const bool existed = fs::exists(root, ec);
    if (existed && (!fs::is_directory(root, ec) || !fs::is_empty(root, ec)))
        return Fail(root + " exists and is not an empty folder");
    fs::create_directories(root, ec);
    if (ec || !fs::is_directory(root, ec))
        return Fail("cannot make the folder " + root);
    std::string error;
    if (!tools::device::SeedDevice(root, options, &error) ||
        (!options.programDir.empty() && !tools::device::InstallPlugins(options.programDir, &error))) {
        // What was made goes, so that the same command can be tried again.
        if (existed) {
            for (const auto& entry : fs::directory_iterator(root, ec))
                fs::remove_all(entry.path(), ec);
        } else {
            fs::remove_all(root, ec);
        }
        return Fail(error + "; nothing was kept at " + root);
    }
    std::printf("device created at %s\n", platform::device::RootPath().c_str());
    return 0;
}

// The programs folder a device was made from: where its programs.conf
// finds Moltra_VM.
std::string InstalledProgramsFolder()
{
    std::ifstream in(platform::device::HostPath("programs.conf"));
    std::string line;
    const std::string entry = "\\Program Files\\Moltra\\Moltra_VM.exe=";
    while (std::getline(in, line))
        if (line.compare(0, entry.size(), entry) == 0)
            return fs::path(line.substr(entry.size())).parent_path().string();
    return {};
}

// Takes the installation's lines out of programs.conf, so that installing
// again does not list the programs twice.
bool ForgetInstalledPrograms()
{
    const std::string path = platform::device::HostPath("programs.conf");
    std::ifstream in(path);
    std::string kept;
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 22, "\\Program Files\\Moltra\\") != 0 &&
            line.compare(0, 22, "\\Windows\\msgstore.exe=") != 0)
            kept += line + "\n";
    in.close();
    std::ofstream out(path, std::ios::trunc);
    out << kept;
    return static_cast<bool>(out.flush());
}

int Reinstall(const std::vector<std::string>& args)
{
    if (args.size() != 1 && !(args.size() == 3 && args[1] == "--programs"))
        return Usage();
    if (!OpenDevice(args[0]))
        return 1;
    tools::device::SeedOptions options;
    options.programDir = args.size() == 3 ? args[2] : InstalledProgramsFolder();
    if (options.programDir.empty())
        return Fail("the device lists no programs; name their folder with --programs <folder>");
    if (!CheckProgramsFolder(options.programDir))
        return 1;
    // A registry that is no database any more is put aside, so that the
    // settings can be written to a new one.
    HKEY probe = nullptr;
    const fs::path db = platform::device::HostPath("registry.db");
    if (fs::exists(db) && RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, KEY_READ, nullptr, &probe,
                                          nullptr) == ERROR_BADDB) {
        std::error_code ec;
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::rename(db.string() + suffix, db.string() + suffix + ".damaged", ec);
        std::fprintf(stderr, "moltra-device: the damaged registry was put aside as %s.damaged\n", db.c_str());
        platform::device::SetRoot(platform::device::RootPath());
    }
    if (probe != nullptr)
        RegCloseKey(probe);
    if (!ForgetInstalledPrograms())
        return Fail("cannot rewrite " + platform::device::HostPath("programs.conf"));
    std::string error;
    if (!tools::device::SeedInstallation(options, &error) ||
        !tools::device::InstallPlugins(options.programDir, &error))
        return Fail(error);
    std::printf("programs, plug-ins, language modules and settings installed afresh at %s\n",
                platform::device::RootPath().c_str());
    return 0;
}

void PrintSettings()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        std::printf("no settings under HKCU\\Software\\Moltra (moltra-device reinstall writes them)\n");
        return;
    }
    std::printf("HKCU\\Software\\Moltra:\n");
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        DWORD nameLen = 256;
        BYTE data[1024];
        DWORD size = sizeof(data);
        DWORD type = 0;
        LONG rc = RegEnumValueW(key, i, name, &nameLen, nullptr, &type, data, &size);
        if (rc != ERROR_SUCCESS)
            break;
        std::string n = platform::core::ToUtf8(std::u16string(name, nameLen));
        if (type == REG_DWORD && size == 4) {
            DWORD v;
            std::memcpy(&v, data, 4);
            std::printf("  %-22s DWORD %lu\n", n.c_str(), static_cast<unsigned long>(v));
        } else if (type == REG_SZ) {
            std::u16string v(reinterpret_cast<const char16_t*>(data), size / 2);
            while (!v.empty() && v.back() == 0)
                v.pop_back();
            std::printf("  %-22s SZ    \"%s\"\n", n.c_str(), platform::core::ToUtf8(v).c_str());
        } else {
            std::printf("  %-22s type %lu, %lu bytes\n", n.c_str(), static_cast<unsigned long>(type),
                        static_cast<unsigned long>(size));
        }
    }
    RegCloseKey(key);
}

// The installed suites with the ids that Moltra_AMS -R <id>_<MIDlet> takes,
// read through the suite storage as the programs read it.
void PrintSuites()
{
    const std::string damage = tools::device::SuiteIndexProblem();
    if (!damage.empty()) {
        std::printf("suites: the suite index \\Program Files\\Moltra\\java\\suites.idx cannot be read (%s)\n",
                    damage.c_str());
        return;
    }
    std::vector<tools::device::InstalledSuite> suites;
    if (!tools::device::ReadInstalledSuites(&suites)) {
        std::printf("suites: the suite storage cannot be read\n");
        return;
    }
    std::printf("suites (moltra-device run <root> Moltra_AMS -R <id>_<MIDlet index> runs one):\n");
    if (suites.empty())
        std::printf("  none\n");
    for (const tools::device::InstalledSuite& suite : suites)
        std::printf("  id %d: \"%s\" of \"%s\", %d MIDlet(s)%s\n", suite.info.suiteId, suite.info.name,
                    suite.info.vendor, suite.info.midletCount, suite.info.romFlag != 0 ? ", preinstalled" : "");
}

int Info(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return Usage();
    if (!OpenDevice(args[0]))
        return 1;
    std::printf("device root %s\n", platform::device::RootPath().c_str());
    if (!fs::exists(platform::device::HostPath("registry.db")))
        std::printf("no registry.db: the settings are lost (moltra-device reinstall writes them)\n");
    else
        PrintSettings();
    std::printf("installation folder \\Program Files\\Moltra:\n");
    std::error_code ec;
    const fs::path install = fs::path(args[0]) / "fs/Program Files/Moltra";
    for (const auto& entry : fs::recursive_directory_iterator(install, ec)) {
        std::string rel = fs::relative(entry.path(), install).string();
        std::printf("  %s%s\n", rel.c_str(), entry.is_directory() ? "\\" : "");
    }
    PrintSuites();
    return 0;
}

// A word of a program's command line as a shell user means it: one that
// holds a blank reaches the program as one value, in double quotes (the
// programs know no other quoting, and no quote inside a quoted value); a word
// already in double quotes or angle brackets stays as it is. False for a
// word that cannot be passed whole.
bool CommandLineWord(const std::string& word, std::string* out)
{
    const bool enclosed = word.size() >= 2 && ((word.front() == '"' && word.back() == '"') ||
                                               (word.front() == '<' && word.back() == '>'));
    if (enclosed || word.find_first_of(" \t") == std::string::npos) {
        *out = word;
        return true;
    }
    if (word.find('"') != std::string::npos)
        return false;
    *out = '"' + word + '"';
    return true;
}

int Run(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return Usage();
    std::string cmdLine;
    for (size_t i = 2; i < args.size(); ++i) {
        std::string word;
        if (!CommandLineWord(args[i], &word))
            return Usage(("cannot pass " + args[i] + " as one value: it holds blanks and a double quote").c_str());
        cmdLine += (i > 2 ? " " : "") + word;
    }
    if (!OpenDevice(args[0]) || !CheckRegistry(args[0]))
        return 1;
    return tools::device::RunProgram(args[0], args[1], cmdLine);
}

// The profile values a user sets: what each may hold.
enum class ValueKind { Number, Flag, Angle, Trust, Text, LoopbackAddress, Addresses, PhoneNumber };
const struct {
    const char* key;  // a name ending in '.' is a prefix
    ValueKind kind;
} kProfileKeys[] = {
    {"screen.width", ValueKind::Number},
    {"screen.height", ValueKind::Number},
    {"screen.dpi", ValueKind::Number},
    {"screen.angle", ValueKind::Angle},
    {"langid", ValueKind::Number},
    {"memory.total_phys", ValueKind::Number},
    {"memory.avail_phys", ValueKind::Number},
    {"disk.total", ValueKind::Number},
    {"disk.free", ValueKind::Number},
    {"disk.full", ValueKind::Flag},
    // How far the device trusts its programs: 2 fully (the default), 1 or 0
    // less, which both programs warn of at start.
    {"caller.trust", ValueKind::Trust},
    {"clock.offset_ms", ValueKind::Number},
    {"connmgr.network", ValueKind::Flag},
    {"connmgr.proxy", ValueKind::Text},
    {"wininet.proxy", ValueKind::Text},
    {"wininet.proxy_bypass", ValueKind::Text},
    {"tz.bias", ValueKind::Number},
    {"tz.std_name", ValueKind::Text},
    {"tz.dst_name", ValueKind::Text},
    {"tz.std_rule", ValueKind::Text},
    {"tz.dst_rule", ValueKind::Text},
    {"sip.height", ValueKind::Number},
    {"menubar.height", ValueKind::Number},
    {"font.test_face", ValueKind::Text},
    {"process.create_mode", ValueKind::Text},
    {"net.address", ValueKind::LoopbackAddress},
    {"net.name", ValueKind::Text},
    {"hosts.", ValueKind::Addresses},
    {"library.", ValueKind::Flag},
    {"fault.", ValueKind::Number},
    {"world", ValueKind::Text},
    // The device's own number on the radio network: an SMS address holds at
    // most 20 digits.
    {"radio.number", ValueKind::PhoneNumber},
    {"radio.fail_prefix", ValueKind::Text},
    {"radio.fail_type", ValueKind::Number},
    {"radio.fail_code", ValueKind::Number},
    {"radio.result", ValueKind::Text},
    {"radio.refused_ril_ports", ValueKind::Text},
    {"wap.busy_ports", ValueKind::Text},
    {"bt.address", ValueKind::Number},
    {"bt.cod", ValueKind::Number},
    {"bt.radio", ValueKind::Number},
    {"bt.inquiry_ms", ValueKind::Number},
    {"bt.search_ms", ValueKind::Number},
    {"bt.inquiry_order", ValueKind::Text},
    {"bt.log_packets", ValueKind::Flag},
    // For scripts: the command the next popup menu answers with at once,
    // without showing (used once; 0 cancels it). A menu without it is shown
    // and answered with the keys.
    {"ui.popup_choice", ValueKind::Number},
};

// A dotted four-part address, each part 0-255.
bool IsDotted(const std::string& text)
{
    int parts = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('.', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(at, end - at);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::atoi(part.c_str()) > 255)
            return false;
        ++parts;
        at = end + 1;
    }
    return parts == 4;
}

// Empty when the value suits the key, else what is wrong.
std::string CheckProfileValue(const std::string& key, const std::string& value)
{
    for (const auto& known : kProfileKeys) {
        const size_t length = std::strlen(known.key);
        const bool prefix = known.key[length - 1] == '.';
        if (prefix ? key.compare(0, length, known.key) != 0 || key.size() == length : key != known.key)
            continue;
        long long n = 0;
        switch (known.kind) {
        case ValueKind::Number: return ParseNumber(value, &n) ? "" : key + " takes a number, not \"" + value + "\"";
        case ValueKind::Flag:
            return value == "0" || value == "1" ? "" : key + " takes 0 or 1, not \"" + value + "\"";
        case ValueKind::Angle:
            return ParseNumber(value, &n) && (n == 0 || n == 90 || n == 180 || n == 270)
                       ? ""
                       : key + " takes 0, 90, 180 or 270, not \"" + value + "\"";
        case ValueKind::Trust:
            return value == "0" || value == "1" || value == "2" ? ""
                                                                : key + " takes 0, 1 or 2, not \"" + value + "\"";
        case ValueKind::Text:
            if (key == "process.create_mode" && value != "spawn" && value != "record")
                return key + " takes spawn or record, not \"" + value + "\"";
            if (key == "net.name" && (value.empty() || value.find_first_of(" \t") != std::string::npos))
                return key + " takes a name without blanks, not \"" + value + "\"";
            return "";
        case ValueKind::LoopbackAddress:
            return IsDotted(value) && value.rfind("127.", 0) == 0
                       ? ""
                       : key + " takes a loopback address 127.x.y.z, not \"" + value + "\"";
        case ValueKind::PhoneNumber:
            return value.size() >= 2 && value.size() <= 21 && value[0] == '+' &&
                           value.find_first_not_of("0123456789", 1) == std::string::npos
                       ? ""
                       : key + " takes a telephone number +<digits> (1 to 20 digits), not \"" + value + "\"";
        case ValueKind::Addresses: {
            // Names are looked up in lower case.
            for (char c : key)
                if (c >= 'A' && c <= 'Z')
                    return key + ": host names in the table are lower case";
            std::istringstream parts(value);
            std::string part;
            int count = 0;
            while (parts >> part) {
                if (!IsDotted(part))
                    return key + " takes dotted addresses separated by blanks, not \"" + value + "\"";
                ++count;
            }
            return count > 0 ? "" : key + " takes at least one dotted address";
        }
        }
    }
    std::string known;
    for (const auto& k : kProfileKeys)
        known += std::string(known.empty() ? "" : ", ") + k.key + (k.key[std::strlen(k.key) - 1] == '.' ? "*" : "");
    return "unknown profile key " + key + " (known: " + known + ")";
}

// Turns the device to the angle as its rotation does: the screen's size,
// the rotation the programs read, the shell's windows and WM_SETTINGCHANGE
// to the running programs. False after a message.
bool TurnScreen(const std::string& root, const std::string& value)
{
    long long angle = 0;
    if (!CheckRegistry(root))
        return false;
    if (ParseNumber(value, &angle) && control::Rotate(static_cast<int>(angle)))
        return true;
    Fail("cannot turn the screen to " + value + " degrees (the rotation is kept in " +
         platform::device::HostPath("registry.db") + ")");
    return false;
}

int Profile(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return Usage();
    std::vector<std::pair<std::string, std::string>> values;
    for (size_t i = 1; i < args.size(); ++i) {
        const size_t eq = args[i].find('=');
        if (eq == std::string::npos || eq == 0)
            return Usage(("not a key=value pair: " + args[i]).c_str());
        values.emplace_back(args[i].substr(0, eq), args[i].substr(eq + 1));
        const std::string problem = CheckProfileValue(values.back().first, values.back().second);
        if (!problem.empty())
            return Usage(problem.c_str());
    }
    if (!OpenDevice(args[0]))
        return 1;
    // The angle comes first, so that a size given with it is the landscape
    // or portrait one it names.
    for (const auto& [key, value] : values)
        if (key == "screen.angle" && !TurnScreen(args[0], value))
            return 1;
    for (const auto& [key, value] : values) {
        if (key == "screen.angle")
            continue;
        platform::device::ProfileSet(key, value);
        if (platform::device::ProfileString(key, "\n") != value)
            return Fail("cannot write " + key + " to " + platform::device::HostPath("profile.conf"));
    }
    return 0;
}

int Screenshot(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return Usage();
    if (!OpenDevice(args[0]))
        return 1;
    if (!control::Screenshot(args[1]))
        return Fail("cannot write " + args[1]);
    return 0;
}

void PrintWindow(const control::Node& node, int depth, HWND focus)
{
    std::printf("%*s%p class \"%s\" title \"%s\" pid %lu %s%s%s (%ld,%ld)-(%ld,%ld)\n", depth * 2, "",
                static_cast<void*>(node.hwnd), platform::core::ToUtf8(node.className).c_str(),
                platform::core::ToUtf8(node.title).c_str(), static_cast<unsigned long>(node.pid),
                node.visible ? "visible" : "hidden", node.enabled ? "" : " disabled",
                node.hwnd == focus ? " focus" : "", node.rect.left, node.rect.top, node.rect.right,
                node.rect.bottom);
    for (const control::Node& child : node.children)
        PrintWindow(child, depth + 1, focus);
}

// Whether an input file is there and can be read; false after a message that
// says which of these it is not.
bool IsReadableFile(const std::string& path, const char* what)
{
    std::error_code ec;
    std::string problem;
    if (!fs::exists(path, ec))
        problem = std::string("there is no ") + what + " " + path;
    else if (fs::is_directory(path, ec))
        problem = path + " is a folder, not a " + what;
    else if (access(path.c_str(), R_OK) != 0)
        problem = std::string("cannot read the ") + what + " " + path + ": " + std::strerror(errno);
    if (problem.empty())
        return true;
    Fail(problem);
    return false;
}

// The microphone's setting: shown, or set to a tone, a WAVE file or silence.
int Microphone(const std::vector<std::string>& args)
{
    std::string error;
    bool set = true;
    if (args.size() == 2)
        set = false;
    else if (args.size() == 4 && args[2] == "tone")
        set = sim::audio::SetMicrophoneTone(std::atoi(args[3].c_str()), &error);
    else if (args.size() == 3 && args[2] == "off")
        set = sim::audio::SetMicrophoneSilence(&error);
    else if (args.size() == 3 && args[2] == "tone")
        return Usage("a tone needs its frequency in Hz (1 to 3999): audio <root> mic tone <Hz>");
    else if (args.size() == 3 && !IsReadableFile(args[2], "WAVE file"))
        return 1;
    else if (args.size() == 3)
        set = sim::audio::SetMicrophoneWave(std::filesystem::absolute(args[2]).string(), &error);
    else
        return Usage();
    if (!set && args.size() > 2)
        return Fail(error);
    std::printf("microphone: %s\n", sim::audio::DescribeMicrophone().c_str());
    return 0;
}

// Where the dump of played audio is and how much it holds.
int Played(const std::vector<std::string>& args)
{
    if (args.size() == 3 && args[2] == "clear") {
        sim::audio::ClearPlayed();
        return 0;
    }
    if (args.size() != 2)
        return Usage();
    const sim::audio::PlayedAudio played = sim::audio::Played();
    if (played.frames == 0 || played.rate <= 0) {
        std::printf("nothing played\n");
        return 0;
    }
    std::printf("%s: %llu frames, %d Hz, %d channel(s), %.3f s\n", played.path.c_str(),
                static_cast<unsigned long long>(played.frames), played.rate, played.channels,
                static_cast<double>(played.frames) / played.rate);
    return 0;
}

// What the media graphs of the device's programs did, one line each.
int GraphLog(const std::vector<std::string>& args)
{
    if (args.size() == 3) {
        sim::audio::ClearGraphLog();
        return 0;
    }
    const std::vector<std::string> lines = sim::audio::GraphLogLines();
    if (lines.empty())
        std::printf("no media graph ran\n");
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    return 0;
}

// The MIDI messages the audio device received, one line each: device time in
// ms, channel, message; the microphone, the dump of played audio and the
// media graphs' log.
int Audio(const std::vector<std::string>& args)
{
    const size_t n = args.size();
    const bool mic = n >= 2 && args[1] == "mic" && (n <= 3 || (n == 4 && args[2] == "tone"));
    const bool played = n >= 2 && args[1] == "played" && (n == 2 || (n == 3 && args[2] == "clear"));
    const bool graph = n >= 2 && args[1] == "graph" && (n == 2 || (n == 3 && args[2] == "clear"));
    if (!mic && !played && !graph && (n != 2 || args[1] != "midi"))
        return Usage();
    if (!OpenDevice(args[0]))
        return 1;
    if (mic)
        return Microphone(args);
    if (played)
        return Played(args);
    if (graph)
        return GraphLog(args);
    for (const sim::audio::MidiEvent& event : sim::audio::MidiEvents())
        std::printf("%s\n", sim::audio::Describe(event).c_str());
    return 0;
}

int Windows(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return Usage();
    if (!OpenDevice(args[0]))
        return 1;
    const HWND focus = control::FocusWindow();
    for (const control::Node& node : control::WindowTree())
        PrintWindow(node, 0, focus);
    return 0;
}

int Boxes(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return Usage();
    if (!OpenDevice(args[0]))
        return 1;
    for (const tools::device::OpenBox& box : tools::device::OpenBoxes())
        std::printf("open %p pid %lu \"%s\": %s\n", static_cast<void*>(box.hwnd),
                    static_cast<unsigned long>(box.pid), platform::core::ToUtf8(box.caption).c_str(),
                    platform::core::ToUtf8(box.text).c_str());
    for (const control::Box& box : control::MessageBoxHistory())
        std::printf("shown \"%s\": %s -> %d\n", platform::core::ToUtf8(box.caption).c_str(),
                    platform::core::ToUtf8(box.text).c_str(), box.answer);
    return 0;
}

int Answer(const std::vector<std::string>& args)
{
    if (args.size() != 3)
        return Usage();
    const int id = tools::device::AnswerId(args[2]);
    if (!id)
        return Usage(("not an answer: " + args[2]).c_str());
    if (!OpenDevice(args[0]))
        return 1;
    std::u16string part = platform::core::FromUtf8(args[1]);
    for (const tools::device::OpenBox& box : tools::device::OpenBoxes()) {
        if (box.caption.find(part) == std::u16string::npos)
            continue;
        if (tools::device::AnswerBox(box, id)) {
            std::printf("answered \"%s\"\n", platform::core::ToUtf8(box.caption).c_str());
            return 0;
        }
        std::string has;
        for (int button : box.buttons)
            if (const char* name = tools::device::AnswerName(button))
                has += (has.empty() ? "" : ", ") + std::string(name);
        return Fail("the box \"" + platform::core::ToUtf8(box.caption) + "\" has no " + args[2] + " button" +
                    (has.empty() ? "" : " (it has " + has + ")"));
    }
    // No such box yet: answer it as soon as it opens.
    control::ScriptMessageBox(part, u"", id);
    std::printf("no box \"%s\" is open; the next one is answered %s as it opens\n", args[1].c_str(),
                args[2].c_str());
    return 0;
}

int Key(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return Usage();
    long long vk = 0;
    if (!ParseNumber(args[1], &vk) || vk < 1 || vk > 254)
        return Usage(("not a virtual-key code (1 to 254, e.g. 0x70 for F1): " + args[1]).c_str());
    if (!OpenDevice(args[0]))
        return 1;
    if (!control::InjectKey(static_cast<UINT>(vk), control::KeyAction::Click))
        return Fail("no window has the focus");
    return 0;
}

// A point of the screen given as two words: whole pixels inside the
// device's screen, as a screenshot shows it. 2 after the usage when it is
// not, else 0 (the device must be open: its screen's size is its own).
int ParseScreenPoint(const std::string& xText, const std::string& yText, tools::device::ScreenPoint* point)
{
    long long x = 0;
    long long y = 0;
    if (!ParseNumber(xText, &x) || !ParseNumber(yText, &y))
        return Usage(("not a point of the screen in pixels: " + xText + " " + yText).c_str());
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    if (x < 0 || y < 0 || x >= width || y >= height)
        return Usage(("(" + xText + ", " + yText + ") lies outside the screen, " + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels")
                         .c_str());
    *point = {static_cast<int>(x), static_cast<int>(y)};
    return 0;
}

int Tap(const std::vector<std::string>& args)
{
    const bool hold = args.size() == 4 && args[3] == "--hold";
    if (args.size() != 3 && !hold)
        return Usage();
    if (!OpenDevice(args[0]))
        return 1;
    tools::device::ScreenPoint at;
    if (int problem = ParseScreenPoint(args[1], args[2], &at))
        return problem;
    return tools::device::Tap(at, hold);
}

int Drag(const std::vector<std::string>& args)
{
    if (args.size() != 5)
        return Usage();
    if (!OpenDevice(args[0]))
        return 1;
    tools::device::ScreenPoint from;
    tools::device::ScreenPoint to;
    if (int problem = ParseScreenPoint(args[1], args[2], &from))
        return problem;
    if (int problem = ParseScreenPoint(args[3], args[4], &to))
        return problem;
    return tools::device::Drag(from, to);
}

// How long softkey waits for the foreground window (the one that shows the
// text asked for) to offer its key: a window shows just before its soft-key
// bar takes keys, and a user waits until the key's label shows.
constexpr int kSoftKeyWaitMs = 5000;
constexpr int kSoftKeyPollMs = 20;

// Whether a window shows the text: in its title or in a visible child's
// (a question of the manager is the text of a view in its main window).
bool ShowsText(const control::Node& node, const std::u16string& text)
{
    if (node.title.find(text) != std::u16string::npos)
        return true;
    for (const control::Node& child : node.children)
        if (child.visible && ShowsText(child, text))
            return true;
    return false;
}

// The foreground window of the device's window tree (its title and
// children), or null.
const control::Node* FindForeground(const std::vector<control::Node>& tree, HWND foreground)
{
    for (const control::Node& node : tree)
        if (node.hwnd == foreground)
            return &node;
    return nullptr;
}

// What a window shows a user who looks for a key: its title and the labels
// of its soft keys.
std::string Showing(const control::Node& window, const std::vector<std::u16string>& labels)
{
    std::string keys;
    for (size_t i = 0; i < labels.size(); ++i)
        keys += std::string(i == 0                   ? ""
                            : i + 1 == labels.size() ? " and "
                                                     : ", ") +
                "\"" + platform::core::ToUtf8(labels[i]) + "\"";
    return "(\"" + platform::core::ToUtf8(window.title) + "\", " +
           (keys.empty() ? "no soft keys" : "soft keys " + keys) + ")";
}

// Why a press finds no key: what the foreground window, as last seen, lacks.
std::string SoftKeyMissing(const control::Node* foreground, const std::vector<std::u16string>& labels, bool shown,
                           const std::vector<std::string>& args)
{
    if (foreground == nullptr)
        return "no window is in the foreground";
    const std::string window = "the foreground window " + Showing(*foreground, labels);
    if (!shown)
        return window + " does not show \"" + args[2] + "\"";
    return window + " has no soft key " + args[1];
}

// The soft keys of the foreground window, as the user presses them: the
// manager's and the VM's message boxes keep their choices there. With a
// text, only a foreground window that shows it (in its title, a visible
// child's, or the label of the key pressed, as a user reads the bar) is
// pressed, so that a press meant for one window never reaches another that
// came up before it.
int SoftKey(const std::vector<std::string>& args)
{
    if (args.size() != 2 && args.size() != 3)
        return Usage();
    if (args[1] != "1" && args[1] != "2")
        return Usage(("not a soft key (1 left, 2 right): " + args[1]).c_str());
    if (args.size() == 3 && args[2].empty())
        return Usage("the text to look for is empty");
    if (!OpenDevice(args[0]))
        return 1;
    const std::u16string text = platform::core::FromUtf8(args.size() == 3 ? args[2] : "");
    const size_t key = args[1] == "1" ? 0 : 1;
    for (int waited = 0;; waited += kSoftKeyPollMs) {
        const std::vector<control::Node> tree = control::WindowTree();
        const control::Node* foreground = FindForeground(tree, GetForegroundWindow());
        const std::vector<std::u16string> labels = foreground
                                                       ? platform::shell::control::SoftKeyLabels(foreground->hwnd)
                                                       : std::vector<std::u16string>();
        const bool shown = foreground && (ShowsText(*foreground, text) ||
                                          (key < labels.size() && labels[key].find(text) != std::u16string::npos));
        // The key of the window just checked: one that came to the front since is not pressed.
        if (shown && platform::shell::control::PressSoftKey(static_cast<int>(key), foreground->hwnd))
            return 0;
        const std::string missing = SoftKeyMissing(foreground, labels, shown, args);
        if (waited >= kSoftKeyWaitMs)
            return Fail(missing + " (waited " + std::to_string(kSoftKeyWaitMs / 1000) + " s)");
        if (waited == 0) {
            std::printf("waiting up to %d s: %s yet\n", kSoftKeyWaitMs / 1000, missing.c_str());
            std::fflush(stdout);
        }
        Sleep(kSoftKeyPollMs);
    }
}

// Closes a program's main window as the user's close command does.
int Close(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return Usage();
    if (args[1] != "Moltra_AMS" && args[1] != "Moltra_VM")
        return Usage(("not a program with a main window (Moltra_AMS or Moltra_VM): " + args[1]).c_str());
    if (!OpenDevice(args[0]))
        return 1;
    const std::u16string className = platform::core::FromUtf8(args[1]);
    HWND window = FindWindowW(className.c_str(), nullptr);
    if (window == nullptr)
        return Fail(args[1] + " is not running");
    return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : Fail(args[1] + " did not take the request");
}

int Clock(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return Usage();
    long long offset = 0;
    if (!ParseNumber(args[1], &offset))
        return Usage(("not a number of milliseconds: " + args[1]).c_str());
    if (!OpenDevice(args[0]))
        return 1;
    platform::device::ProfileSet("clock.offset_ms", args[1]);
    if (platform::device::ProfileString("clock.offset_ms", "\n") != args[1])
        return Fail("cannot write the clock to " + platform::device::HostPath("profile.conf"));
    // The timed starts the clock has now reached run, as the system starts
    // them.
    if (int started = platform::device::StartDueAppStarts())
        std::printf("%d timed start%s run (\"AppRunAtTime\")\n", started, started == 1 ? "" : "s");
    return 0;
}

int DemoSuite(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return Usage();
    std::string error;
    if (!tools::device::WriteDemoSuiteRom(args[0], &error))
        return Fail(error);
    std::string classes;
    for (size_t i = 0; i < demo::kSuiteMidletCount; ++i)
        classes += (i == 0                             ? ""
                    : i + 1 == demo::kSuiteMidletCount ? " and "
                                                       : ", ") +
                   std::string(demo::kSuiteMidlets[i].className);
    std::printf("suite \"%s\" of \"%s\" (MIDlet classes %s) written to %s/midlet\n", tools::device::kDemoSuiteName,
                tools::device::kDemoVendor, classes.c_str(), args[0].c_str());
    return 0;
}

// The VM window's run states (its answer to VM_CMD_GET_STATE).
const struct {
    const char* name;
    LRESULT state;
} kVmStates[] = {{"none", VM_VMSTATE_NONE},          {"run", VM_VMSTATE_RUN},
                 {"suspend", VM_VMSTATE_SUSPEND},    {"starting", VM_VMSTATE_BF_RUN},
                 {"resuming", VM_VMSTATE_BF_RESUME}, {"suspending", VM_VMSTATE_BF_SUSPEND},
                 {"stopping", VM_VMSTATE_BF_STOP}};

const char* VmStateName(LRESULT state)
{
    for (const auto& s : kVmStates)
        if (s.state == state)
            return s.name;
    return "?";
}

// How long "vm wait" waits for a state: a bound, not a figure; a first start
// in the sanitizer build under emulation can take long.
constexpr int kVmWaitMs = 120000;
constexpr int kVmPollMs = 20;
// How long a manager that is up is given to start Moltra_VM, and how long a
// device where nothing could start it is watched for a start of this tool or
// a program that was just launched in the background and is not yet there.
constexpr int kVmStartGraceMs = 20000;
constexpr int kNothingStartingGraceMs = 10000;

// The programs hold their single-instance mutexes from their first steps,
// before they have windows; a run of this tool holds its own.
bool MutexExists(const char16_t* name)
{
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name);
    if (mutex == nullptr)
        return false;
    CloseHandle(mutex);
    return true;
}

bool VmProcessExists()
{
    return MutexExists(u"Moltra_VM");
}

// Drives the VM program's window with the messages the application manager
// sends it.
int Vm(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return Usage();
    const std::string& what = args[1];
    const bool simple = args.size() == 2 && (what == "suspend" || what == "resume" || what == "stop" ||
                                             what == "kill" || what == "state");
    LRESULT wanted = -1;
    if (args.size() == 3 && what == "wait") {
        for (const auto& s : kVmStates)
            if (args[2] == s.name)
                wanted = s.state;
        if (wanted < 0)
            return Usage(("not a state to wait for: " + args[2]).c_str());
    } else if (!simple) {
        return Usage();
    }
    if (!OpenDevice(args[0]))
        return 1;
    HWND vm = FindWindowW(u"Moltra_VM", nullptr);
    // No program runs no MIDlet: there is nothing to wait for.
    if (vm == nullptr && wanted == VM_VMSTATE_NONE)
        return 0;
    // A wait for a MIDlet may begin before the program has made its window:
    // while its process is there (its single-instance mutex), while a run of
    // this tool or a manager that is still coming up may start it, or for a
    // moment while a manager is up. Where nothing could start it the wait
    // ends soon, as soon as a program launched in the background just before
    // would have shown itself.
    auto startPossible = [] {
        return VmProcessExists() || MutexExists(u"Moltra_AMS") || MutexExists(tools::device::kRunMarker);
    };
    if (vm == nullptr && what == "wait") {
        std::printf("waiting for Moltra_VM to start and its MIDlet to be %s\n", args[2].c_str());
        std::fflush(stdout);
    }
    int nothingMs = 0;
    int managerIdleMs = 0;
    for (int waited = 0; vm == nullptr && what == "wait" && waited < kVmWaitMs; waited += kVmPollMs) {
        if (startPossible())
            nothingMs = 0;
        else if ((nothingMs += kVmPollMs) >= kNothingStartingGraceMs)
            return Fail("Moltra_VM is not running, and no start of it is under way");
        if (VmProcessExists() || FindWindowW(u"Moltra_AMS", nullptr) == nullptr)
            managerIdleMs = 0;
        else if ((managerIdleMs += kVmPollMs) >= kVmStartGraceMs)
            return Fail("Moltra_VM is not running, and the application manager is not starting it");
        Sleep(kVmPollMs);
        vm = FindWindowW(u"Moltra_VM", nullptr);
    }
    if (vm == nullptr)
        return Fail("Moltra_VM is not running");
    if (what == "state") {
        std::printf("%s\n", VmStateName(SendMessageW(vm, VM_CMD_GET_STATE, 0, 0)));
        return 0;
    }
    if (what == "kill")
        return PostMessageW(vm, VM_CMD_KILL_VM_PROCESS, 0, 0) ? 0 : Fail("Moltra_VM did not take the request");
    if (what != "wait") {
        const LRESULT state = SendMessageW(vm, VM_CMD_GET_STATE, 0, 0);
        if (state == VM_VMSTATE_NONE)
            return Fail("Moltra_VM runs no MIDlet; \"vm " + args[0] + " kill\" ends the program");
        const UINT message = what == "suspend"  ? VM_CMD_SUSPEND_MIDLET
                             : what == "resume" ? VM_CMD_RESUME_MIDLET
                                                : VM_CMD_STOP_MIDLET;
        return PostMessageW(vm, message, 0, 0) ? 0 : Fail("Moltra_VM did not take the request");
    }
    // Polled: the tool has no window the program could tell.
    LRESULT state = -1;
    for (int waited = 0; waited < kVmWaitMs; waited += kVmPollMs) {
        state = IsWindow(vm) ? SendMessageW(vm, VM_CMD_GET_STATE, 0, 0) : VM_VMSTATE_NONE;
        if (state == wanted)
            return 0;
        if (!IsWindow(vm))
            return Fail("Moltra_VM ended before its MIDlet was " + args[2]);
        if (waited == 0) {
            std::printf("waiting for the MIDlet of Moltra_VM to be %s (it is %s)\n", args[2].c_str(),
                        VmStateName(state));
            std::fflush(stdout);
        }
        Sleep(kVmPollMs);
    }
    return Fail(std::string("the VM stayed ") + VmStateName(state));
}

int ServeHttp(const std::vector<std::string>& args)
{
    const bool withTls = args.size() == 5 && args[2] == "--tls";
    if (args.size() != 2 && !withTls)
        return Usage();
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(args[1], ec);
    if (ec || !std::filesystem::is_directory(folder))
        return Fail("not a folder: " + args[1]);
    if (!OpenDevice(args[0]))
        return 1;
    tools::device::TlsFiles tls;
    if (withTls) {
        tls = {std::filesystem::absolute(args[3], ec).string(), std::filesystem::absolute(args[4], ec).string()};
        for (const std::string& file : {tls.certificate, tls.key})
            if (!std::filesystem::is_regular_file(file, ec))
                return Fail("not a file: " + file);
    }
    std::string url, error;
    long pid = 0;
    if (!tools::device::StartHttpServer(folder.string(), withTls ? &tls : nullptr, &url, &pid, &error))
        return Fail(error);
    std::printf("%s\n", url.c_str());
    std::printf("HTTP server for %s (pid %ld), host name \"%s\" on the device; requests are logged in %s\n",
                folder.string().c_str(), pid, tools::device::kHttpHostName,
                platform::device::HostPath(tools::device::kHttpLog).c_str());
    if (withTls)
        std::printf("HTTPS on port %d: https://%s:%d/ on the device, with the certificate %s\n",
                    tools::device::kHttpsPort, tools::device::kHttpHostName, tools::device::kHttpsPort,
                    tls.certificate.c_str());
    return 0;
}

int Serve(const std::vector<std::string>& args)
{
    if (args.size() >= 2 && args[1] != "--echo")
        return ServeHttp(args);
    if (args.size() != 2 || args[1] != "--echo")
        return Usage();
    if (!OpenDevice(args[0]))
        return 1;
    std::string address, error;
    long pid = 0;
    if (!tools::device::StartEchoServer(&address, &pid, &error))
        return Fail(error);
    std::printf("echo server on %s port %d, host name \"%s\" on the device (pid %ld)\n", address.c_str(),
                tools::device::kEchoPort, tools::device::kEchoHostName, pid);
    return 0;
}

int Stop(const std::vector<std::string>& args)
{
    if (args.size() != 2 || (args[1] != "--echo" && args[1] != "--http"))
        return Usage();
    if (!OpenDevice(args[0]))
        return 1;
    std::string error;
    if (!(args[1] == "--echo" ? tools::device::StopEchoServer(&error) : tools::device::StopHttpServer(&error)))
        return Fail(error);
    return 0;
}

// Writes a text or bytes to a file of the device through the platform.
bool WriteDeviceFile(const std::u16string& path, const void* data, size_t size)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
    CloseHandle(file);
    return ok;
}

int DemoOta(const std::vector<std::string>& args)
{
    if (args.size() != 3)
        return Usage();
    std::error_code ec;
    if (!std::filesystem::is_directory(args[1], ec))
        return Fail("not a folder: " + args[1]);
    if (!OpenDevice(args[0]))
        return 1;
    std::string url;
    if (!tools::device::HttpServerUrl(&url))
        return Fail("no HTTP server runs for the device; start one with: moltra-device serve " + args[0] + " " +
                    args[1]);
    const std::string jarName = "DemoOTA.jar";
    const std::vector<uint8_t> jar = tools::device::DemoSuiteJar(tools::device::kDemoOtaSuiteName);
    {
        std::ofstream out(std::filesystem::path(args[1]) / jarName, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(jar.data()), static_cast<std::streamsize>(jar.size()));
        if (!out)
            return Fail("cannot write " + (std::filesystem::path(args[1]) / jarName).string());
    }
    // "--served": the JAD is served beside the JAR, naming it relative to
    // itself, as a web page offers a suite for the browser to download.
    const bool served = args[2] == "--served";
    const std::string jad = tools::device::DemoSuiteJad(jar.size(), tools::device::kDemoOtaSuiteName,
                                                        served ? jarName : url + jarName) +
                            "MIDlet-Install-Notify: " + url + "notify\n";
    if (served) {
        const std::filesystem::path jadFile = std::filesystem::path(args[1]) / "DemoOTA.jad";
        std::ofstream out(jadFile, std::ios::binary | std::ios::trunc);
        out << jad;
        if (!out.flush())
            return Fail("cannot write " + jadFile.string());
        std::printf("suite \"%s\" of \"%s\": JAR %s, JAD %s at %sDemoOTA.jad (MIDlet-Jar-URL: %s)\n",
                    tools::device::kDemoOtaSuiteName, tools::device::kDemoVendor,
                    (std::filesystem::path(args[1]) / jarName).string().c_str(), jadFile.string().c_str(),
                    url.c_str(), jarName.c_str());
        return 0;
    }
    std::u16string folder;
    for (char c : args[2])
        folder += static_cast<char16_t>(static_cast<unsigned char>(c));
    while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/'))
        folder.pop_back();
    const std::u16string jadPath = folder + u"\\DemoOTA.jad";
    CreateDirectoryW(folder.c_str(), nullptr);
    if (!WriteDeviceFile(jadPath, jad.data(), jad.size()))
        return Fail("cannot write " + args[2] + "\\DemoOTA.jad on the device");
    std::printf("suite \"%s\" of \"%s\": JAR %s, JAD %s\\DemoOTA.jad on the device (MIDlet-Jar-URL: %s%s)\n",
                tools::device::kDemoOtaSuiteName, tools::device::kDemoVendor,
                (std::filesystem::path(args[1]) / jarName).string().c_str(), args[2].c_str(), url.c_str(),
                jarName.c_str());
    return 0;
}

int Sms(const std::vector<std::string>& args)
{
    if (args.size() == 4 && args[1] == "send") {
        const std::string problem = tools::device::SmsSendUrlProblem(args[2]);
        if (!problem.empty())
            return Usage(problem.c_str());
        if (!OpenDevice(args[0]))
            return 1;
        return tools::device::SmsSend(args[2], args[3]);
    }
    if (args.size() == 2 && args[1] == "log") {
        if (!OpenDevice(args[0]))
            return 1;
        return tools::device::SmsLog();
    }
    if (args.size() >= 4 && args[1] == "inject") {
        if (!OpenDevice(args[0]))
            return 1;
        return tools::device::SmsInject(std::vector<std::string>(args.begin() + 2, args.end()));
    }
    return Usage();
}

int Inbox(const std::vector<std::string>& args)
{
    if (args.empty())
        return Usage();
    if (!OpenDevice(args[0]))
        return 1;
    std::string problem;
    int result = tools::device::Inbox(std::vector<std::string>(args.begin() + 1, args.end()), &problem);
    if (result == 2)
        return Usage(problem.empty() ? nullptr : problem.c_str());
    return result;
}

// An SMS port of a push registration: decimal, as the daemon names the port
// of a message it looks a registration up for.
bool ParsePushPort(const std::string& text, std::string* port)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || n > 65535)
        return false;
    *port = std::to_string(n);
    return true;
}

int Push(const std::vector<std::string>& args)
{
    const bool list = args.size() == 2 && args[1] == "list";
    const bool unregister = args.size() == 3 && args[1] == "unregister";
    if (!list && !unregister && (args.size() != 7 || args[1] != "register"))
        return Usage();
    std::string port;
    if (!list && !ParsePushPort(args[2], &port))
        return Usage(("not an SMS port (a decimal number 0 to 65535): " + args[2]).c_str());
    if (!OpenDevice(args[0]) || !CheckRegistry(args[0]))
        return 1;
    if (list)
        return tools::device::PushList(args[0]);
    if (unregister)
        return tools::device::PushUnregister(args[0], port);
    return tools::device::PushRegister(args[0], port, args[3], args[4], args[5], args[6]);
}

int Bt(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return Usage();
    if (!OpenDevice(args[0]))
        return 1;
    std::string problem;
    int result = tools::device::Bluetooth(std::vector<std::string>(args.begin() + 1, args.end()), &problem);
    if (result == 2)
        return Usage(problem.empty() ? nullptr : problem.c_str());
    return result;
}

// The Pocket Outlook store: items added from a fixture file, or read back
// (with the logon and logoff counts as a comment line, which seeding skips).
// Far beyond any real fixture or certificate, far below what the tool can hold.
constexpr size_t kMaxPimFixtureBytes = 16 * 1024 * 1024;
constexpr size_t kMaxCertificateBytes = 1024 * 1024;

int Pim(const std::vector<std::string>& args)
{
    const bool seed = args.size() == 3 && args[1] == "seed";
    const bool dump = args.size() == 2 && args[1] == "dump";
    if (!seed && !dump)
        return Usage();
    std::string text;
    if (seed && !ReadInputFile(args[2], kMaxPimFixtureBytes, "the fixture file", &text))
        return 1;
    if (!OpenDevice(args[0]))
        return 1;
    if (seed) {
        std::string error;
        if (!sim::pim::Seed(text, &error))
            return Fail(args[2] + ": " + error + " (nothing was added)");
        return 0;
    }
    std::fputs(sim::pim::Dump().c_str(), stdout);
    std::printf("# logons %d, logoffs %d\n", sim::pim::LogonCount(), sim::pim::LogoffCount());
    return 0;
}

// The DER bytes of a file that is one certificate (DER, or the first of a
// PEM file), or "" for anything else: the store holds only what the device
// will check chains against.
std::string CertificateDer(const std::string& bytes)
{
    BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (cert == nullptr) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
        cert = d2i_X509(nullptr, &p, static_cast<long>(bytes.size()));
        if (cert != nullptr && p != reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size()) {
            X509_free(cert);
            cert = nullptr;
        }
    }
    ERR_clear_error();
    std::string der(static_cast<size_t>(std::max(cert ? i2d_X509(cert, nullptr) : 0, 0)), '\0');
    unsigned char* out = reinterpret_cast<unsigned char*>(der.data());
    if (cert != nullptr)
        i2d_X509(cert, &out);
    X509_free(cert);
    return der;
}

// The SHA-256 digest of the bytes in lower-case hexadecimal, or "".
std::string Sha256Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return "";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

int Trust(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return Usage();
    if (!OpenDevice(args[0]))
        return 1;
    std::string bytes;
    if (!ReadInputFile(args[1], kMaxCertificateBytes, "a certificate file", &bytes))
        return 1;
    const std::string der = CertificateDer(bytes);
    if (der.empty())
        return Fail(args[1] + " is not a certificate (DER or PEM)");
    // Each root is kept under its SHA-256 fingerprint: two roots never take
    // one name (whatever their files were called), and one root trusted twice
    // is kept once.
    const std::string fingerprint = Sha256Hex(der);
    if (fingerprint.empty())
        return Fail("cannot take the fingerprint of " + args[1]);
    const fs::path folder = platform::device::HostPath("crypt/roots");
    const fs::path target = folder / (fingerprint + ".der");
    std::error_code ec;
    if (fs::exists(target, ec)) {
        std::printf("%s (trusted already)\n", target.string().c_str());
        return 0;
    }
    fs::create_directories(folder, ec);
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    if (!file || !file.write(der.data(), static_cast<std::streamsize>(der.size())) || !file.flush())
        return Fail("cannot write " + target.string());
    std::printf("%s\n", target.string().c_str());
    return 0;
}

int Browse(const std::vector<std::string>& args)
{
    if (args.size() != 2 && args.size() != 3)
        return Usage();
    if (!OpenDevice(args[0]) || !CheckRegistry(args[0]))
        return 1;
    return tools::device::Browse(args[1], args.size() == 3 ? args[2] : std::string());
}

int Help(const std::vector<std::string>& args)
{
    if (!args.empty())
        return Usage();
    PrintHelp(stdout);
    return 0;
}

// clang-format off
const Verb kVerbs[] = {
    {"create", "<root> [--programs <folder>] [--rom <folder>]",
     "makes a new device at <root>: folders, profile, the programs and plug-ins of <folder> (build/normal/programs, "
     "the plug-ins registered), "
     "a ROM image holding the ROM folder's suites and the security policy, and the installer's settings; returns at once",
     Create},
    {"reinstall", "<root> [--programs <folder>]",
     "installs the programs, plug-ins, language modules and settings afresh (after registry.db was lost), keeping "
     "the file system, the ROM image and the suites; returns at once",
     Reinstall},
    {"info", "<root>", "shows the device's settings, installation folder and suites with their ids; returns at once",
     Info},
    {"run", "<root> <program> [command line]",
     "runs a program of the device (Moltra_VM -SuiteName <s> -VendorName <v> -MIDletClass <c>, or Moltra_AMS "
     "-R <suite id>_<MIDlet index>; a word with blanks, such as 'Demo OTA', reaches it as one value); blocks until "
     "it ends, shows the boxes it opens, and ends with its exit code (1 when it could not start, or when the "
     "running Moltra_VM it handed the start to refused it); a run of MoltraDaemon says \"MoltraDaemon listens at "
     "<address>\" once the daemon takes connections",
     Run},
    {"close", "<root> Moltra_AMS|Moltra_VM", "closes the program's main window (closing Moltra_AMS ends the "
     "Moltra_VM it started once no MIDlet runs); returns at once", Close},
    {"vm", "<root> suspend|resume|stop|kill|state",
     "drives the running Moltra_VM as the application manager does (kill stops a running MIDlet, and ends the "
     "program when none runs); returns at once",
     Vm},
    {"vm", "<root> wait run|suspend|none",
     "blocks until Moltra_VM's MIDlet runs, is suspended, or has ended (at most 120 s; none answers at "
     "once when Moltra_VM is not running)", Vm},
    {"screenshot", "<root> <file.png>", "writes the device's screen as PNG, a copy into a window under way waited for; "
     "returns at once", Screenshot},
    {"windows", "<root>", "lists the device's windows, the focus window marked; returns at once", Windows},
    {"audio", "<root> midi", "lists the MIDI messages the device's audio output received (device time in ms, "
     "channel, message); returns at once", Audio},
    {"audio", "<root> mic [<file.wav>|tone <Hz>|off]",
     "shows or sets what the device's microphone hears: an 8- or 16-bit PCM WAVE file (heard once from the start of "
     "each recording, then silence), a sine tone, or silence (the default); returns at once", Audio},
    {"audio", "<root> played [clear]",
     "shows the WAVE file that holds what the device's media players played (its path, frames, rate, channels "
     "and length), or empties it; returns at once", Audio},
    {"audio", "<root> graph [clear]",
     "shows what the device's media graphs did (filters added, files rendered, Run, Pause, Stop, volume, events "
     "posted), oldest first, or empties that log; returns at once", Audio},
    {"boxes", "<root>", "lists the open message boxes and those shown so far; returns at once", Boxes},
    {"answer", "<root> <caption part> IDOK|IDCANCEL|IDYES|IDNO",
     "answers an open box, or the next one that opens, with a button it shows (a Yes/No question takes IDYES and IDNO); "
     "returns at once",
     Answer},
    {"softkey", "<root> 1|2 [<text>]", "presses soft key 1 (left) or 2 (right) of the foreground window, as a "
     "box is answered; with a text, only once the foreground window shows it (in its title or a visible child's, "
     "as the manager's questions, or as the label of that soft key); waits up to 5 s for that window and its key, "
     "saying what it waits for", SoftKey},
    {"key", "<root> <virtual-key code>", "presses and releases a key (0x70 is F1) at the focus window; returns at once",
     Key},
    {"tap", "<root> <x> <y> [--hold]",
     "taps the screen at the pixel (x, y) of a screenshot with the pen: down and up on the window there, in its "
     "client area's coordinates; --hold keeps the pen down, still, for twice the tap-and-hold time (a popup "
     "menu where the window offers one); returns once the pen is lifted, and fails when the window that took the pen "
     "does not take the lift", Tap},
    {"drag", "<root> <x1> <y1> <x2> <y2>",
     "puts the pen down at (x1, y1), moves it in steps of a few pixels to (x2, y2) and lifts it there; the window "
     "it went down on takes every move and the lift; returns once the pen is lifted", Drag},
    {"clock", "<root> <offset ms>", "moves the device's clock to the host clock plus the offset and starts the "
     "programs whose timed start (CeRunAppAtTime) it reached; returns at once",
     Clock},
    {"profile", "<root> <key>=<value>...", "sets device profile values (disk.full=1, screen.angle=90, caller.trust=1: the programs "
     "are less than fully trusted and warn of it at start, 2 the default, ui.popup_choice=<command>: for scripts, the "
     "next popup menu answers with the command at once instead of showing, ...); returns at once", Profile},
    {"serve", "<root> --echo",
     "starts a TCP echo server in the background on a loopback address of its own, port 7007, known on the "
     "device as \"echo\"; it ends with \"stop\" or when the device is removed; returns once it listens",
     Serve},
    {"serve", "<root> <folder>",
     "serves the files of <folder> over HTTP in the background on a loopback address of its own, port 8080, "
     "known on the device as \"ota\"; prints its URL, logs each request and its body in the device's "
     "run/http.log; it ends with \"stop --http\" or when the device is removed; returns once it listens",
     Serve},
    {"serve", "<root> <folder> --tls <certificate> <key>",
     "as above, and also over HTTPS on port 8443 of the same address with the server certificate and its key "
     "(PEM files; the certificate should name the host \"ota\" and its root be in the device's trust store, "
     "see \"trust\")",
     Serve},
    {"stop", "<root> --echo|--http", "ends the device's echo or HTTP server and waits until it is gone", Stop},
    {"demo-ota", "<root> <served folder> <device folder>",
     "writes the demo suite under the name \"Demo OTA\": its JAR into the folder the device's HTTP server "
     "serves, its JAD (MIDlet-Jar-URL and MIDlet-Install-Notify on that server) as DemoOTA.jad into the "
     "device's folder (\"\\My Documents\"); returns at once",
     DemoOta},
    {"demo-ota", "<root> <served folder> --served",
     "writes the same suite with both files in the served folder: the JAD names its JAR relative to itself "
     "(MIDlet-Jar-URL: DemoOTA.jar), for the browser to download (\"browse\"); returns at once",
     DemoOta},
        {"demo-suite", "<folder>", "writes the demo suite (Demo, Moltra, demo.Hello, demo.Echo, demo.World, demo.Pim, demo.Svg, demo.BtServer, "
     "demo.BtClient, demo.SmsSend, demo.SmsPush and demo.Media) as a ROM "
     "folder; returns at once",
     DemoSuite},
    {"sms", "<root> send <sms://number[:port]> <text>",
     "sends a text SMS through the device's MoltraDaemon, as a desktop test harness does; returns when it was "
     "sent", Sms},
    {"sms", "<root> inject [--from <number or sender name>] [--port <dst>[:<src>]] [--ref <n>] [--order <n,...>] "
     "[--time <ms since 1970>] --text <text>|--hex <bytes>",
     "an incoming SMS from the radio network, split into parts as it needs (--order picks the parts that arrive "
     "and their order); returns when the network has queued it. The device's radio takes it while its "
     "MoltraDaemon runs: while none runs, it waits in the network and reaches the inbox (with the time stamp of "
     "its injection) only once one starts, where a phone's inbox would take it at once", Sms},
    {"sms", "<root> inject --pdu <hex>",
     "an incoming raw SMS-DELIVER PDU; returns when the network has queued it (taken as above)", Sms},
    {"sms", "<root> log", "lists what the device sent over the radio (route and PDU); returns at once", Sms},
    {"inbox", "<root> [list]", "lists the messages of the device's inbox; returns at once", Inbox},
    {"inbox", "<root> seed <number> <text> [<ms since 1970>]",
     "puts a message into the inbox as if it had long been there (no rule client sees it); returns at once", Inbox},
    {"inbox", "<root> fail OpenEntry|GetProps|DeleteMessages [<n>]",
     "makes the nth next such call of the messaging store fail (1 by default, 0 clears); returns at once", Inbox},
    {"inbox", "<root> rules", "lists the SMS rule clients' answers to ProcessMessage, the messages they deleted, "
     "and the clients the messaging store (\\Windows\\msgstore.exe) holds with their module's lock and reference "
     "counts; returns at once", Inbox},
    {"push", "<root> register <port> <filter> <suite> <vendor> <class>",
     "registers a MIDlet the device holds (suite, vendor and MIDlet class exactly as installed, case counting; "
     "a refusal lists what the device holds) to be started by SMS to the port (decimal) from senders matching the "
     "filter; returns at once",
     Push},
    {"push", "<root> list", "lists the device's push registrations (port, sender filter, suite, vendor and "
     "MIDlet class); returns at once", Push},
    {"push", "<root> unregister <port>", "removes the push registration of the port; returns at once", Push},
    {"bt", "<root> radio off|connectable|discoverable", "sets the device's Bluetooth radio mode (its running "
     "programs follow it); returns at once", Bt},
    {"bt", "<root> peer add <address> [name=<text>] [cod=<n>] [hidden] [echo=<channel>] [l2cap=<psm>[:<mtu>]] "
     "[drop_after=<bytes>] [name_delay=<ms>] [name_fails]",
     "scripts a remote Bluetooth device in the device's world, which every device of the world finds; echo=<channel> "
     "serves an RFCOMM channel that sends back what it gets (with its serial-port record), dropping the link after "
     "drop_after bytes; l2cap=<psm>[:<mtu>] an L2CAP PSM that sends back each packet (with its L2CAP record), "
     "offering that receive MTU (672 unless given); returns at once", Bt},
    {"bt", "<root> peer remove <address>", "removes a scripted remote device from the device's world; returns at once",
     Bt},
    {"bt", "<root> log", "lists the device's Bluetooth connections and packets; returns at once", Bt},
    {"pim", "<root> seed <file>",
     "adds the contacts, events and tasks of a fixture file (one item a line: contact|event|task, then "
     "tab-separated Property=value pairs) to the device's Pocket Outlook store; returns at once", Pim},
    {"pim", "<root> dump", "prints the Pocket Outlook store in the fixture form, each item with its oid, and the "
     "logon and logoff counts; returns at once", Pim},
    {"trust", "<root> <certificate>", "puts a root certificate (DER or PEM) into the device's trust store "
     "(crypt/roots/<its SHA-256 fingerprint>.der, so a root trusted again is kept once), which HTTPS and secure "
     "sockets check servers against; returns at once", Trust},
    {"browse", "<root> <url> [<device file>]",
     "downloads the URL as the device's browser does, through the MIME filter registered for its content type "
     "(a JAD through dorvane, which keeps its URL for the manager), into the device file (default "
     "\"\\My Documents\\<file name of the URL>\"); returns when it is saved", Browse},
    {"help", "", "prints this list", Help},
};
// clang-format on
const size_t kVerbCount = sizeof(kVerbs) / sizeof(kVerbs[0]);

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        PrintHelp(stderr);
        return 2;
    }
    const std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h")
        return Help(args);
    for (size_t i = 0; i < kVerbCount; ++i) {
        if (command == kVerbs[i].name) {
            g_verb = &kVerbs[i];
            g_words = &args;
            return kVerbs[i].run(args);
        }
    }
    std::fprintf(stderr, "moltra-device: unknown command %s\n(moltra-device help lists every command)\n",
                 command.c_str());
    return 2;
}
