/*
 * Keeps one process-wide radio state, filled from the device profile on first use, and answers the
 * radio calls from it. Class, mode and record changes are made under g_lock and then announced to
 * the world simulator after the lock is released, because Announce takes the same non-recursive
 * mutex. Searches for remote devices merge the process's own peers with those the world reports,
 * and the process's own win. The mode also lives in a file of the device folder, which overrides
 * the value in memory. Endpoint names and log lines are built from the world and device folders,
 * without g_lock.
 */
#include "bluetooth/radio.h"

#include "bluetooth/piconet.h"
#include "common/device_folder.h"
#include "common/world.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace sim::bluetooth {
namespace {

// The address a device without bt.address gets: a locally administered one.
constexpr uint64_t kDefaultAddress = 0x020000000001ULL;
constexpr uint32_t kDefaultClass = 0x5A020C;  // telephone, smart phone
// Handles below are the SDP server's own.
constexpr uint32_t kFirstRecordHandle = 0x00010000;
// Scripted peers' L2CAP records follow their RFCOMM ones (channels 1-30).
constexpr uint32_t kL2capRecordHandles = 0x100;

// Everything here is guarded by g_lock. A freshly built Radio is the state before the first use:
// loaded is false and presentIn is empty, so both the profile read and the announcement happen
// again.
struct Radio {
    bool loaded = false;
    uint64_t address = 0;
    uint32_t classOfDevice = 0;
    int mode = kRadioConnectable;
    int stackDelayMs = 0;
    // Indexed by the enum's value. Count only gives the size and is not a valid index, here or in
    // queries.
    bool fails[static_cast<int>(Call::Count)] = {};
    int queries[static_cast<int>(Query::Count)] = {};
    std::vector<Peer> peers;
    std::vector<ServiceRecord> records;
    // Only grows, so the handle of a removed record is not given out again before a reset.
    uint32_t nextHandle = kFirstRecordHandle;
    bool logPackets = true;
    std::string presentIn;  // the world this program made its device present in
};

// Not recursive: code that holds it must not call LocalAddress, EnsurePresent, Announce or any
// other function that locks it. It is also released before each call into piconet.
std::mutex g_lock;
Radio g_radio;

// The profile is read on first use after a reset, so a test's device root
// (set before its first call) decides.
Radio& Loaded()
{
    // The caller must hold g_lock, and must keep holding it while it uses the returned reference.
    if (!g_radio.loaded) {
        g_radio.loaded = true;
        // An address has 48 bits, so higher bits of the profile value are dropped.
        g_radio.address = static_cast<uint64_t>(common::ProfileInt("bt.address", kDefaultAddress)) &
                          0xFFFFFFFFFFFFULL;
        g_radio.classOfDevice = static_cast<uint32_t>(common::ProfileInt("bt.cod", kDefaultClass));
        const int64_t mode = common::ProfileInt("bt.radio", kRadioConnectable);
        // The range is checked on the 64-bit value before the cast, so a huge number cannot wrap
        // into a valid mode. A profile value of 3, for example, gives connectable.
        g_radio.mode = mode >= kRadioOff && mode <= kRadioDiscoverable ? static_cast<int>(mode) : kRadioConnectable;
        g_radio.logPackets = common::ProfileInt("bt.log_packets", 1) != 0;
    }
    return g_radio;
}

// The mode every program of the device shares; "" where there is no device.
std::string ModeFile()
{
    // Creates the two folders on each call, so a writer can open the file straight away. The mkdir
    // results are ignored because the folders usually exist already.
    std::string root = common::DeviceFolder();
    if (root.empty())
        return root;
    ::mkdir((root + "/devices").c_str(), 0777);
    ::mkdir((root + "/devices/bluetooth").c_str(), 0777);
    return root + "/devices/bluetooth/mode";
}

// The mode from the shared file if it holds a valid one, otherwise the caller's own value.
int SharedMode(int fallback)
{
    const std::string file = ModeFile();
    // A missing or empty file leaves -1 in place. That is outside the valid range, so the fallback
    // is returned.
    int mode = -1;
    if (!file.empty())
        std::ifstream(file) >> mode;
    return mode >= kRadioOff && mode <= kRadioDiscoverable ? mode : fallback;
}

// Tells the world simulator what this program's device is now.
void Announce()
{
    // The state is copied under the lock and published without it, so a slow exchange with the
    // simulator does not block other threads' radio calls.
    piconet::Presence presence;
    {
        std::lock_guard lock(g_lock);
        Radio& radio = Loaded();
        presence.address = radio.address;
        presence.classOfDevice = radio.classOfDevice;
        presence.records = radio.records;
        presence.mode = radio.mode;
        // From here on EnsurePresent has nothing to do for this world. A later change of world
        // folder makes the strings differ and leads to a new announcement.
        radio.presentIn = common::WorldFolder();
    }
    // Another program of the device may have changed the mode, so the shared file has precedence
    // over this program's copy.
    presence.mode = SharedMode(presence.mode);
    presence.name = common::ProfileString("net.name", "localhost");
    piconet::Announce(presence);
}

// Makes the device present in its world the first time the program uses
// its radio there.
void EnsurePresent()
{
    // Without a world there is nothing to be present in. The inner scope must end before Announce
    // is called, since that locks g_lock again.
    std::string world = common::WorldFolder();
    {
        std::lock_guard lock(g_lock);
        if (world.empty() || Loaded().presentIn == world)
            return;
    }
    Announce();
}

// The addresses listed in the profile, in their order. Each item is read as hex with or without
// 0x, so "A1,0xB2" gives 0xA1 and 0xB2; an empty setting gives an empty list.
std::vector<uint64_t> InquiryOrder()
{
    std::vector<uint64_t> order;
    std::stringstream list(common::ProfileString("bt.inquiry_order", ""));
    std::string item;
    while (std::getline(list, item, ','))
        order.push_back(std::strtoull(item.c_str(), nullptr, 16) & 0xFFFFFFFFFFFFULL);
    return order;
}

}  // namespace

