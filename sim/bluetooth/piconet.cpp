// Requests of the Bluetooth service and their handling inside the world
// simulator. Scripted peers are kept in the world folder
// ("bluetooth.peers", one encoded peer a line) so they outlive a simulator
// that ends while no device runs.
#include "bluetooth/piconet.h"

#include "common/device_folder.h"
#include "common/world.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

namespace sim::bluetooth {
namespace piconet {
namespace {

constexpr uint8_t kBluetoothService = 2;
// The smallest receive MTU an L2CAP channel may offer.
constexpr uint32_t kL2capMinimumMtu = 48;
// The first byte of a request, which selects the branch in Handle.
enum : uint8_t { kOpAnnounce = 1, kOpInRange = 2, kOpAddPeer = 3, kOpRemovePeer = 4, kOpPeers = 5 };

// This field order is the format of requests, of replies and of the peers file alike. ReadPeer
// must take the fields in the same order and widths.
void WritePeer(common::WorldWriter& out, const Peer& p)
{
    std::string name;
    // Each UTF-16 unit becomes two bytes, low byte first, so that it travels in a byte string:
    // U+00E9 is sent as E9 00.
    for (char16_t c : p.name) {
        name.push_back(static_cast<char>(c & 0xFF));
        name.push_back(static_cast<char>(c >> 8));
    }
    out.U64(p.address).Text(name).U32(p.classOfDevice).U8(p.discoverable).U8(p.nameQueryFails);
    out.U32(static_cast<uint32_t>(p.nameDelayMs)).U8(static_cast<uint8_t>(p.echoChannel)).U32(p.dropAfter);
    out.U32(static_cast<uint32_t>(p.l2capPsm)).U32(static_cast<uint32_t>(p.l2capMtu));
    out.U32(static_cast<uint32_t>(p.records.size()));
    for (const ServiceRecord& r : p.records)
        out.U32(r.handle).Bytes(r.bytes);
}

// Reads what WritePeer wrote and brings the values into range on the way, for requests and for
// saved peers alike. The peer may be partly filled when the result is false.
bool ReadPeer(common::WorldReader& in, Peer* p)
{
    // Bluetooth addresses have 48 bits. Cutting the rest here, as Handle does with the addresses
    // it reads, lets them compare equal.
    p->address = in.U64() & 0xFFFFFFFFFFFFULL;
    const std::string name = in.Text();
    p->name.clear();
    for (size_t i = 0; i + 1 < name.size(); i += 2)
        p->name.push_back(
            static_cast<char16_t>(static_cast<uint8_t>(name[i]) | static_cast<uint8_t>(name[i + 1]) << 8));
    p->classOfDevice = in.U32();
    p->discoverable = in.U8() != 0;
    p->nameQueryFails = in.U8() != 0;
    // Compared as unsigned, so a negative delay, which WritePeer sends as a huge number, ends at
    // the maximum: -1 becomes 600000.
    p->nameDelayMs = static_cast<int>(std::min<uint32_t>(in.U32(), 600000));
    p->echoChannel = in.U8();
    p->dropAfter = in.U32();
    p->l2capPsm = static_cast<int>(in.U32() & 0xFFFF);
    // The upper bound lets the MTU fit the two bytes that Accept sends. The lower one keeps it
    // from being 0, which Echo takes as the sign for RFCOMM.
    p->l2capMtu = static_cast<int>(std::clamp<uint32_t>(in.U32(), kL2capMinimumMtu, 0xFFFF));
    const uint32_t count = in.U32();
    p->records.clear();
    // Testing ok() in each round ends the loop with the data, whatever count was sent.
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        ServiceRecord r;
        r.handle = in.U32();
        r.bytes = in.Bytes();
        p->records.push_back(std::move(r));
    }
    return in.ok();
}

// ---- Inside the simulator -----------------------------------------------------------------------

// An RFCOMM channel of a scripted peer that sends back what it gets, and
// drops the link after dropAfter bytes when that is set; or (mtu set) an
// L2CAP PSM that sends back every packet as a packet, cut to the caller's
// receive MTU, after the two endpoints told each other their MTUs as the
// platform's L2CAP does. Served by the simulator's loop: the simulator runs
// no threads of its own.
class Echo {
public:
    // If the name is too long or the socket cannot be set up, listener stays -1: the object exists
    // but nobody can connect to it.
    Echo(const std::string& world, const std::string& name, uint32_t dropAfter, int mtu = 0)
        : state_(std::make_shared<State>())
    {
        state_->world = world;
        state_->dropAfter = dropAfter;
        state_->mtu = mtu;
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        if (name.size() + 1 > sizeof a.sun_path)
            return;
        // Byte 0 of the path stays zero, which on Linux puts the name in the abstract namespace:
        // it has no file to delete and goes away with the socket.
        std::memcpy(a.sun_path + 1, name.data(), name.size());
        // The length covers just the zero byte and the name, because every byte counts in an
        // abstract name and trailing zeros would make it a different one.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        // SOCK_SEQPACKET keeps the packet boundaries that L2CAP needs, while RFCOMM is a plain
        // byte stream. The listener is non-blocking, so an accept without a caller cannot hold up
        // the simulator's loop.
        int fd = ::socket(AF_UNIX, (mtu ? SOCK_SEQPACKET : SOCK_STREAM) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), length) != 0 || ::listen(fd, 8) != 0) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        state_->listener = fd;
        // The callback holds only a weak reference, so the watch does not keep the state alive,
        // and a call that comes after the Echo is gone does nothing.
        std::weak_ptr<State> weak = state_;
        common::WatchInSimulator(world, fd, [weak] {
            if (auto state = weak.lock())
                Accept(state);
        });
    }

