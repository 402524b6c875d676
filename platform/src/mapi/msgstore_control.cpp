// Entry ids, failure injection and the records of the rule clients. The
// records are lines in devices/msgstore/ of the device root, written whole.
#include "mapi/msgstore_control.h"

#include "core/device_root.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform::mapi {

namespace {

// Must match the names the store's objects pass to StoreCallFails; a name missing here cannot be
// armed by FailNthStoreCall.
const char* const kCalls[] = {"OpenEntry", "GetProps", "DeleteMessages"};

// Creates the directories parent first, on reads as well as writes. The results of mkdir are
// ignored because the directories usually exist already.
std::string RecordPath(const char* name)
{
    ::mkdir(device::HostPath("devices").c_str(), 0777);
    ::mkdir(device::HostPath("devices/msgstore").c_str(), 0777);
    return device::HostPath(std::string("devices/msgstore/") + name);
}

// A file that cannot be opened gives no records. An empty field between tabs is kept, but one at
// the end of a line is dropped, so callers check the field count.
std::vector<std::vector<std::string>> ReadRecords(const char* name)
{
    std::vector<std::vector<std::string>> records;
    std::ifstream in(RecordPath(name));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        records.push_back(fields);
    }
    return records;
}

}  // namespace

// Id 258 becomes four zero bytes, 'M', then 02 01 00 00; Folder::ParseMessageId must stay in step
// with this.
std::vector<BYTE> MessageEntryId(uint32_t entryId)
{
    std::vector<BYTE> id(4, 0);
    id.push_back('M');
    for (int i = 0; i < 4; ++i)
        id.push_back(static_cast<BYTE>(entryId >> (8 * i)));
    return id;
}

// The name follows the marker without a terminator, so "Inbox" gives ten bytes and its length
// comes from the size of the id.
std::vector<BYTE> FolderEntryId(const std::string& folder)
{
    std::vector<BYTE> id(4, 0);
    id.push_back('F');
    id.insert(id.end(), folder.begin(), folder.end());
    return id;
}

bool FailNthStoreCall(const std::string& call, int nth)
{
    for (const char* known : kCalls)
        if (call == known) {
            device::ProfileSetInt("msgstore.fail." + call, nth < 0 ? 0 : nth);
            return true;
        }
    return false;
}

// Counts down in the device profile: armed with 3, two calls store 2 and 1 and go through, the
// third stores 0 and fails. At 0 nothing is written and calls pass.
bool StoreCallFails(const char* call)
{
    const std::string key = std::string("msgstore.fail.") + call;
    const int64_t nth = device::ProfileInt(key, 0);
    if (nth <= 0)
        return false;
    device::ProfileSetInt(key, nth - 1);
    return nth == 1;
}

// The order of the five tab-separated fields is the one RuleResults reads back.
void RecordRuleResult(const RuleResult& r)
{
    char line[160];
    std::snprintf(line, sizeof line, "%lu\t%s\t0x%08lX\t%lu\t%d\n", static_cast<unsigned long>(r.entryId),
                  r.clsid.c_str(), static_cast<unsigned long>(r.result), static_cast<unsigned long>(r.eventType),
                  r.handled);
    std::ofstream(RecordPath("rules.log"), std::ios::app) << line;
}

std::vector<RuleResult> RuleResults()
{
    std::vector<RuleResult> results;
    for (const auto& f : ReadRecords("rules.log")) {
        if (f.size() != 5)
            continue;
        RuleResult r;
        r.entryId = static_cast<uint32_t>(std::strtoul(f[0].c_str(), nullptr, 10));
        r.clsid = f[1];
        // Parsed as unsigned because failure codes have the top bit set; base 16 accepts the 0x
        // prefix.
        r.result = static_cast<HRESULT>(std::strtoul(f[2].c_str(), nullptr, 16));
        r.eventType = static_cast<ULONG>(std::strtoul(f[3].c_str(), nullptr, 10));
        r.handled = std::atoi(f[4].c_str());
        results.push_back(r);
    }
    return results;
}

void RecordDeletion(uint32_t entryId, const std::string& folder)
{
    std::ofstream(RecordPath("deleted.log"), std::ios::app) << entryId << '\t' << folder << '\n';
}

std::vector<uint32_t> Deletions()
{
    std::vector<uint32_t> ids;
    // Only the id is read back; the folder name stays in the log.
    for (const auto& f : ReadRecords("deleted.log"))
        if (!f.empty())
            ids.push_back(static_cast<uint32_t>(std::strtoul(f[0].c_str(), nullptr, 10)));
    return ids;
}

void RecordRuleClients(const std::vector<RuleClientState>& clients)
{
    const std::string path = RecordPath("rule_clients");
    {
        // The inner block closes the stream, and so flushes it, before the rename below.
        std::ofstream out(path + ".new", std::ios::trunc);
        for (const RuleClientState& c : clients)
            out << c.clsid << '\t' << c.server << '\t' << c.loaded << '\t' << c.unloadable << '\t' << c.references
                << '\n';
    }
    // Renaming over the old file means a reader finds either the previous list or the new one, not
    // a half-written one.
    std::rename((path + ".new").c_str(), path.c_str());
}

std::vector<RuleClientState> RuleClients()
{
    std::vector<RuleClientState> clients;
    for (const auto& f : ReadRecords("rule_clients")) {
        // A client without a server name still has five fields, since its empty field is not the
        // last.
        if (f.size() != 5)
            continue;
        clients.push_back({f[0], f[1], f[2] == "1", f[3] == "1", std::atoi(f[4].c_str())});
    }
    return clients;
}

}  // namespace platform::mapi