std::string World()
{
    return common::WorldFolder();
}

namespace {

// The hash stands in for the folder path, so the prefix has at most 27 characters however long the
// path is, and the buffer cannot overflow.
std::string WorldPrefix(const std::string& world)
{
    char text[40];
    std::snprintf(text, sizeof text, "moltra-bt/%zx/", std::hash<std::string>{}(world));
    return text;
}

std::string WorldPrefix()
{
    return WorldPrefix(World());
}

}  // namespace

// The address is padded to 12 digits and the number is in hex: address 0x020000000001, kind 'r'
// and number 3 end in "020000000001/r3". A whole name has at most 57 characters, which fits a Unix
// socket address.
std::string EndpointNameIn(const std::string& world, uint64_t address, char kind, uint64_t number)
{
    char text[48];
    std::snprintf(text, sizeof text, "%012llx/%c%llx", static_cast<unsigned long long>(address & 0xFFFFFFFFFFFFULL),
                  kind, static_cast<unsigned long long>(number));
    return WorldPrefix(world) + text;
}

std::string EndpointName(uint64_t address, char kind, uint64_t number)
{
    return EndpointNameIn(World(), address, kind, number);
}

// Reads the 12 digits at a fixed place, which relies on the padding in EndpointNameIn. A name from
// another world has a different prefix and gives 0.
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
    {
        std::lock_guard lock(g_lock);
        Loaded().classOfDevice = classOfDevice;
    }
    Announce();
}

// The value in memory is only the fallback for SharedMode. Asking for the mode also makes the
// device present in its world.
int Mode()
{
    EnsurePresent();
    int mode;
    {
        std::lock_guard lock(g_lock);
        mode = Loaded().mode;
    }
    return SharedMode(mode);
}

