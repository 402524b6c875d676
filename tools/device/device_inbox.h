// The device tool's "inbox" verb: the device's messaging store as its rule
// clients see it.
#pragma once

#include <string>
#include <vector>

namespace tools::device {

// For the current device, with the words after "inbox <root>":
//   (none) | list                  the inbox's messages
//   seed <number> <text> [<ms>]    a message put into the inbox (no rule
//                                  client sees it), at <ms> since 1970 or now
//   fail <call> [<n>]              the nth next OpenEntry, GetProps or
//                                  DeleteMessages of the store fails (0 clears)
//   rules                          the rule clients' answers to
//                                  ProcessMessage, the deletions, and the
//                                  clients with their module's state
// 0 on success; 2 for words it does not take (problem says why); otherwise
// a message on stderr and 1.
int Inbox(const std::vector<std::string>& words, std::string* problem);

}  // namespace tools::device
