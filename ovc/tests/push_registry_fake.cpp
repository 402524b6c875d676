/*
 * Keeps push registrations as registry strings under one key, each value named by its port in
 * decimal. kjava_push_startConn stores the tab-separated details and Take stores the word "taken";
 * both go through Write, which also notes the port in g_ports. Registered, Listing and Reset walk
 * that set and then ask the registry, so they follow values that other code has since removed.
 */
#include "push_registry_fake.h"

#include "ovms_push.h"

#include "utils/reg_util.h"

#include <cstring>
#include <set>

// The registrations live where the porting layer keeps them: one string
// value per SMS port under the program's key.
namespace push_fake {
namespace {

const std::u16string kKey = MOLTRA_PUSH_SMS_KEY;
std::set<int> g_ports;  // every port written, to list them again
bool g_failStart = false;

std::u16string Name(int port)
{
    std::string text = std::to_string(port);
    return std::u16string(text.begin(), text.end());
}

std::string Read(int port)
{
    std::u16string value;
    // A failed read becomes empty text, which Registered and Listing treat as no registration.
    if (!RegUtil::GetString(HKEY_CURRENT_USER, kKey, Name(port), value))
        return "";
    return std::string(value.begin(), value.end());
}

void Write(int port, const std::string& text)
{
    g_ports.insert(port);
    RegUtil::SetString(HKEY_CURRENT_USER, kKey, Name(port), std::u16string(text.begin(), text.end()), true);
}

}  // namespace

void Reset()
{
    for (int port : g_ports) {
        if (RegUtil::ValueExists(HKEY_CURRENT_USER, kKey, Name(port)))
            RegUtil::DeleteValue(HKEY_CURRENT_USER, kKey, Name(port));
    }
    g_ports.clear();
    g_failStart = false;
}

void Take(int port)
{
    Write(port, "taken");
}

void FailStart(bool fail)
{
    g_failStart = fail;
}

size_t Registered()
{
    size_t count = 0;
    for (int port : g_ports) {
        std::string text = Read(port);
        count += !text.empty() && text != "taken";
    }
    return count;
}

std::string Listing()
{
    std::string out;
    for (int port : g_ports) {
        std::string text = Read(port);
        if (text.empty())
            continue;
        for (char& c : text)
            c = c == '\t' ? ' ' : c;
        // With filter "*", suite "Game", vendor "Firm" and class "app.Main", port 5000 gives "5000
        // * Game Firm app.Main"; a port from Take gives "5001 taken".
        out += (out.empty() ? "" : "|") + std::to_string(port) + " " + text;
    }
    return out;
}

}  // namespace push_fake

int kjava_push_isAvailable(const char* prefix, int port)
{
    // Any value blocks the port, so one marked by Take counts as occupied too.
    return std::strcmp(prefix, "sms://:") == 0 &&
           !RegUtil::ValueExists(HKEY_CURRENT_USER, push_fake::kKey, push_fake::Name(port));
}

int kjava_push_startConn(int, int, const char* prefix, int port, const char* filter, const char* midletClass,
                         const char* suiteName, const char* vendor)
{
    if (push_fake::g_failStart || std::strcmp(prefix, "sms://:") != 0)
        return 0;
    push_fake::Write(port, std::string(filter) + "\t" + suiteName + "\t" + vendor + "\t" + midletClass);
    return 1;
}
