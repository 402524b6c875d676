#include "pim/pim_store.h"

#include "common/device_folder.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sim::pim {

namespace {

std::string Path(const char* name)
{
    std::string folder = common::DevicePath("devices/pim");
    if (folder.empty())
        return {};
    mkdir(common::DevicePath("devices").c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    return folder + "/" + name;
}

std::string ToUtf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Malformed sequences become U+FFFD.
std::u16string FromUtf8(const std::string& text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
        bool bad = false;
        for (int k = 1; k <= extra; ++k) {
            unsigned char n = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            bad = bad || (n & 0xC0) != 0x80;
            c = (c << 6) | (n & 0x3F);
        }
        i += static_cast<size_t>(extra) + 1;
        if (bad) {
            out += u'\uFFFD';
        } else if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        out.push_back(field);
    if (!line.empty() && line.back() == '\t')
        out.emplace_back();
    return out;
}

std::vector<std::string> Lines(const char* name)
{
    std::vector<std::string> out;
    std::string path = Path(name);
    if (path.empty())
        return out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

void AppendLine(const char* name, const std::string& line)
{
    std::string path = Path(name);
    if (path.empty())
        return;
    std::ofstream out(path, std::ios::app);
    out << line << '\n';
}

bool FlagSet(const char* name)
{
    std::string path = Path(name);
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

void SetFlag(const char* name, bool on)
{
    std::string path = Path(name);
    if (path.empty())
        return;
    if (on)
        std::ofstream(path).put('1');
    else
        std::remove(path.c_str());
}

std::vector<SimEntry> SimEntries()
{
    std::vector<SimEntry> out;
    for (const std::string& line : Lines("sim")) {
        std::vector<std::string> f = Fields(line);
        if (f.size() < 3)
            continue;
        SimEntry e;
        e.index = std::atoi(f[0].c_str());
        e.unreadable = f[1] == "\x01";
        e.text = e.unreadable ? u"" : FromUtf8(f[1]);
        e.address = FromUtf8(f[2]);
        out.push_back(e);
    }
    return out;
}

}  // namespace

std::vector<Contact> Contacts()
{
    std::vector<Contact> out;
    for (const std::string& line : Lines("contacts")) {
        std::vector<std::string> f = Fields(line);
        if (f.empty())
            continue;
        Contact c;
        c.name = FromUtf8(f[0]);
        for (size_t i = 0; i < c.numbers.size() && i + 1 < f.size(); ++i)
            c.numbers[i] = FromUtf8(f[i + 1]);
        out.push_back(c);
    }
    return out;
}

bool LogonRefused()
{
    return FlagSet("logon_refused");
}

bool SimPresent()
{
    return !FlagSet("sim_absent");
}

void SimIndexRange(int* lowest, int* highest)
{
    std::vector<SimEntry> entries = SimEntries();
    *lowest = 1;
    *highest = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i == 0 || entries[i].index < *lowest)
            *lowest = entries[i].index;
        if (i == 0 || entries[i].index > *highest)
            *highest = entries[i].index;
    }
}

bool ReadSimEntry(int index, SimEntry* entry)
{
    for (const SimEntry& e : SimEntries())
        if (e.index == index) {
            if (e.unreadable)
                return false;
            *entry = e;
            return true;
        }
    return false;
}

void AddContact(const Contact& contact)
{
    std::string line = ToUtf8(contact.name);
    for (const std::u16string& n : contact.numbers)
        line += "\t" + ToUtf8(n);
    AppendLine("contacts", line);
}

void AddSimEntry(const SimEntry& entry)
{
    AppendLine("sim", std::to_string(entry.index) + "\t" + (entry.unreadable ? "\x01" : ToUtf8(entry.text)) + "\t" +
                          ToUtf8(entry.address));
}

void SetLogonRefused(bool refused)
{
    SetFlag("logon_refused", refused);
}

void SetSimPresent(bool present)
{
    SetFlag("sim_absent", !present);
}

void Clear()
{
    for (const char* name : {"contacts", "sim", "logon_refused", "sim_absent"}) {
        std::string path = Path(name);
        if (!path.empty())
            std::remove(path.c_str());
    }
}

}  // namespace sim::pim