    // Each descriptor is unwatched before it is closed, since the system may give a closed number
    // to another socket at once.
    ~Echo()
    {
        std::lock_guard guard(state_->lock);
        for (const auto& [fd, link] : state_->links) {
            common::UnwatchInSimulator(fd);
            ::close(fd);
        }
        state_->links.clear();
        if (state_->listener >= 0) {
            common::UnwatchInSimulator(state_->listener);
            ::close(state_->listener);
        }
    }

private:
    struct Link {
        uint32_t echoed = 0;
        int callerMtu = 0;  // L2CAP: 0 until the caller's MTU came
    };
    struct State {
        std::string world;
        uint32_t dropAfter = 0;
        int mtu = 0;  // L2CAP: the receive MTU offered; 0 for RFCOMM
        int listener = -1;
        std::mutex lock;
        // Keyed by the descriptor of the accepted connection; an entry exists as long as that
        // connection is open.
        std::map<int, Link> links;
    };

    static void Accept(const std::shared_ptr<State>& state)
    {
        int fd = ::accept4(state->listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (state->mtu) {
            // The MTU goes out high byte first, before any echoed packet: 672 is 0x02A0 and is
            // sent as 02 A0.
            const unsigned char own[2] = {static_cast<unsigned char>(state->mtu >> 8),
                                          static_cast<unsigned char>(state->mtu)};
            if (::send(fd, own, 2, MSG_NOSIGNAL | MSG_DONTWAIT) != 2) {
                ::close(fd);
                return;
            }
        }
        std::lock_guard guard(state->lock);
        // The entry must exist before the watch starts, as Serve ignores a descriptor it does not
        // find here.
        state->links[fd] = Link{};
        std::weak_ptr<State> weak = state;
        common::WatchInSimulator(state->world, fd, [weak, fd] {
            if (auto s = weak.lock())
                Serve(s, fd);
        });
    }

    // Handles one receive per call: either the caller's MTU, which an L2CAP link must deliver
    // first, or data to send back. Anything left over waits for the next call.
    static void Serve(const std::shared_ptr<State>& state, int fd)
    {
        std::lock_guard guard(state->lock);
        auto link = state->links.find(fd);
        if (link == state->links.end())
            return;
        static char buffer[65536];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // An empty read ends a stream. On a packet socket it may be an empty packet, so there
        // HungUp decides.
        bool drop = n < 0 || (n == 0 && (!state->mtu || HungUp(fd)));
        if (!drop && state->mtu && link->second.callerMtu == 0) {
            // The caller's receive MTU comes first, as two bytes.
            link->second.callerMtu = n == 2 ? (static_cast<unsigned char>(buffer[0]) << 8 |
                                               static_cast<unsigned char>(buffer[1]))
                                            : 0;
            // 0 stands for an MTU that has not come yet, so a first packet of another size, or one
            // that says 0, ends the link.
            drop = link->second.callerMtu == 0;
        } else if (!drop) {
            size_t send = static_cast<size_t>(n);
            if (state->mtu)
                send = std::min(send, static_cast<size_t>(link->second.callerMtu));
            // The link ends as soon as the limit is reached. With dropAfter 100 and 80 bytes
            // echoed, a read of 50 sends back 20 and then drops. As echoed stays below the limit
            // on a live link, the subtraction cannot wrap.
            if (state->dropAfter && link->second.echoed + send >= state->dropAfter) {
                send = state->dropAfter - link->second.echoed;
                drop = true;  // the link drops in mid-transfer
            }
            // An empty L2CAP packet goes back empty.
            if ((send > 0 || state->mtu) && ::send(fd, buffer, send, MSG_NOSIGNAL) != static_cast<ssize_t>(send))
                drop = true;
            link->second.echoed += static_cast<uint32_t>(send);
        }
        // The entry is erased last, since the iterator to it is in use until here, and it goes
        // together with the descriptor so that the destructor does not close the number again.
        if (drop) {
            common::UnwatchInSimulator(fd);
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
            state->links.erase(link);
        }
    }

    // An empty read of a packet socket is an empty packet unless the caller
    // has hung up.
    static bool HungUp(int fd)
    {
        // The timeout of 0 makes this a look at the current state, without waiting.
        pollfd p{fd, POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR));
    }