void SetMode(int mode)
{
    {
        std::lock_guard lock(g_lock);
        Loaded().mode = mode;
    }
    const std::string file = ModeFile();
    if (!file.empty()) {
        // The temporary stream is closed at the end of this statement, so the new file is complete
        // before the rename puts it in place. A program reading the mode sees the old file or the
        // new one, not a half-written one.
        std::ofstream(file + ".new", std::ios::trunc) << mode << '\n';
        std::rename((file + ".new").c_str(), file.c_str());
    }
    // Must follow the file update: Announce reads the mode back through SharedMode and would
    // otherwise publish the old one.
    Announce();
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
    // A peer that is replaced keeps its position in the list, and so its place in the result of
    // Peers.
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

// A peer of the process is returned at once, without making the device present. Only a miss goes
// on to the world, after the lock is released, as both EnsurePresent and LocalAddress take it.
std::optional<Peer> FindPeer(uint64_t address)
{
    {
        std::lock_guard lock(g_lock);
        for (const Peer& p : Loaded().peers) {
            if (p.address == address)
                return p;
        }
    }
    EnsurePresent();
    for (const Peer& p : piconet::InRange(LocalAddress())) {
        if (p.address == address)
            return p;
    }
    return std::nullopt;
}

std::vector<Peer> Peers()
{
    std::vector<Peer> peers;
    {
        std::lock_guard lock(g_lock);
        peers = Loaded().peers;
    }
    EnsurePresent();
    for (const Peer& p : piconet::InRange(LocalAddress())) {
        // The check runs against the growing list, so a world peer is skipped if its address came
        // from the process or from an earlier world entry.
        if (std::none_of(peers.begin(), peers.end(), [&](const Peer& q) { return q.address == p.address; }))
            peers.push_back(p);
    }
    // The inquiring device's scripted order first, the rest as they were.
    const std::vector<uint64_t> order = InquiryOrder();
    // An address that is not listed ranks as order.size(), behind all listed ones. With the order
    // B, A, the peers A, C, B rank 1, 2, 0 and come out as B, A, C.
    auto rank = [&](const Peer& p) {
        return static_cast<size_t>(std::find(order.begin(), order.end(), p.address) - order.begin());
    };
    std::stable_sort(peers.begin(), peers.end(), [&](const Peer& a, const Peer& b) { return rank(a) < rank(b); });
    return peers;
}

bool AddWorldPeer(const Peer& peer)
{
    Peer scripted = peer;
    // A peer scripted without records gets one for each service it serves,
    // so that a service search finds them.
    if (scripted.records.empty()) {
        // The handle is derived from the channel: channel 3 gives 0x10003. A peer that also has a
        // PSM gets a second record below.
        if (scripted.echoChannel > 0) {
            const uint32_t handle = kFirstRecordHandle + static_cast<uint32_t>(scripted.echoChannel);
            scripted.records.push_back({handle, SerialPortRecord(handle, scripted.echoChannel, "Echo")});
        }
        if (scripted.l2capPsm > 0) {
            // Starts above the highest RFCOMM handle, 0x1001E for channel 30, so the two kinds
            // cannot collide. PSM 0x1001 gives 0x11101.
            const uint32_t handle = kFirstRecordHandle + kL2capRecordHandles +
                                    static_cast<uint32_t>(scripted.l2capPsm);
            scripted.records.push_back({handle, L2capRecord(handle, scripted.l2capPsm, "Echo")});
        }
    }
    return piconet::AddScripted(scripted);
}

bool RemoveWorldPeer(uint64_t address)
{
    return piconet::RemoveScripted(address);
}

std::vector<Peer> WorldPeers()
{
    return piconet::Scripted();
}

namespace {

// A service record: its handle, one service class, the protocol descriptor
// list given as its data element, and the service name (at most 64 bytes).
std::vector<uint8_t> RecordBytes(uint32_t handle, uint16_t serviceClass, const std::vector<uint8_t>& protocols,
                                 const std::string& name)
{
    // Attributes follow one another as a 16-bit id (0x09 and two bytes) and a value, in ascending
    // id order: 0x0000, 0x0001, 0x0004 and 0x0100.
    std::vector<uint8_t> body = {
        0x09,
        0x00,
        0x00,
        0x0A,
        static_cast<uint8_t>(handle >> 24),
        static_cast<uint8_t>(handle >> 16),
        static_cast<uint8_t>(handle >> 8),
        static_cast<uint8_t>(handle),  // service record handle
        0x09,
        0x00,
        0x01,
        0x35,
        0x03,
        0x19,
        static_cast<uint8_t>(serviceClass >> 8),
        static_cast<uint8_t>(serviceClass),  // service class
        0x09,
        0x00,
        0x04,  // protocol descriptor list
    };
    // Copied as it is, so it must be one complete data element with correct lengths.
    body.insert(body.end(), protocols.begin(), protocols.end());
    const std::string shortName = name.substr(0, 64);
    body.insert(body.end(), {0x09, 0x01, 0x00, 0x25, static_cast<uint8_t>(shortName.size())});
    body.insert(body.end(), shortName.begin(), shortName.end());
    std::vector<uint8_t> record;
    record.reserve(body.size() + 2);
    record.push_back(0x35);
    // The length has a single byte, so the body must stay below 256. With the two callers here it
    // reaches at most 102: 19 fixed bytes, 14 for the protocols, 5 before the name and 64 for the
    // name.
    record.push_back(static_cast<uint8_t>(body.size()));
    record.insert(record.end(), body.begin(), body.end());
    return record;
}

}  // namespace

// The protocol list holds 5 bytes for L2CAP and 7 for RFCOMM, hence the length 0x0C. The channel
// is written as one unsigned byte.
std::vector<uint8_t> SerialPortRecord(uint32_t handle, int channel, const std::string& name)
{
    // Serial port over L2CAP and RFCOMM on the channel.
    return RecordBytes(handle, 0x1101,
                       {0x35, 0x0C, 0x35, 0x03, 0x19, 0x01, 0x00, 0x35, 0x05, 0x19, 0x00, 0x03, 0x08,
                        static_cast<uint8_t>(channel)},
                       name);
}

// The PSM is a 16-bit parameter of the L2CAP entry, high byte first: 0x1001 is written as 09 10
// 01.
std::vector<uint8_t> L2capRecord(uint32_t handle, int psm, const std::string& name)
{
    // L2CAP on the PSM.
    return RecordBytes(
        handle, 0x0100,
        {0x35, 0x08, 0x35, 0x06, 0x19, 0x01, 0x00, 0x09, static_cast<uint8_t>(psm >> 8), static_cast<uint8_t>(psm)},
        name);
}

void Log(const std::string& line)
{
    std::string root = common::DeviceFolder();
    if (root.empty())
        return;
    // The log stays open while the device stays the same: packets are logged
    // one by one.
    static std::mutex openLock;
    // Shared by all threads of the process and guarded by openLock, not g_lock, so code that holds
    // g_lock can log without a deadlock.
    static std::string openRoot;
    static int fd = -1;
    std::lock_guard guard(openLock);
    if (root != openRoot) {
        if (fd >= 0)
            ::close(fd);
        ::mkdir((root + "/devices").c_str(), 0777);
        ::mkdir((root + "/devices/bluetooth").c_str(), 0777);
        // Appending makes each write land at the current end of the file, even when other programs
        // write too.
        fd = ::open((root + "/devices/bluetooth/log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        // Remembered even if the open failed, so a failed open is not tried again until the device
        // folder changes.
        openRoot = root;
    }
    if (fd < 0)
        return;
    using namespace std::chrono;
    // Wall clock time in seconds with three decimals: 1234567 ms is written as "1234.567".
    const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%lld.%03lld ", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    const std::string text = stamp + line + "\n";
    // One write of a whole line: lines of several programs never mix.
    [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
}

// Log itself does not look at this setting; whoever logs packets has to ask first.
bool LogPackets()
{
    std::lock_guard lock(g_lock);
    return Loaded().logPackets;
}

std::vector<std::string> LogLines()
{
    std::vector<std::string> lines;
    // A log that does not exist yet gives an empty list.
    std::ifstream in(common::DevicePath("devices/bluetooth/log"));
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

uint32_t RegisterRecord(uint32_t handle, const std::vector<uint8_t>& bytes)
{
    uint32_t result = 0;
    {
        std::lock_guard lock(g_lock);
        Radio& radio = Loaded();
        // The first new record gets 0x10000, the next 0x10001. The loop below then changes
        // nothing, since it acts only on a handle other than 0.
        if (handle == 0) {
            radio.records.push_back({radio.nextHandle, bytes});
            result = radio.nextHandle++;
        }
        for (ServiceRecord& record : radio.records) {
            if (handle != 0 && record.handle == handle) {
                record.bytes = bytes;
                result = handle;
            }
        }
    }
    // An unknown handle leaves the records as they were, so there is nothing to announce.
    if (result != 0)
        Announce();
    return result;
}

bool RemoveRecord(uint32_t handle)
{
    bool removed;
    {
        std::lock_guard lock(g_lock);
        removed = std::erase_if(Loaded().records, [&](const ServiceRecord& r) { return r.handle == handle; }) > 0;
    }
    if (removed)
        Announce();
    return removed;
}

// Returns a copy, which stays valid while other threads register or remove records.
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
    // Assigned directly, not through Loaded, so the profile is not read until the next use. Peers,
    // records, counters and scripted failures go as well.
    g_radio = Radio{};
    // A mode file left behind would override the profile's bt.radio after the reset.
    const std::string file = ModeFile();
    if (!file.empty())
        ::unlink(file.c_str());
}

}  // namespace sim::bluetooth
