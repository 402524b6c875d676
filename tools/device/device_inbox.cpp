/*
 * Shows and prepares the device's messaging store from the command line. Listing and seeding go to
 * the simulator's message store, while the rule answers, deletions, client states and scripted
 * failures come from or go to the MAPI control calls. Inbox picks the branch by the first word and
 * the word count, checks the arguments before it changes anything, and returns 2 for words it
 * refuses, 1 when a message cannot be stored and 0 otherwise.
 */
#include "device_inbox.h"

#include "core/utf.h"
#include "mapi/msgstore_control.h"
#include "msgstore/msgstore.h"
#include "radio/radio.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tools::device {

namespace {

std::string UtcText(int64_t millis)
{
    // In 64-bit arithmetic: this build's time_t ends in 2038.
    const sim::radio::UtcTime t = sim::radio::ToUtc(millis);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

int List()
{
    const std::vector<sim::msgstore::Message> inbox = sim::msgstore::List(sim::msgstore::kInbox);
    std::printf("inbox: %zu message%s\n", inbox.size(), inbox.size() == 1 ? "" : "s");
    for (const sim::msgstore::Message& m : inbox)
        std::printf("  entry %u  from %s  delivered %s  \"%s\"\n", m.entryId, m.sender.c_str(),
                    UtcText(m.deliveryTime).c_str(), platform::core::ToUtf8(m.body).c_str());
    return 0;
}

// A number outside 0 to 2 gives "?", not null, so the result can go straight to a %s in Rules.
const char* HandledName(int handled)
{
    switch (handled) {
    case 0: return "not handled";
    case 1: return "handled, passed on";
    case 2: return "handled, not passed on";
    default: return "?";
    }
}

// Prints three separate lists, each under its own count, so an empty one still shows as 0. The
// entry numbers of the answers and of the deletions can be compared to see which message a client
// answered and which one went.
int Rules()
{
    const std::vector<platform::mapi::RuleResult> results = platform::mapi::RuleResults();
    std::printf("rule client answers: %zu\n", results.size());
    for (const platform::mapi::RuleResult& r : results)
        std::printf("  entry %u  %s  0x%08lX  event type %lu  %s\n", r.entryId, r.clsid.c_str(),
                    static_cast<unsigned long>(r.result), static_cast<unsigned long>(r.eventType),
                    HandledName(r.handled));
    const std::vector<uint32_t> deleted = platform::mapi::Deletions();
    std::printf("deleted from the inbox: %zu\n", deleted.size());
    for (uint32_t id : deleted)
        std::printf("  entry %u\n", id);
    const std::vector<platform::mapi::RuleClientState> clients = platform::mapi::RuleClients();
    std::printf("rule clients of the messaging store: %zu\n", clients.size());
    for (const platform::mapi::RuleClientState& c : clients)
        std::printf("  %s  %s  %s, %s, %d reference%s\n", c.clsid.c_str(), c.server.c_str(),
                    c.loaded ? "loaded" : "not loaded",
                    c.unloadable ? "no lock (DllCanUnloadNow S_OK)" : "locked (DllCanUnloadNow S_FALSE)",
                    c.references, c.references == 1 ? "" : "s");
    return 0;
}

bool ParseCount(const std::string& text, long long* value)
{
    // Only digits pass, so the value is never negative, and 15 of them stay below 10^15, which
    // fits a long long.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 15)
        return false;
    *value = std::atoll(text.c_str());
    return true;
}

}  // namespace

int Inbox(const std::vector<std::string>& words, std::string* problem)
{
    if (words.empty() || (words.size() == 1 && words[0] == "list"))
        return List();
    if (words.size() == 1 && words[0] == "rules")
        return Rules();
    // The empty command was answered by List above, so words[0] exists from there on.
    if (words[0] == "seed" && (words.size() == 3 || words.size() == 4)) {
        // The current time serves as the delivery time unless a fourth word replaces it.
        long long when = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        if (words.size() == 4 && !ParseCount(words[3], &when)) {
            *problem = "not a time in ms since 1970: " + words[3];
            return 2;
        }
        // The sender is printed inside one line of the listing, which a line break in it would
        // split.
        if (words[1].empty() || words[1].find_first_of("\t\r\n") != std::string::npos) {
            *problem = "not a sender's number: " + words[1];
            return 2;
        }
        const uint32_t id = sim::msgstore::Add(
            {0, sim::msgstore::kInbox, when, words[1], platform::core::FromUtf8(words[2])});
        // Entry 0 stands for a failed write here, so a stored message has another number.
        if (id == 0) {
            std::fprintf(stderr, "moltra-device: the device's message store cannot be written\n");
            return 1;
        }
        std::printf("entry %u in the inbox\n", id);
        return 0;
    }
    if (words[0] == "fail" && (words.size() == 2 || words.size() == 3)) {
        // Without a count the very next call fails.
        long long nth = 1;
        // The upper limit keeps the cast to int below lossless; 0 passes, since it clears a
        // failure set earlier.
        if (words.size() == 3 && (!ParseCount(words[2], &nth) || nth > 1000000)) {
            *problem = "not a count: " + words[2];
            return 2;
        }
        // The call names are not checked here: false from the store's control is taken as a name
        // it does not know and reported as a usage error.
        if (!platform::mapi::FailNthStoreCall(words[1], static_cast<int>(nth))) {
            *problem = "not a call of the store that can fail (OpenEntry, GetProps, DeleteMessages): " + words[1];
            return 2;
        }
        if (nth == 0)
            std::printf("%s of the messaging store no longer fails\n", words[1].c_str());
        else
            std::printf("call %lld of %s of the messaging store from now on fails\n", nth, words[1].c_str());
        return 0;
    }
    // *problem stays as the caller left it, since no single word is at fault.
    return 2;
}

}  // namespace tools::device