    std::shared_ptr<State> state_;
};

struct Device {
    std::string name;
    uint32_t classOfDevice = 0;
    int mode = kRadioConnectable;
    std::map<uint32_t, std::vector<ServiceRecord>> records;  // by session: each program's registrations
};

// The devices live only in memory and come from announcements; the scripted peers are also in the
// peers file. The echoes are keyed by the address of their peer, which may have two.
struct WorldState {
    bool loaded = false;
    std::map<uint64_t, Device> devices;
    std::vector<Peer> scripted;
    std::map<uint64_t, std::vector<std::unique_ptr<Echo>>> echoes;
};

// Guards g_worlds and everything in it. Handle and Ended take it; Load, StartEcho and Save expect
// it to be held already.
std::mutex g_lock;
std::map<std::string, WorldState> g_worlds;

std::string PeersFile(const std::string& world)
{
    return world + "/bluetooth.peers";
}

// The old echoes go first, so that their sockets are closed and the names are free when the new
// ones bind. A channel or PSM of 0 starts none, and a peer with both gets two echoes. The drop
// limit applies to the RFCOMM one; the L2CAP one is given 0.
void StartEcho(const std::string& world, WorldState& state, const Peer& peer)
{
    state.echoes.erase(peer.address);
    if (peer.echoChannel > 0)
        state.echoes[peer.address].push_back(std::make_unique<Echo>(
            world, EndpointNameIn(world, peer.address, 'r', static_cast<uint64_t>(peer.echoChannel)),
            peer.dropAfter));
    if (peer.l2capPsm > 0)
        state.echoes[peer.address].push_back(std::make_unique<Echo>(
            world, EndpointNameIn(world, peer.address, 'l', static_cast<uint64_t>(peer.l2capPsm)), 0,
            peer.l2capMtu));
}

// Reads the peers file and opens the echoes on the first request for a world; later calls return
// the same state. The reference stays valid while other worlds are added, until Ended erases this
// one.
WorldState& Load(const std::string& world)
{
    WorldState& state = g_worlds[world];
    if (state.loaded)
        return state;
    state.loaded = true;
    std::ifstream in(PeersFile(world));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<uint8_t> bytes;
        // Two hex digits make one byte: "0A" gives 10. An odd digit at the end is ignored.
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
        common::WorldReader reader(bytes);
        Peer peer;
        // A line that does not decode to a whole peer is skipped, and the next ones are still
        // read.
        if (ReadPeer(reader, &peer)) {
            state.scripted.push_back(peer);
            StartEcho(world, state, peer);
        }
    }
    return state;
}

