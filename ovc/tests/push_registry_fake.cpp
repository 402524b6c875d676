#include "push_registry_fake.h"

#include "ovms_push.h"

#include <cstring>
#include <map>

namespace push_fake {
namespace {

std::map<int, std::string> g_registry;
bool g_failStart = false;

}  // namespace

void Reset()
{
    g_registry.clear();
    g_failStart = false;
}

void Take(int port)
{
    g_registry[port] = "taken";
}

void FailStart(bool fail)
{
    g_failStart = fail;
}

size_t Registered()
{
    size_t count = 0;
    for (const auto& [port, text] : g_registry)
        count += text != "taken";
    return count;
}

std::string Listing()
{
    std::string out;
    for (const auto& [port, text] : g_registry)
        out += (out.empty() ? "" : "|") + std::to_string(port) + " " + text;
    return out;
}

}  // namespace push_fake

int kjava_push_isAvailable(const char* prefix, int port)
{
    return std::strcmp(prefix, "sms://:") == 0 && push_fake::g_registry.count(port) == 0;
}

int kjava_push_startConn(int, int, const char* prefix, int port, const char* filter, const char* midletClass,
                         const char* suiteName, const char* vendor)
{
    if (push_fake::g_failStart || std::strcmp(prefix, "sms://:") != 0)
        return 0;
    push_fake::g_registry[port] = std::string(filter) + " " + suiteName + " " + vendor + " " + midletClass;
    return 1;
}
