// One line per message in devices/msgstore/messages ("id TAB folder TAB time
// TAB sender TAB body as UTF-16 hex"), rewritten whole under a lock, and the
// next entry id in devices/msgstore/next. Parts of concatenated messages
// wait in devices/msgstore/parts in the same form, the folder naming the
// part ("<ref> <count> <number>").
#include "msgstore/msgstore.h"

#include "common/device_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace sim::msgstore {
namespace {

// Makes the two directories as needed on each call; mkdir failing because they exist is expected.
// An empty result means there is no device, and Locked then stays without a lock.
std::string Folder()
{
    std::string root = common::DeviceFolder();
    if (root.empty())
        return root;
    ::mkdir((root + "/devices").c_str(), 0777);
    ::mkdir((root + "/devices/msgstore").c_str(), 0777);
    return root + "/devices/msgstore";
}

// Holds the store's lock file while it lives: every reader and writer of the
// device, in any process, takes it.
class Locked {
public:
    // The lock is on a file of its own because Write replaces the data files by rename, and a lock
    // on a replaced file would no longer keep others out. It is not recursive: a second Locked in
    // the same thread would wait for the first without end, so helpers such as AddLocked rely on
    // the caller's lock.
    Locked() : fd_(Folder().empty() ? -1 : ::open((Folder() + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666))
    {
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
    }
    ~Locked()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// Four hex digits for each UTF-16 unit, so a tab becomes 0009 and cannot be taken for a field
// separator, and a surrogate pair is kept as two units.
std::string BodyHex(const std::u16string& body)
{
    std::string hex;
    char unit[5];
    for (char16_t c : body) {
        std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(c));
        hex += unit;
    }
    return hex;
}

bool ParseBody(const std::string& hex, std::u16string* body)
{
    if (hex.size() % 4)
        return false;
    body->clear();
    for (size_t i = 0; i < hex.size(); i += 4) {
        char* end = nullptr;
        std::string unit = hex.substr(i, 4);
        unsigned long v = std::strtoul(unit.c_str(), &end, 16);
        if (end != unit.c_str() + 4)
            return false;
        body->push_back(static_cast<char16_t>(v));
    }
    return true;
}

std::vector<Message> Read(const std::string& file)
{
    std::vector<Message> messages;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string id, folder, time, sender, body;
        // A line with fewer than these four fields is skipped; the body is read apart, without a
        // test, because an empty one is valid.
        if (!std::getline(fields, id, '\t') || !std::getline(fields, folder, '\t') ||
            !std::getline(fields, time, '\t') || !std::getline(fields, sender, '\t'))
            continue;
        std::getline(fields, body);
        Message m;
        m.entryId = static_cast<uint32_t>(std::strtoul(id.c_str(), nullptr, 10));
        m.folder = folder;
        m.deliveryTime = std::strtoll(time.c_str(), nullptr, 10);
        m.sender = sender;
        if (m.entryId != 0 && ParseBody(body, &m.body))
            messages.push_back(m);
    }
    return messages;
}

// Written beside the file, then renamed over it: a reader sees the old
// store or the new one, never half of one.
bool Write(const std::string& file, const std::vector<Message>& messages)
{
    const std::string temp = file + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const Message& m : messages)
            out << m.entryId << '\t' << m.folder << '\t' << m.deliveryTime << '\t' << m.sender << '\t'
                << BodyHex(m.body) << '\n';
        if (!out)
            return false;
    }
    return std::rename(temp.c_str(), file.c_str()) == 0;
}

bool Clean(const std::string& text)
{
    return text.find_first_of("\t\n\r") == std::string::npos;
}

// The caller must hold the lock, as reading the counter, rewriting the messages and raising the
// counter form one step. The counter has its own file, so removing the newest message does not
// free its id: after 1 and 2, the next is 3 even if 2 is gone.
uint32_t AddLocked(Message message)
{
    if (message.folder.empty() || !Clean(message.folder) || !Clean(message.sender))
        return 0;
    const std::string folder = Folder();
    uint32_t next = 1;
    std::ifstream(folder + "/next") >> next;
    // A missing counter file leaves next at 1 and an unreadable number sets it to 0; the maximum
    // makes both 1, since 0 means failure to callers.
    message.entryId = std::max<uint32_t>(next, 1);
    std::vector<Message> messages = Read(folder + "/messages");
    messages.push_back(message);
    if (!Write(folder + "/messages", messages))
        return 0;
    std::ofstream(folder + "/next", std::ios::trunc) << message.entryId + 1 << '\n';
    return message.entryId;
}

// Reference, count and number of a concatenation element in a user-data
// header (8- or 16-bit reference); false when there is none or it is malformed.
bool FindConcatenation(const std::vector<uint8_t>& header, int* reference, int* count, int* number, bool* malformed)
{
    *malformed = false;
    for (size_t at = 0; at < header.size();) {
        // Each element is an id, a length and that many bytes. For 00 05 01 the element would need
        // 7 bytes and only 3 are there, so the header is malformed.
        if (at + 2 > header.size() || at + 2 + header[at + 1] > header.size()) {
            *malformed = true;
            return false;
        }
        const uint8_t id = header[at];
        const uint8_t length = header[at + 1];
        const uint8_t* v = header.data() + at + 2;
        if (id == 0x00 && length == 3) {
            *reference = v[0], *count = v[1], *number = v[2];
            return true;
        }
        // The 16-bit form has its high byte first: 01 07 gives 1 * 256 + 7 = 263.
        if (id == 0x08 && length == 4) {
            *reference = v[0] << 8 | v[1], *count = v[2], *number = v[3];
            return true;
        }
        at += 2 + length;
    }
    return false;
}