// Writes the complete list each time, to a second file that is then renamed over the first, so the
// old list stays in place until the new one has been written out.
void Save(const std::string& world, const WorldState& state)
{
    const std::string file = PeersFile(world);
    {
        std::ofstream out(file + ".new", std::ios::trunc);
        for (const Peer& peer : state.scripted) {
            common::WorldWriter w;
            WritePeer(w, peer);
            // Hex keeps a newline inside the encoded peer from splitting its line.
            static const char* digits = "0123456789ABCDEF";
            for (uint8_t b : w.Take())
                out << digits[b >> 4] << digits[b & 15];
            out << '\n';
        }
    }
    std::rename((file + ".new").c_str(), file.c_str());
}

// Answers one request: an operation byte followed by its fields. Requests that change something
// are answered with a single byte, 1 or 0; the two listings with a count and that many peers. An
// unknown operation gets 0.
std::vector<uint8_t> Handle(const common::WorldSession& session, const std::vector<uint8_t>& request)
{
    common::WorldReader in(request);
    common::WorldWriter out;
    std::lock_guard guard(g_lock);
    WorldState& state = Load(session.world);
    const uint8_t op = in.U8();
    if (op == kOpAnnounce) {
        const uint64_t address = in.U64() & 0xFFFFFFFFFFFFULL;
        Device device;
        device.name = in.Text();
        device.classOfDevice = in.U32();
        device.mode = in.U8();
        std::vector<ServiceRecord> records(in.U32());
        for (ServiceRecord& r : records) {
            r.handle = in.U32();
            r.bytes = in.Bytes();
        }
        // Everything has been decoded into locals up to here, so a request that is cut short
        // changes nothing.
        if (!in.ok())
            return out.U8(0).Take();
        // Name, class and mode follow the latest announcement, while the records replace only
        // those of the same session. An empty record list still makes an entry, which keeps the
        // device present until that session ends.
        Device& present = state.devices[address];
        present.name = device.name;
        present.classOfDevice = device.classOfDevice;
        present.mode = device.mode;
        present.records[session.id] = std::move(records);
        return out.U8(1).Take();
    }
    if (op == kOpInRange) {
        const uint64_t self = in.U64() & 0xFFFFFFFFFFFFULL;
        std::vector<Peer> peers;
        for (const auto& [address, device] : state.devices) {
            // The asking device and those with the radio off are left out. One that is merely
            // connectable stays in the list, with discoverable false, so the caller can tell the
            // difference.
            if (address == self || device.mode == kRadioOff)
                continue;
            Peer p;
            p.address = address;
            for (unsigned char c : device.name)
                p.name.push_back(c);
            p.classOfDevice = device.classOfDevice;
            p.discoverable = device.mode == kRadioDiscoverable;
            // The programs of one device appear as one peer, with their records joined in session
            // order.
            for (const auto& [id, records] : device.records)
                p.records.insert(p.records.end(), records.begin(), records.end());
            peers.push_back(std::move(p));
        }
        for (const Peer& p : state.scripted)
            peers.push_back(p);
        out.U32(static_cast<uint32_t>(peers.size()));
        for (const Peer& p : peers)
            WritePeer(out, p);
        return out.Take();
    }
    if (op == kOpAddPeer) {
        Peer peer;
        // An address that a running device has announced is refused.
        if (!ReadPeer(in, &peer) || state.devices.count(peer.address))
            return out.U8(0).Take();
        // A scripted peer with the same address is replaced, which keeps addresses unique in the
        // list.
        std::erase_if(state.scripted, [&](const Peer& p) { return p.address == peer.address; });
        state.scripted.push_back(peer);
        StartEcho(session.world, state, peer);
        Save(session.world, state);
        return out.U8(1).Take();
    }
    if (op == kOpRemovePeer) {
        const uint64_t address = in.U64() & 0xFFFFFFFFFFFFULL;
        const bool removed = std::erase_if(state.scripted, [&](const Peer& p) { return p.address == address; }) > 0;
        // Destroying the echoes closes their listeners and any open links to the removed peer.
        state.echoes.erase(address);
        Save(session.world, state);
        return out.U8(removed ? 1 : 0).Take();
    }
    if (op == kOpPeers) {
        out.U32(static_cast<uint32_t>(state.scripted.size()));
        for (const Peer& p : state.scripted)
            WritePeer(out, p);
        return out.Take();
    }
    return out.U8(0).Take();
}

