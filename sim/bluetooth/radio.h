// The simulated Bluetooth radio of a device and the remote devices in its
// range. The device's own address and class of device come from its profile
// (bt.address, bt.cod), its name is its host name (net.name), and its radio
// mode starts at bt.radio (0 off, 1 connectable, 2 discoverable; default 1);
// the mode is the device's, shared by its programs (devices/bluetooth/mode).
//
// The devices of a world see one another through the world simulator
// (common/world.h): each program that uses its radio makes its device
// present there, with its mode, class, name and service records, for as long
// as it runs. Remote devices scripted for the world (AddWorldPeer, the device
// tool's "bt peer add") are there too, an RFCOMM echo channel or L2CAP PSM
// of theirs served by the simulator. Tests of one process also script peers
// that only the process sees (AddPeer), the results of the link operations
// and the failures of single calls.
//
// Profile keys read by the inquiring device: bt.inquiry_ms (how long an
// inquiry takes), bt.search_ms (how long the search part of a service search
// takes; an abort of the current inquiry ends both early), bt.inquiry_order
// (addresses, in hex, comma-separated, that come first, in that order);
// bt.log_packets=0 keeps packets out of the log.
//
//   sim::bluetooth::Peer phone{0x00A0C6112233, u"Phone", 0x5A020C};
//   sim::bluetooth::AddPeer(phone);
//   sim::bluetooth::SetStackStartDelayMs(-1);  // the stack never comes up
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::bluetooth {

enum RadioMode : int { kRadioOff = 0, kRadioConnectable = 1, kRadioDiscoverable = 2 };

// A service record of a device: its handle and its bytes (SDP data elements).
struct ServiceRecord {
    uint32_t handle = 0;
    std::vector<uint8_t> bytes;
};

// A remote device in range.
struct Peer {
    uint64_t address = 0;  // low 48 bits
    std::u16string name;
    uint32_t classOfDevice = 0;
    bool discoverable = true;
    // Its name query fails.
    bool nameQueryFails = false;
    // An ACL link to it is up (it is listed among the baseband connections).
    bool linked = false;
    // Authentication, encryption and a role switch with it succeed.
    bool authenticates = true;
    bool encrypts = true;
    bool switchesRole = true;
    // Role of the local device on the link: 0 master, 1 slave.
    int localRole = 1;
    // The link key; all zero while none was made.
    std::array<uint8_t, 16> linkKey{};
    // Its service records, which searches find.
    std::vector<ServiceRecord> records;
    // How long its name query takes, in milliseconds.
    int nameDelayMs = 0;
    // A world peer's RFCOMM channel that echoes what it gets (0 none), and
    // the bytes after which it drops the link (0 never).
    int echoChannel = 0;
    uint32_t dropAfter = 0;
    // A world peer's L2CAP PSM that sends back each packet it gets, as a
    // packet of its own (0 none), and the receive MTU it offers there.
    int l2capPsm = 0;
    int l2capMtu = 672;
};

// The host name (abstract socket name space) under which a device of this
// world serves or calls: kind 'r' an RFCOMM channel, 'l' an L2CAP PSM, 'c'
// a caller (number: any value unique to it).
std::string EndpointName(uint64_t address, char kind, uint64_t number);
// The same name in a given world folder (the simulator's view).
std::string EndpointNameIn(const std::string& world, uint64_t address, char kind, uint64_t number);
// The device address in such a name of this world; 0 for any other name.
uint64_t AddressOfEndpointName(const std::string& name);

// Calls whose failure a test can script (they fail until set back).
enum class Call : int { ReadAddress, ReadClass, WriteClass, ReadMode, SetMode, L2capLoad, Count };

// What was asked of the radio, per kind.
enum class Query : int {
    RemoteName,
    Authenticate,
    Encrypt,
    Inquiry,
    ServiceSearch,
    AttributeRequest,
    L2capConnect,
    Count
};

uint64_t LocalAddress();
// The world the device's radio is in (sim::common::WorldFolder).
std::string World();
uint32_t ClassOfDevice();
void SetClassOfDevice(uint32_t classOfDevice);
int Mode();
void SetMode(int mode);

// How long the stack takes to come up when the radio leaves off: 0 at once
// (the default), a delay in milliseconds, or -1 never.
int StackStartDelayMs();
void SetStackStartDelayMs(int ms);

void SetCallFails(Call call, bool fails);
bool CallFails(Call call);

void AddPeer(const Peer& peer);  // replaces a peer of the same address
void RemovePeer(uint64_t address);
std::optional<Peer> FindPeer(uint64_t address);
// Every remote device in range: the process's peers, then the world's
// (other devices present, scripted peers), in the inquiring device's order.
std::vector<Peer> Peers();

// Remote devices scripted for the whole world; they stay until removed.
// Adding one of an address already scripted replaces it. False when the
// world simulator cannot be reached or the address is taken by a device.
bool AddWorldPeer(const Peer& peer);
bool RemoveWorldPeer(uint64_t address);
std::vector<Peer> WorldPeers();
// The service record of an RFCOMM serial port on a channel, as an echo peer
// gets when it is scripted without records.
std::vector<uint8_t> SerialPortRecord(uint32_t handle, int channel, const std::string& name);
// The service record of an L2CAP PSM (class and protocol L2CAP, the PSM as
// its parameter), as a packet peer gets when it is scripted without records.
std::vector<uint8_t> L2capRecord(uint32_t handle, int psm, const std::string& name);

// The device's log of connections and packets (devices/bluetooth/log).
void Log(const std::string& line);
bool LogPackets();
std::vector<std::string> LogLines();

// The local service database. Registering with handle 0 adds the record
// under a new handle; with the handle of a registered record it replaces
// that record. The handle, or 0 for a handle that names no record.
uint32_t RegisterRecord(uint32_t handle, const std::vector<uint8_t>& bytes);
bool RemoveRecord(uint32_t handle);
std::vector<ServiceRecord> LocalRecords();

void CountQuery(Query kind);
int QueryCount(Query kind);

// Forgets every change: the next read starts again from the profile.
void Reset();

}  // namespace sim::bluetooth
