// The device's message store: the SMS that no program took by its port land
// in the inbox, as they do on a telephone. Messages live in the device root
// (devices/msgstore/), so every program of the device sees the same store.
//
//   uint32_t id = sim::msgstore::Add({0, sim::msgstore::kInbox, when, "+15550001", u"hello"});
//   for (const sim::msgstore::Message& m : sim::msgstore::List(sim::msgstore::kInbox)) ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::msgstore {

inline constexpr const char* kInbox = "Inbox";

struct Message {
    uint32_t entryId = 0;  // given by the store, never reused
    std::string folder;
    int64_t deliveryTime = 0;  // ms since 1970 UTC: the service centre's time stamp
    std::string sender;        // "+" and digits for international numbers
    std::u16string body;
};

// Stores a message under a new entry id, which it returns; 0 when the store
// cannot be written or the folder is empty.
uint32_t Add(Message message);
// The messages of a folder (every folder for ""), by entry id.
std::vector<Message> List(const std::string& folder);
std::optional<Message> Get(uint32_t entryId);
bool Remove(uint32_t entryId);

// The radio's delivery of an SMS without a port. A part of a concatenated
// message (its header names reference, count and number) waits until all
// parts of that sender and reference are there; the message then lands
// whole, stamped with the latest of its parts' times. The entry id of the message
// stored, 0 while parts are missing or when a header is malformed.
// Each message the radio delivers is also listed as an arrival, which the
// store's rule clients see once (TakeArrivals); messages added otherwise are
// not.
uint32_t Deliver(const std::string& sender, int64_t timeStamp, const std::vector<uint8_t>& header,
                 const std::u16string& text);

// The entry ids delivered since the last call, oldest first; the list is
// emptied.
std::vector<uint32_t> TakeArrivals();

}  // namespace sim::msgstore