// Under the store's lock.
void AddArrival(uint32_t entryId)
{
    std::ofstream(Folder() + "/arrivals", std::ios::app) << entryId << '\n';
}

}  // namespace

uint32_t Add(Message message)
{
    Locked lock;
    return lock.ok() ? AddLocked(std::move(message)) : 0;
}

std::vector<Message> List(const std::string& folder)
{
    Locked lock;
    if (!lock.ok())
        return {};
    std::vector<Message> all = Read(Folder() + "/messages");
    std::erase_if(all, [&](const Message& m) { return !folder.empty() && m.folder != folder; });
    return all;
}

std::optional<Message> Get(uint32_t entryId)
{
    for (const Message& m : List(""))
        if (m.entryId == entryId)
            return m;
    return std::nullopt;
}

bool Remove(uint32_t entryId)
{
    Locked lock;
    if (!lock.ok())
        return false;
    const std::string file = Folder() + "/messages";
    std::vector<Message> messages = Read(file);
    if (std::erase_if(messages, [&](const Message& m) { return m.entryId == entryId; }) == 0)
        return false;
    return Write(file, messages);
}

// Stores a plain message at once; a part is kept in the parts file until its set is full, when the
// joined text goes through AddLocked and is noted as an arrival.
uint32_t Deliver(const std::string& sender, int64_t timeStamp, const std::vector<uint8_t>& header,
                 const std::u16string& text)
{
    int reference = 0, count = 0, number = 0;
    bool malformed = false;
    const bool part = FindConcatenation(header, &reference, &count, &number, &malformed);
    if (malformed)
        return 0;
    Locked lock;
    if (!lock.ok())
        return 0;
    if (!part || count <= 1) {
        // Without a concatenation element both are 0 and pass; a message numbered 2 of 1 is
        // refused.
        if (number > count)
            return 0;
        const uint32_t id = AddLocked({0, kInbox, timeStamp, sender, text});
        if (id != 0)
            AddArrival(id);
        return id;
    }
    if (number < 1 || number > count)
        return 0;
    // A repeated part replaces the one kept.
    const std::string file = Folder() + "/parts";
    std::vector<Message> parts = Read(file);
    // The count belongs to the key, so part 1 of 2 and part 1 of 3 under one reference are
    // different sets. The closing space keeps count 1 from matching 12.
    const std::string prefix = std::to_string(reference) + " " + std::to_string(count) + " ";
    std::erase_if(
        parts, [&](const Message& m) { return m.sender == sender && m.folder == prefix + std::to_string(number); });
    // The id must not be 0, because Read drops lines with entry id 0.
    parts.push_back(
        {static_cast<uint32_t>(parts.size() + 1), prefix + std::to_string(number), timeStamp, sender, text});
    // Ordered by part number, so the text is joined in the right order whatever the order of
    // arrival. The pointers refer into parts, which must not change until the joining is done.
    std::map<int, const Message*> mine;
    for (const Message& m : parts) {
        if (m.sender == sender && m.folder.compare(0, prefix.size(), prefix) == 0)
            mine[std::atoi(m.folder.c_str() + prefix.size())] = &m;
    }
    uint32_t id = 0;
    // Numbers lie within 1 to count and a repeat replaces, so count different keys mean that there
    // is no gap.
    if (static_cast<int>(mine.size()) == count) {
        Message whole{0, kInbox, 0, sender, {}};
        for (const auto& [n, m] : mine) {
            whole.body += m->body;
            whole.deliveryTime = std::max(whole.deliveryTime, m->deliveryTime);
        }
        id = AddLocked(whole);
        // The parts file is not yet rewritten here, so the earlier parts stay on disk and the last
        // one can be delivered again.
        if (id == 0)
            return 0;
        AddArrival(id);
        std::erase_if(parts, [&](const Message& m) {
            return m.sender == sender && m.folder.compare(0, prefix.size(), prefix) == 0;
        });
    }
    // Entry ids of parts only keep the lines apart.
    for (size_t i = 0; i < parts.size(); ++i)
        parts[i].entryId = static_cast<uint32_t>(i + 1);
    Write(file, parts);
    return id;
}

std::vector<uint32_t> TakeArrivals()
{
    // Reading and emptying happen under one lock, so an arrival added by another process meanwhile
    // is not lost.
    Locked lock;
    if (!lock.ok())
        return {};
    const std::string file = Folder() + "/arrivals";
    std::vector<uint32_t> ids;
    std::ifstream in(file);
    for (uint32_t id = 0; in >> id;)
        ids.push_back(id);
    in.close();
    if (!ids.empty())
        std::ofstream(file, std::ios::trunc);
    return ids;
}

}  // namespace sim::msgstore
