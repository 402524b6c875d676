// The device's messaging store as the platform sees it: the store object
// for its own host program, entry ids, failure injection and what the rule
// clients did (for tests and the device tool's "inbox" verb). Logs and
// counters live in the device root, so every process of the device sees
// them.
#pragma once

#include <cemapi.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::mapi {

// The device's store, with one reference for the caller.
IMsgStore* OpenDeviceStore();

// Entry ids of a message and of a folder ("Inbox"), as OpenEntry takes them.
std::vector<BYTE> MessageEntryId(uint32_t entryId);
std::vector<BYTE> FolderEntryId(const std::string& folder);

// The calls of the store that can be made to fail: "OpenEntry", "GetProps",
// "DeleteMessages". The nth next call of that name fails (nth = 1: the next;
// 0 clears), in whichever process of the device makes it. False for another
// name.
bool FailNthStoreCall(const std::string& call, int nth);
// Used by the store's objects: whether this call is the one to fail.
bool StoreCallFails(const char* call);

// One answer of a rule client to ProcessMessage.
struct RuleResult {
    uint32_t entryId = 0;
    std::string clsid;  // "{...}"
    HRESULT result = S_OK;
    ULONG eventType = 0;
    int handled = 0;
};
void RecordRuleResult(const RuleResult& result);
std::vector<RuleResult> RuleResults();

// Messages DeleteMessages removed, oldest first.
void RecordDeletion(uint32_t entryId, const std::string& folder);
std::vector<uint32_t> Deletions();

// The rule clients the store holds, as its host last saw them.
struct RuleClientState {
    std::string clsid;
    std::string server;       // the InprocServer32 name
    bool loaded = false;      // the server's library is loaded
    bool unloadable = false;  // its DllCanUnloadNow answers S_OK (no lock, no object)
    int references = 0;       // the client object's reference count
};
void RecordRuleClients(const std::vector<RuleClientState>& clients);
std::vector<RuleClientState> RuleClients();

}  // namespace platform::mapi