// A program that ends takes its device's registrations along; the device
// leaves the world with its last program.
void Ended(const common::WorldSession& session)
{
    std::lock_guard guard(g_lock);
    auto world = g_worlds.find(session.world);
    if (world == g_worlds.end())
        return;
    auto& devices = world->second.devices;
    // A device stays as long as another session still has an entry in it. erase returns the next
    // position, so the loop advances by hand only when nothing was removed.
    for (auto it = devices.begin(); it != devices.end();) {
        it->second.records.erase(session.id);
        it = it->second.records.empty() ? devices.erase(it) : std::next(it);
    }
    // Scripted peers do not count here: they can be read from their file again.
    bool anyone = !world->second.devices.empty();
    if (!anyone)
        g_worlds.erase(world);  // its echo channels close with it; the next simulator loads them again
}

// The registration runs while the program's globals are initialized, so the service is known
// without an explicit call. Announce tests the flag before its request.
const bool g_registered = [] {
    common::RegisterWorldService(kBluetoothService, {Handle, Ended});
    return true;
}();

// The count is capped at 4096 before the list is allocated, so a wrong number cannot ask for a
// huge one. The result is all or nothing: if the reader is not ok at the end, the list is empty.
std::vector<Peer> ReadPeers(const std::vector<uint8_t>& reply)
{
    common::WorldReader in(reply);
    std::vector<Peer> peers(std::min<uint32_t>(in.U32(), 4096));
    for (Peer& p : peers)
        ReadPeer(in, &p);
    return in.ok() ? peers : std::vector<Peer>{};
}

}  // namespace

// Sends this program's whole record list each time, as it replaces what the same session announced
// before. Only the one-byte answer 1 counts as success.
bool Announce(const Presence& presence)
{
    common::WorldWriter out;
    out.U8(kOpAnnounce).U64(presence.address).Text(presence.name).U32(presence.classOfDevice);
    out.U8(static_cast<uint8_t>(presence.mode)).U32(static_cast<uint32_t>(presence.records.size()));
    for (const ServiceRecord& r : presence.records)
        out.U32(r.handle).Bytes(r.bytes);
    std::vector<uint8_t> reply;
    return g_registered && common::WorldCall(kBluetoothService, out.Take(), &reply) &&
           reply == std::vector<uint8_t>{1};
}

// A failed call gives an empty list, which looks the same as nobody being in range.
std::vector<Peer> InRange(uint64_t self)
{
    std::vector<uint8_t> reply;
    if (!common::WorldCall(kBluetoothService, common::WorldWriter().U8(kOpInRange).U64(self).Take(), &reply))
        return {};
    return ReadPeers(reply);
}

// False means that the call failed, the peer could not be decoded, or its address belongs to an
// announced device.
bool AddScripted(const Peer& peer)
{
    common::WorldWriter out;
    out.U8(kOpAddPeer);
    WritePeer(out, peer);
    std::vector<uint8_t> reply;
    return common::WorldCall(kBluetoothService, out.Take(), &reply) && reply == std::vector<uint8_t>{1};
}

// Also false when no scripted peer has this address.
bool RemoveScripted(uint64_t address)
{
    std::vector<uint8_t> reply;
    return common::WorldCall(kBluetoothService, common::WorldWriter().U8(kOpRemovePeer).U64(address).Take(),
                             &reply) &&
           reply == std::vector<uint8_t>{1};
}

// Lists the scripted peers alone, in the order they were added; replacing one moves it to the end.
std::vector<Peer> Scripted()
{
    std::vector<uint8_t> reply;
    if (!common::WorldCall(kBluetoothService, common::WorldWriter().U8(kOpPeers).Take(), &reply))
        return {};
    return ReadPeers(reply);
}

}  // namespace piconet
}  // namespace sim::bluetooth
