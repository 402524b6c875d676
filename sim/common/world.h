// The simulator of a world: the one process that the devices of a world
// (sim::common::WorldFolder) ask about one another. The first device that
// needs it starts it; it serves a Unix stream socket in the world folder
// ("world.sock") and holds the lock file beside it ("world.lock") for as
// long as it runs, so exactly one runs per world, and it ends a little after
// the last device has let go of it. Its notes go to "world.log" there.
//
// A simulated device adds a service (a number of its own) with a handler
// that runs inside the simulator, and asks it with WorldCall:
//
//   sim::common::RegisterWorldService(kRadioService, {HandleRadio, DropHandset});
//   std::vector<uint8_t> reply;
//   if (!sim::common::WorldCall(kRadioService, request, &reply)) ...
//
// A service must be registered in every program that may start the
// simulator: the simulator serves what the process that started it knew.
// Unit tests run the simulator on a thread of their own process (WorldServer).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim::common {

// One device process's connection to the simulator, as a service sees it.
struct WorldSession {
    uint32_t id = 0;
    std::string world;  // the world folder
};

struct WorldService {
    // Answers one request. Runs on the simulator's only thread: it must not block.
    std::function<std::vector<uint8_t>(const WorldSession&, const std::vector<uint8_t>&)> handle;
    // The session ended (its process let go or died). May be empty.
    std::function<void(const WorldSession&)> ended;
};

void RegisterWorldService(uint8_t service, WorldService handlers);

// A socket that a service serves inside the simulator of a world besides
// its requests (a simulated peer's listener or link): the simulator's loop
// calls onReadable when it can be read, on its only thread, so a service
// never starts threads of its own there. Callable from handlers and from
// onReadable itself.
void WatchInSimulator(const std::string& world, int fd, std::function<void()> onReadable);
void UnwatchInSimulator(int fd);

// Sends a request to the simulator of this device's world, starting the
// simulator when none runs, and waits for its answer. False, with a trace
// line on stderr, when no simulator could be reached or it does not know the
// service. The process keeps one connection, to its current world.
bool WorldCall(uint8_t service, const std::vector<uint8_t>& request, std::vector<uint8_t>* reply);

// Lets go of this process's connection (a device that ends its radio).
void WorldDisconnect();

// How long the simulator stays after its last session ended.
constexpr int kWorldIdleMs = 2000;

// A simulator run on a thread of the calling process, for unit tests. It
// takes the world's lock; Start fails when another simulator holds it.
class WorldServer {
public:
    explicit WorldServer(std::string folder);
    ~WorldServer();
    WorldServer(const WorldServer&) = delete;
    WorldServer& operator=(const WorldServer&) = delete;

    bool Start();
    void Stop();
    // Sessions open now.
    int Sessions() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// ---- Request and answer bytes ------------------------------------------------------------------

// Little-endian fields; a reader that runs past its bytes stays failed and
// reads zeros, so a handler checks ok() once at the end.
class WorldWriter {
public:
    WorldWriter& U8(uint8_t v);
    WorldWriter& U32(uint32_t v);
    WorldWriter& U64(uint64_t v);
    WorldWriter& Bytes(const std::vector<uint8_t>& v);  // count, then the bytes
    WorldWriter& Text(const std::string& v);
    std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

class WorldReader {
public:
    explicit WorldReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    uint8_t U8();
    uint32_t U32();
    uint64_t U64();
    std::vector<uint8_t> Bytes();
    std::string Text();
    bool ok() const { return ok_; }
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    bool Need(size_t n);
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace sim::common
