#include "bluetooth/radio.h"

#include "common/device_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>

namespace sim::bluetooth {
namespace {

// The address a device without bt.address gets: a locally administered one.
constexpr uint64_t kDefaultAddress = 0x020000000001ULL;
constexpr uint32_t kDefaultClass = 0x5A020C;  // telephone, smart phone
// Handles below are the SDP server's own.
constexpr uint32_t kFirstRecordHandle = 0x00010000;

struct Radio {
    bool loaded = false;
    uint64_t address = 0;
    uint32_t classOfDevice = 0;
    int mode = kRadioConnectable;
    int stackDelayMs = 0;
    bool fails[static_cast<int>(Call::Count)] = {};
    int queries[static_cast<int>(Query::Count)] = {};
    std::vector<Peer> peers;
    std::vector<ServiceRecord> records;
    uint32_t nextHandle = kFirstRecordHandle;
};

std::mutex g_lock;
Radio g_radio;

// The profile is read on first use after a reset, so a test's device root
// (set before its first call) decides.
Radio& Loaded()
{
    if (!g_radio.loaded) {
        g_radio.loaded = true;
        g_radio.address = static_cast<uint64_t>(common::ProfileInt("bt.address", kDefaultAddress)) &
                          0xFFFFFFFFFFFFULL;
        g_radio.classOfDevice = static_cast<uint32_t>(common::ProfileInt("bt.cod", kDefaultClass));
        const int64_t mode = common::ProfileInt("bt.radio", kRadioConnectable);
        g_radio.mode = mode >= kRadioOff && mode <= kRadioDiscoverable ? static_cast<int>(mode) : kRadioConnectable;
    }
    return g_radio;
}

}  // namespace

std::string World()
{
    const std::string folder = common::DeviceFolder();
    std::ifstream in(folder + "/profile.conf");
    std::string line, world;
    while (std::getline(in, line)) {
        if (line.rfind("world=", 0) == 0)
            world = line.substr(6);
    }
    while (!world.empty() && (world.back() == '\r' || world.back() == ' '))
        world.pop_back();
    return world.empty() ? folder : world;
}

namespace {

std::string WorldPrefix()
{
    char text[40];
    std::snprintf(text, sizeof text, "moltra-bt/%zx/", std::hash<std::string>{}(World()));
    return text;
}

}  // namespace

std::string EndpointName(uint64_t address, char kind, uint64_t number)
{
    char text[48];
    std::snprintf(text, sizeof text, "%012llx/%c%llx", static_cast<unsigned long long>(address & 0xFFFFFFFFFFFFULL),
                  kind, static_cast<unsigned long long>(number));
    return WorldPrefix() + text;
}

uint64_t AddressOfEndpointName(const std::string& name)
{
    const std::string prefix = WorldPrefix();
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size() + 12)
        return 0;
    return std::strtoull(name.substr(prefix.size(), 12).c_str(), nullptr, 16);
}

uint64_t LocalAddress()
{
    std::lock_guard lock(g_lock);
    return Loaded().address;
}

uint32_t ClassOfDevice()
{
    std::lock_guard lock(g_lock);
    return Loaded().classOfDevice;
}

void SetClassOfDevice(uint32_t classOfDevice)
{
    std::lock_guard lock(g_lock);
    Loaded().classOfDevice = classOfDevice;
}

int Mode()
{
    std::lock_guard lock(g_lock);
    return Loaded().mode;
}

void SetMode(int mode)
{
    std::lock_guard lock(g_lock);
    Loaded().mode = mode;
}

int StackStartDelayMs()
{
    std::lock_guard lock(g_lock);
    return Loaded().stackDelayMs;
}

void SetStackStartDelayMs(int ms)
{
    std::lock_guard lock(g_lock);
    Loaded().stackDelayMs = ms;
}

void SetCallFails(Call call, bool fails)
{
    std::lock_guard lock(g_lock);
    Loaded().fails[static_cast<int>(call)] = fails;
}

bool CallFails(Call call)
{
    std::lock_guard lock(g_lock);
    return Loaded().fails[static_cast<int>(call)];
}

void AddPeer(const Peer& peer)
{
    std::lock_guard lock(g_lock);
    auto& peers = Loaded().peers;
    auto it = std::find_if(peers.begin(), peers.end(), [&](const Peer& p) { return p.address == peer.address; });
    if (it != peers.end())
        *it = peer;
    else
        peers.push_back(peer);
}

void RemovePeer(uint64_t address)
{
    std::lock_guard lock(g_lock);
    std::erase_if(Loaded().peers, [&](const Peer& p) { return p.address == address; });
}

std::optional<Peer> FindPeer(uint64_t address)
{
    std::lock_guard lock(g_lock);
    for (const Peer& p : Loaded().peers) {
        if (p.address == address)
            return p;
    }
    return std::nullopt;
}

std::vector<Peer> Peers()
{
    std::lock_guard lock(g_lock);
    return Loaded().peers;
}

uint32_t RegisterRecord(uint32_t handle, const std::vector<uint8_t>& bytes)
{
    std::lock_guard lock(g_lock);
    Radio& radio = Loaded();
    if (handle == 0) {
        radio.records.push_back({radio.nextHandle, bytes});
        return radio.nextHandle++;
    }
    for (ServiceRecord& record : radio.records) {
        if (record.handle == handle) {
            record.bytes = bytes;
            return handle;
        }
    }
    return 0;
}

bool RemoveRecord(uint32_t handle)
{
    std::lock_guard lock(g_lock);
    return std::erase_if(Loaded().records, [&](const ServiceRecord& r) { return r.handle == handle; }) > 0;
}

std::vector<ServiceRecord> LocalRecords()
{
    std::lock_guard lock(g_lock);
    return Loaded().records;
}

void CountQuery(Query kind)
{
    std::lock_guard lock(g_lock);
    ++Loaded().queries[static_cast<int>(kind)];
}

int QueryCount(Query kind)
{
    std::lock_guard lock(g_lock);
    return Loaded().queries[static_cast<int>(kind)];
}

void Reset()
{
    std::lock_guard lock(g_lock);
    g_radio = Radio{};
}

}  // namespace sim::bluetooth
