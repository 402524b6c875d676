/*
 * Loads the SMS rule clients listed in the registry as in-process COM objects and passes them the
 * messages that arrive in the store. Load creates and initializes the clients and keeps a
 * reference to each accepted one; ProcessArrivals then takes the new message ids and offers each
 * to the clients in load order through Process. Answers and client states are written to the
 * device's records, where other processes can read them. COM must be initialized on the thread
 * before Load, and the clients are released before the store they were given.
 */
#include "mapi/rule_host.h"

#include "core/trace.h"
#include "core/utf.h"
#include "msgstore/msgstore.h"

#include <libloaderapi.h>
#include <objbase.h>
#include <winreg.h>

namespace platform::mapi {

namespace {

const char16_t kRulesKey[] = u"Software\\Microsoft\\Inbox\\Svc\\SMS\\Rules";

// The class ids listed as rule clients, in the key's order.
std::vector<std::u16string> ListedClients()
{
    std::vector<std::u16string> listed;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRulesKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return listed;
    // Runs until the key has no more values. A value counts only if it is a nonzero DWORD; its
    // name is the class id, so setting it to 0 switches a client off.
    for (DWORD i = 0;; ++i) {
        WCHAR name[64];
        // Set anew on each pass, because the call replaces the buffer size with the length of the
        // name it read.
        DWORD nameLength = 64;
        DWORD type = 0;
        DWORD value = 0;
        DWORD bytes = sizeof value;
        LONG rc = RegEnumValueW(key, i, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS || type != REG_DWORD || value == 0)
            continue;
        listed.emplace_back(name, nameLength);
    }
    RegCloseKey(key);
    return listed;
}

std::u16string ServerName(const std::u16string& clsid)
{
    const std::u16string path = u"CLSID\\" + clsid + u"\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    WCHAR value[MAX_PATH + 1] = {};
    // One character less than the zeroed buffer holds, so the text is terminated even if the
    // stored value is not.
    DWORD bytes = sizeof(value) - sizeof(WCHAR);
    DWORD type = 0;
    LONG rc = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::u16string(value) : std::u16string();
}

}  // namespace

RuleHost::RuleHost() : store_(OpenDeviceStore()) {}

RuleHost::~RuleHost()
{
    // Clients received store_ in Initialize, so they go first.
    Unload();
    store_->Release();
}

// A client that cannot be parsed, created or initialized is traced and skipped, and the others
// still load. The result is the number of clients held.
int RuleHost::Load()
{
    for (const std::u16string& text : ListedClients()) {
        const std::string name = core::ToUtf8(text);
        CLSID clsid{};
        if (CLSIDFromString(text.c_str(), &clsid) != S_OK) {
            core::TraceLine("msgstore: the rule client \"%s\" is no class id", name.c_str());
            continue;
        }
        IMailRuleClient* client = nullptr;
        HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMailRuleClient,
                                      reinterpret_cast<void**>(&client));
        if (FAILED(hr)) {
            core::TraceLine("msgstore: the rule client %s cannot be created (0x%08lX)", name.c_str(),
                            static_cast<unsigned long>(hr));
            continue;
        }
        MRCACCESS access = MRC_ACCESS_NONE;
        hr = client->Initialize(store_, &access);
        if (FAILED(hr)) {
            core::TraceLine("msgstore: the rule client %s refused to start (0x%08lX)", name.c_str(),
                            static_cast<unsigned long>(hr));
            client->Release();
            continue;
        }
        clients_.push_back({name, ServerName(text), client});
    }
    RecordState();
    return static_cast<int>(clients_.size());
}

void RuleHost::Process(uint32_t entryId)
{
    std::vector<BYTE> message = MessageEntryId(entryId);
    std::vector<BYTE> folder = FolderEntryId(sim::msgstore::kInbox);
    for (const Client& c : clients_) {
        ULONG eventType = 0;
        MRCHANDLED handled = MRC_NOT_HANDLED;
        HRESULT hr = c.client->ProcessMessage(
            store_, static_cast<ULONG>(message.size()), reinterpret_cast<LPENTRYID>(message.data()),
            static_cast<ULONG>(folder.size()), reinterpret_cast<LPENTRYID>(folder.data()), &eventType, &handled);
        // Recorded before the test below, so the answer that ends the round is logged too.
        RecordRuleResult({entryId, c.clsid, hr, eventType, static_cast<int>(handled)});
        // Only a successful call can keep the message from later clients; a failing one is passed
        // over.
        if (SUCCEEDED(hr) && handled == MRC_HANDLED_DONTCONTINUE)
            break;
    }
    RecordState();
}

int RuleHost::ProcessArrivals()
{
    const std::vector<uint32_t> arrived = sim::msgstore::TakeArrivals();
    for (uint32_t id : arrived)
        Process(id);
    return static_cast<int>(arrived.size());
}

void RuleHost::Unload()
{
    for (Client& c : clients_)
        c.client->Release();
    clients_.clear();
    // Comes after the releases, as COM can unload a server only once its objects are gone.
    CoFreeUnusedLibraries();
}

void RuleHost::RecordState()
{
    std::vector<RuleClientState> states;
    for (const Client& c : clients_) {
        RuleClientState s;
        s.clsid = c.clsid;
        s.server = core::ToUtf8(c.server);
        // An empty name must not reach GetModuleHandleW as null, which would return the program's
        // own module.
        HMODULE module = c.server.empty() ? nullptr : GetModuleHandleW(c.server.c_str());
        s.loaded = module != nullptr;
        if (module) {
            auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(
                reinterpret_cast<void*>(GetProcAddressA(module, "DllCanUnloadNow")));
            // A server that does not export the function counts as not unloadable.
            s.unloadable = canUnload && canUnload() == S_OK;
        }
        // A reference taken and given back tells how many there are.
        c.client->AddRef();
        s.references = static_cast<int>(c.client->Release());
        states.push_back(s);
    }
    RecordRuleClients(states);
}

}  // namespace platform::mapi
