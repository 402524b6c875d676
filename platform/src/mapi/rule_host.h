// The messaging store's rule-client host: the clients listed under
// HKEY_LOCAL_MACHINE\Software\Microsoft\Inbox\Svc\SMS\Rules, created and
// initialised once, then handed every SMS the radio delivers into the inbox.
// Everything runs on the thread that made the host (the store's thread),
// which must have joined COM.
//
//   RuleHost host;
//   host.Load();
//   while (running) host.ProcessArrivals();
#pragma once

#include "mapi/msgstore_control.h"

#include <cemapi.h>

#include <string>
#include <vector>

namespace platform::mapi {

class RuleHost {
public:
    RuleHost();
    ~RuleHost();
    RuleHost(const RuleHost&) = delete;
    RuleHost& operator=(const RuleHost&) = delete;

    // Creates and initialises the listed clients (those whose value is not
    // 0); a client that cannot be created or refuses Initialize is left out
    // with a trace line. The number of clients held.
    int Load();

    // Hands one inbox message to the clients in turn, until one answers
    // MRC_HANDLED_DONTCONTINUE; each answer is recorded (RuleResults).
    void Process(uint32_t entryId);

    // Processes the messages delivered since the last call; their number.
    int ProcessArrivals();

    // Releases the clients and frees the servers no longer in use.
    void Unload();

    // Records the clients' state (RuleClients).
    void RecordState();

private:
    struct Client {
        std::string clsid;
        std::u16string server;
        IMailRuleClient* client = nullptr;
    };
    IMsgStore* store_;
    std::vector<Client> clients_;
};

}  // namespace platform::mapi
