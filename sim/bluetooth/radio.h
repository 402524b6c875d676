// The simulated Bluetooth radio of a device and the remote devices in its
// range. The device's own address and class of device come from its profile
// (bt.address, bt.cod) and its radio mode starts at bt.radio (0 off,
// 1 connectable, 2 discoverable; default 1); tests script the remote devices,
// the results of the link operations and the failures of single calls.
//
// The state is that of the calling process: the platform's Bluetooth front
// ends read and change it, and tests of one process drive it directly.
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
};

// The host name (abstract socket name space) under which a device of this
// world serves or calls: kind 'r' an RFCOMM channel, 'l' an L2CAP PSM, 'c'
// a caller (number: any value unique to it).
std::string EndpointName(uint64_t address, char kind, uint64_t number);
// The device address in such a name of this world; 0 for any other name.
uint64_t AddressOfEndpointName(const std::string& name);

// Calls whose failure a test can script (they fail until set back).
enum class Call : int { ReadAddress, ReadClass, WriteClass, ReadMode, SetMode, L2capLoad, Count };

// What was asked of the radio, per kind.
enum class Query : int { RemoteName, Authenticate, Encrypt, Inquiry, ServiceSearch, AttributeRequest, Count };

uint64_t LocalAddress();
// The world the device's radio is in: the profile key world (a folder shared
// by the devices that reach one another), else the device folder itself.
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
std::vector<Peer> Peers();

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
