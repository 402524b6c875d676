#include "security_policy.h"

#include <cstring>
#include <stdexcept>

namespace tools::romimage {

namespace {

// ---- The policy --------------------------------------------------------------------------
//
// The recommended security policy for GSM/UMTS telephones: untrusted suites
// ask the user for every protected function (some functions they may not
// use at all), suites of a trusted third party ask with wider choices, and
// the operator's and the manufacturer's suites are allowed without a
// question. The optional packages' permissions (FileConnection, PIM,
// Bluetooth, wireless messaging) belong to the groups the policy names for
// them.

struct Modes {
    uint32_t defaultMode;
    uint32_t allowed;
};

constexpr uint32_t B = kModeBlanket;
constexpr uint32_t S = kModeSession;
constexpr uint32_t O = kModeOneshot;
constexpr uint32_t N = kModeNo;

// Asked with `first` as the mode a new suite starts with.
constexpr Modes Ask(uint32_t first, uint32_t allowed)
{
    return {first, allowed};
}

// Allowed without a question. The No mode among the allowed ones is what a
// permission gets that the suite did not ask for; the fixed flag keeps the
// group out of the user's settings.
constexpr Modes kAllowed = {kModeAllowed, kModeFixed | kModeNo};

// Not for this domain: the install of a suite that needs it fails.
constexpr Modes kDenied = {kModeNo, 0};

struct FunctionGroup {
    const char* name;     // shown in the suite settings
    const char* title;    // of the question
    const char* message;  // of the question: %1 the suite, %2 what it asks for
    std::vector<const char*> permissions;
    Modes modes[kPolicyDomainCount];  // untrusted, trusted third party, operator, manufacturer
};

const std::vector<FunctionGroup>& Groups()
{
    static const std::vector<FunctionGroup> groups = {
        {"Network access",
         "Network access",
         "%1 wants to connect to %2. Allow it?",
         {"javax.microedition.io.Connector.http", "javax.microedition.io.Connector.https"},
         {Ask(O, S | O | N), Ask(S, B | S | O | N), kAllowed, kAllowed}},
        {"Low-level network access",
         "Network connection",
         "%1 wants to open a network connection to %2. Allow it?",
         {"javax.microedition.io.Connector.socket", "javax.microedition.io.Connector.serversocket",
          "javax.microedition.io.Connector.ssl", "javax.microedition.io.Connector.datagram",
          "javax.microedition.io.Connector.datagramreceiver"},
         {Ask(O, S | O | N), Ask(S, B | S | O | N), kAllowed, kAllowed}},
        {"Messaging",
         "Text message",
         "%1 wants to send or receive a text message (%2). Sending may cost money. Allow it?",
         {"javax.microedition.io.Connector.sms", "javax.wireless.messaging.sms.send",
          "javax.wireless.messaging.sms.receive"},
         {Ask(O, O | N), Ask(O, B | S | O | N), kAllowed, kAllowed}},
        {"Restricted messaging",
         "Receive broadcast messages",
         "%1 wants to receive cell broadcast messages (%2). Allow it?",
         {"javax.microedition.io.Connector.cbs", "javax.wireless.messaging.cbs.receive"},
         {kDenied, Ask(O, B | S | O | N), kAllowed, kAllowed}},
        {"Application auto-invocation",
         "Automatic start",
         "%1 wants to start by itself (%2). Allow it?",
         {"javax.microedition.io.PushRegistry"},
         {Ask(O, S | O | N), Ask(O, B | S | O | N), kAllowed, kAllowed}},
        {"Local connectivity",
         "Local connection",
         "%1 wants to connect to a device nearby (%2). Allow it?",
         {"javax.microedition.io.Connector.comm", "javax.microedition.io.Connector.bluetooth.client",
          "javax.microedition.io.Connector.bluetooth.server", "javax.microedition.io.Connector.obex.client",
          "javax.microedition.io.Connector.obex.server"},
         {Ask(O, B | S | O | N), Ask(S, B | S | O | N), kAllowed, kAllowed}},
        {"Multimedia recording",
         "Recording",
         "%1 wants to record sound, pictures or video (%2). Allow it?",
         {"javax.microedition.media.control.RecordControl",
          "javax.microedition.media.control.VideoControl.getSnapshot"},
         {Ask(O, S | O | N), Ask(S, B | S | O | N), kAllowed, kAllowed}},
        {"Read user data",
         "Read personal data",
         "%1 wants to read your personal data (%2). Allow it?",
         {"javax.microedition.io.Connector.file.read", "javax.microedition.pim.ContactList.read",
          "javax.microedition.pim.EventList.read", "javax.microedition.pim.ToDoList.read"},
         {Ask(O, S | O | N), Ask(O, B | S | O | N), kAllowed, kAllowed}},
        {"Write user data",
         "Change personal data",
         "%1 wants to change your personal data (%2). Allow it?",
         {"javax.microedition.io.Connector.file.write", "javax.microedition.pim.ContactList.write",
          "javax.microedition.pim.EventList.write", "javax.microedition.pim.ToDoList.write"},
         {Ask(O, O | N), Ask(O, B | S | O | N), kAllowed, kAllowed}},
    };
    return groups;
}

// Pairs of groups that must not both be allowed for good (blanket): a
// suite could otherwise start by itself, or gather what it records or
// reads, and send it away without the user knowing. Where both groups offer
// blanket the user chooses which of the two keeps it; the other falls back
// to once per session.
struct Exclusion {
    const char* group;
    const char* other;
};

const Exclusion kExclusions[] = {
    {"Application auto-invocation", "Network access"},
    {"Application auto-invocation", "Low-level network access"},
    {"Multimedia recording", "Network access"},
    {"Multimedia recording", "Low-level network access"},
    {"Multimedia recording", "Messaging"},
    {"Read user data", "Network access"},
    {"Read user data", "Low-level network access"},
    {"Read user data", "Messaging"},
    {"Read user data", "Local connectivity"},
};

constexpr uint32_t kExclusionFallback = S;
constexpr uint8_t kUserMustChoose = 2;

const char* const kDomainNames[kPolicyDomainCount] = {"untrusted", "trusted", "operator", "manufacturer"};

const char kConflictTitle[] = "Permission conflict";
const char kKeepOther[] = "Ask for this each session";
const char kKeepThis[] = "Allow this always, ask for the other each session";

// ---- Encoding ------------------------------------------------------------------------------

using Bytes = std::vector<uint8_t>;

void Put8(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
}

void Put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The shared text table: every text once, by its index.
class Texts {
public:
    uint32_t Add(const std::string& text)
    {
        auto found = index_.find(text);
        if (found != index_.end())
            return found->second;
        const auto at = static_cast<uint32_t>(texts_.size());
        texts_.push_back(text);
        index_[text] = at;
        return at;
    }
    Bytes Encode() const
    {
        Bytes b;
        Put32(b, static_cast<uint32_t>(texts_.size()));
        uint32_t offset = 4 * static_cast<uint32_t>(texts_.size());  // counted from offset 4
        for (const std::string& t : texts_) {
            Put32(b, offset);
            offset += 4 + static_cast<uint32_t>(t.size());
        }
        for (const std::string& t : texts_) {
            Put32(b, static_cast<uint32_t>(t.size()));
            b.insert(b.end(), t.begin(), t.end());
        }
        return b;
    }

private:
    std::vector<std::string> texts_;
    std::map<std::string, uint32_t> index_;
};

int GroupIndex(const char* name)
{
    const auto& groups = Groups();
    for (size_t g = 0; g < groups.size(); ++g) {
        if (std::strcmp(groups[g].name, name) == 0)
            return static_cast<int>(g);
    }
    throw std::logic_error(std::string("security policy: no group ") + name);
}

std::string Lowered(const char* name)
{
    std::string s = name;
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z')
        s[0] = static_cast<char>(s[0] - 'A' + 'a');
    return s;
}

struct GroupTexts {
    uint32_t name, title, message;
};

Bytes DomainTable(int domain, const std::vector<uint32_t>& permissionNames,
                  const std::vector<GroupTexts>& groupTexts, Texts& texts)
{
    const auto& groups = Groups();
    struct Message {
        int group, other;
        uint32_t alertMessage;
    };
    std::vector<Message> messages;
    for (const Exclusion& e : kExclusions) {
        const int a = GroupIndex(e.group);
        const int b = GroupIndex(e.other);
        // A pair the domain cannot reach (either group without blanket) needs no rule.
        if (!(groups[a].modes[domain].allowed & B) || !(groups[b].modes[domain].allowed & B))
            continue;
        const uint32_t text = texts.Add(std::string(e.group) + " and " + Lowered(e.other) +
                                        " cannot both be allowed always.");
        messages.push_back({a, b, text});
        messages.push_back({b, a, text});
    }

    Bytes b;
    Put8(b, static_cast<uint32_t>(permissionNames.size()));
    Put8(b, static_cast<uint32_t>(groups.size()));
    Put8(b, 0);  // restrictions: no group's mode sets another's
    Put8(b, static_cast<uint32_t>(messages.size()));
    size_t p = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        for (size_t i = 0; i < groups[g].permissions.size(); ++i) {
            Put32(b, permissionNames[p++]);
            Put8(b, static_cast<uint32_t>(g));
        }
    }
    for (size_t g = 0; g < groups.size(); ++g) {
        const Modes& m = groups[g].modes[domain];
        Put32(b, static_cast<uint32_t>(g));
        Put32(b, m.defaultMode);
        Put32(b, m.allowed);
        Put32(b, groupTexts[g].title);
        Put32(b, groupTexts[g].message);
        Put32(b, groupTexts[g].name);
    }
    const uint32_t title = texts.Add(kConflictTitle);
    const uint32_t keepOther = texts.Add(kKeepOther);
    const uint32_t keepThis = texts.Add(kKeepThis);
    for (const Message& m : messages) {
        Put8(b, static_cast<uint32_t>(m.group));
        Put32(b, B);
        Put8(b, static_cast<uint32_t>(m.other));
        Put32(b, B);
        Put8(b, kUserMustChoose);
        Put32(b, kExclusionFallback);
        Put32(b, title);
        Put32(b, m.alertMessage);
        Put32(b, keepOther);
        Put32(b, keepThis);
    }
    return b;
}

RomFiles Encode()
{
    const auto& groups = Groups();
    Texts texts;
    std::vector<uint32_t> permissionNames;
    std::vector<GroupTexts> groupTexts;
    for (const FunctionGroup& g : groups) {
        for (const char* permission : g.permissions)
            permissionNames.push_back(texts.Add(permission));
    }
    for (const FunctionGroup& g : groups)
        groupTexts.push_back({texts.Add(g.name), texts.Add(g.title), texts.Add(g.message)});

    RomFiles files;
    Bytes list;
    Put8(list, kPolicyDomainCount);
    for (const char* name : kDomainNames) {
        Bytes field(256, 0);
        std::memcpy(field.data(), name, std::strlen(name));
        list.insert(list.end(), field.begin(), field.end());
    }
    files[kDomainListPath] = list;
    for (int d = 0; d < kPolicyDomainCount; ++d)
        files[std::string("midlet/permission/") + kDomainNames[d] + ".adi"] = DomainTable(d, permissionNames,
                                                                                          groupTexts, texts);
    // Last: the domain tables add their conflict texts.
    files["midlet/permission/resource/en_US.dat"] = texts.Encode();
    return files;
}

}  // namespace

const RomFiles& SecurityPolicyFiles()
{
    static const RomFiles files = Encode();
    return files;
}

std::vector<uint32_t> DefaultPermissionValues(int domain)
{
    std::vector<uint32_t> values;
    if (domain < 0 || domain >= kPolicyDomainCount)
        return values;
    for (const FunctionGroup& g : Groups()) {
        for (size_t i = 0; i < g.permissions.size(); ++i)
            values.push_back(g.modes[domain].defaultMode);
    }
    return values;
}

}  // namespace tools::romimage
