/*
 * Keeps message-box rules and a log of boxes in two text files that the device's processes share.
 * Add and Record escape their texts and append one line; Match and History read the whole file
 * again, split each line at its tabs and only then unescape. Nothing is cached, so a rule added by
 * another process counts at the next Match.
 */
#include "user/box_script.h"

#include "core/device_root.h"
#include "core/utf.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::user::boxscript {

namespace {

std::string Escape(const std::u16string& s)
{
    std::string out;
    // Working on UTF-8 bytes is sound, as these four characters never occur inside a multi-byte
    // sequence.
    for (char c : core::ToUtf8(s)) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::u16string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A lone backslash at the end stays as it is. After any other, an unknown letter stands
        // for itself, which also turns a doubled backslash back into one.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char n = s[++i];
        out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    }
    return core::FromUtf8(out);
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> f;
    std::string cur;
    for (char c : line) {
        if (c == '\t') {
            f.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last field has no tab after it. Empty fields are kept, so a rule with an empty caption
    // still has three.
    f.push_back(cur);
    return f;
}

std::string PathOf(const char* name)
{
    std::filesystem::create_directories(device::HostPath("devices/display"));
    return device::HostPath(std::string("devices/display/") + name);
}

// Appends a line under an exclusive lock, so writers of several processes
// never interleave.
void Append(const char* name, const std::string& line)
{
    int fd = open(PathOf(name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    flock(fd, LOCK_EX);
    std::string l = line + "\n";
    (void)!write(fd, l.data(), l.size());
    flock(fd, LOCK_UN);
    close(fd);
}

std::vector<std::vector<std::string>> ReadAll(const char* name)
{
    std::vector<std::vector<std::string>> out;
    std::ifstream in(PathOf(name));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            out.push_back(Fields(line));
    return out;
}

}  // namespace

void Add(const std::u16string& captionPart, const std::u16string& textPart, int answer)
{
    Append("boxes.script", std::to_string(answer) + "\t" + Escape(captionPart) + "\t" + Escape(textPart));
}

void Clear()
{
    // Removing a file that is not there is no error. The log stays.
    std::filesystem::remove(PathOf("boxes.script"));
}

int Match(const std::u16string& caption, const std::u16string& text)
{
    for (const auto& f : ReadAll("boxes.script")) {
        if (f.size() != 3)
            continue;
        std::u16string c = Unescape(f[1]), t = Unescape(f[2]);
        // Matching is by case-sensitive substring, and an empty part is found in every text, so it
        // acts as a wildcard.
        if (caption.find(c) == std::u16string::npos || text.find(t) == std::u16string::npos)
            continue;
        // The earliest added rule wins; an answer of 0 looks to the caller like no match.
        return std::atoi(f[0].c_str());
    }
    return 0;
}

void Record(const std::u16string& caption, const std::u16string& text, UINT type, int answer)
{
    Append("boxes.log",
           std::to_string(type) + "\t" + std::to_string(answer) + "\t" + Escape(caption) + "\t" + Escape(text));
}

std::vector<Record_> History()
{
    std::vector<Record_> out;
    for (const auto& f : ReadAll("boxes.log")) {
        if (f.size() != 4)
            continue;
        // The file holds type and answer first, the struct caption and text first, hence the
        // crossed indices.
        out.push_back(Record_{Unescape(f[2]), Unescape(f[3]), UINT(std::strtoul(f[0].c_str(), nullptr, 10)),
                              std::atoi(f[1].c_str())});
    }
    return out;
}

}  // namespace platform::user::boxscript
