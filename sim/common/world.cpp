// The world simulator's process, its lock and socket, and the connection
// every device process keeps to it. Frames on the socket are a 32-bit
// little-endian length, then a service number (request) or a status
// (answer, 0 served), then the bytes.
#include "common/world.h"

#include "common/device_folder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace sim::common {
namespace {

// Bounds the length field, which counts the kind byte and the body, so a body has at most
// 1,048,575 bytes. ReadFrame allocates by that field and relies on the bound.
constexpr uint32_t kMaxFrame = 1u << 20;
constexpr uint8_t kServed = 0;
constexpr uint8_t kUnknownService = 1;
// How long a device waits for a simulator that another device is starting.
constexpr auto kStartBound = std::chrono::seconds(30);

using Services = std::map<uint8_t, WorldService>;

std::mutex g_servicesLock;
// The table is a local static so that initializers in other source files can register services
// whichever file is initialized first.
Services& ServiceTable()
{
    static Services table;
    return table;
}

// Handlers run from this copy without the lock held. A service registered later is unknown to
// simulators already running.
Services SnapshotServices()
{
    std::lock_guard guard(g_servicesLock);
    return ServiceTable();
}

// A socket address for a file in the folder. Paths too long for sun_path go
// through an open handle on the folder, which the caller closes after use.
bool SocketAddress(const std::string& folder, sockaddr_un* address, int* folderFd)
{
    *folderFd = -1;
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    std::string path = folder + "/world.sock";
    // The comparison leaves room for the terminating zero: where sun_path has 108 bytes, as on
    // Linux, a path of 107 characters is used directly and one of 108 takes the detour.
    if (path.size() >= sizeof address->sun_path) {
        *folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (*folderFd < 0)
            return false;
        path = "/proc/self/fd/" + std::to_string(*folderFd) + "/world.sock";
    }
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
        // whole process. A send may take only part of the data, hence the loop. On sessions with a
        // send timeout, its expiry also ends up as false.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, uint8_t* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed the connection. Part of the buffer may already be filled when
        // this returns false.
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteFrame(int fd, uint8_t kind, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> frame(5 + body.size());
    // The length leaves out its own four bytes: a body of 3 bytes gives length 4 and a frame of 8
    // bytes.
    const uint32_t length = static_cast<uint32_t>(1 + body.size());
    for (int i = 0; i < 4; ++i)
        frame[i] = static_cast<uint8_t>(length >> (8 * i));
    frame[4] = kind;
    std::copy(body.begin(), body.end(), frame.begin() + 5);
    return WriteAll(fd, frame.data(), frame.size());
}

bool ReadFrame(int fd, uint8_t* kind, std::vector<uint8_t>* body)
{
    uint8_t head[5];
    if (!ReadAll(fd, head, sizeof head))
        return false;
    // The top byte is widened before the shift because shifting it as an int could reach the sign
    // bit.
    const uint32_t length = head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24;
    if (length < 1 || length > kMaxFrame)
        return false;
    *kind = head[4];
    // The kind byte came with the head, so only length - 1 bytes are still on the socket.
    body->resize(length - 1);
    return ReadAll(fd, body->data(), body->size());
}

// Text beyond 511 characters is cut. The file is opened for appending and the line goes out in one
// write, with the process id in front because several simulators in turn may use the same log.
void Note(const std::string& folder, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    int fd = ::open((folder + "/world.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    std::string line = std::to_string(::getpid()) + ": " + text + "\n";
    [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

int64_t NowMs()
{
    using namespace std::chrono;
    // A steady clock keeps the idle time right when the system time is changed.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A descriptor that the simulator of this world polls along with its sessions. The map is keyed by
// descriptor, so each has at most one watch.
struct Watch {
    std::string world;
    std::function<void()> onReadable;
};

std::mutex g_watchLock;
std::map<int, Watch>& Watches()
{
    static std::map<int, Watch> watches;
    return watches;
}

struct Session {
    WorldSession info;
    int fd = -1;
    // Bytes received but not yet handled; they may end in the middle of a frame.
    std::vector<uint8_t> pending;
};

// Binds the world's socket; the caller holds the world's lock, so a socket
// file left there belongs to a simulator that died.
int Listen(const std::string& folder)
{
    sockaddr_un address;
    int folderFd;
    if (!SocketAddress(folder, &address, &folderFd))
        return -1;
    ::unlink(address.sun_path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind fails on a path that already exists, which is why the leftover file is removed first.
    if (fd >= 0 &&
        (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0)) {
        ::close(fd);
        fd = -1;
    }
    if (folderFd >= 0)
        ::close(folderFd);
    return fd;
}

// Callers still hold the world's lock here. Were it released first, a successor could bind its
// socket and this unlink would remove the successor's file.
void Unlisten(const std::string& folder, int fd)
{
    sockaddr_un address;
    int folderFd;
    if (SocketAddress(folder, &address, &folderFd))
        ::unlink(address.sun_path);
    if (folderFd >= 0)
        ::close(folderFd);
    ::close(fd);
}

// Hands a complete frame of a session to its service; false ends the session.
bool Serve(const Services& services, Session& session)
{
    // One read can bring several frames, or only part of one, so this goes on until less than a
    // whole frame is left.
    while (session.pending.size() >= 5) {
        const uint8_t* p = session.pending.data();
        const uint32_t length = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
        if (length < 1 || length > kMaxFrame)
            return false;
        // A request with one 32-bit number has length 5 and needs 9 bytes; with 8 pending, the
        // session stays open and waits for the rest.
        if (session.pending.size() < 4 + length)
            return true;
        const uint8_t service = p[4];
        // The request is copied out before the erase, since p points into pending.
        std::vector<uint8_t> request(p + 5, p + 4 + length);
        session.pending.erase(session.pending.begin(), session.pending.begin() + 4 + length);
        auto it = services.find(service);
        // An unknown service gets an answer and the session stays open. Handlers run on the
        // simulator's one loop, so a slow one holds up the other sessions.
        bool sent = it == services.end() || !it->second.handle
                        ? WriteFrame(session.fd, kUnknownService, {})
                        : WriteFrame(session.fd, kServed, it->second.handle(session.info, request));
        if (!sent)
            return false;
    }
    return true;
}

// The simulator's loop: accepts sessions and answers them until no session
// has been open for the idle time, or until stopFd becomes readable.
void RunSimulator(const std::string& folder, int listenFd, int stopFd, const Services& services,
                  std::atomic<int>* sessionCount)
{
    std::map<int, Session> sessions;
    uint32_t nextId = 1;
    int64_t idleSince = NowMs();
    Note(folder, "simulator serves %s", folder.c_str());
    for (;;) {
        // The list is rebuilt each round in a fixed order that the loops below index by: the
        // listening socket, the stop descriptor if there is one, the sessions, then the watches
        // from sessionsEnd on.
        std::vector<pollfd> fds;
        fds.push_back({listenFd, POLLIN, 0});
        if (stopFd >= 0)
            fds.push_back({stopFd, POLLIN, 0});
        for (auto& [fd, session] : sessions)
            fds.push_back({fd, POLLIN, 0});
        const size_t sessionsEnd = fds.size();
        {
            std::lock_guard guard(g_watchLock);
            for (const auto& [fd, watch] : Watches()) {
                if (watch.world == folder)
                    fds.push_back({fd, POLLIN, 0});
            }
        }
        // The timeout lets the idle check run when nothing happens, and bounds how long a watch
        // added by another thread waits to be polled.
        int ready = ::poll(fds.data(), fds.size(), 200);
        // After an interrupted poll the round goes on with nothing marked ready, since revents
        // start at 0.
        if (ready < 0 && errno != EINTR)
            break;
        for (size_t i = sessionsEnd; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            // The watch is looked up again because an earlier callback or another thread may have
            // removed it since the poll. The callback is copied and called after the lock is
            // released, so it can add or remove watches itself without deadlock.
            std::function<void()> call;
            {
                std::lock_guard guard(g_watchLock);
                auto it = Watches().find(fds[i].fd);
                if (it != Watches().end() && it->second.world == folder)
                    call = it->second.onReadable;
            }
            if (call)
                call();
        }
        // With the watches dropped, the session loop below can run to the end of the list.
        fds.resize(sessionsEnd);
        if (stopFd >= 0 && (fds[1].revents & POLLIN))
            break;
        // A session accepted here is not in fds yet and is first read in the next round. Its
        // descriptor cannot equal one of the listed sessions, as those are closed only further
        // down.
        if (fds[0].revents & POLLIN) {
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // An answer that a stuck device does not take ends its session, not the simulator.
                timeval bound{5, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
                Session& session = sessions[fd];
                session.fd = fd;
                // The number goes on counting from session to session, while the system reuses
                // descriptors.
                session.info = {nextId++, folder};
            }
        }
        for (size_t i = stopFd >= 0 ? 2 : 1; i < fds.size(); ++i) {
            // Not only POLLIN counts: a hang-up or an error must reach the recv below, which finds
            // out that the session is over.
            if (!fds[i].revents)
                continue;
            Session& session = sessions[fds[i].fd];
            uint8_t buffer[4096];
            ssize_t n = ::recv(session.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            // A result of 0 is a closed peer and ends the session; having nothing to read just
            // now, or an interruption, does not. Data beyond the 4096 bytes makes the next poll
            // return at once.
            bool keep = n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
            if (n > 0) {
                session.pending.insert(session.pending.end(), buffer, buffer + n);
                keep = Serve(services, session);
            }
            if (!keep) {
                // Every service with an ended handler hears of the end, even if this session never
                // called it.
                for (const auto& [number, service] : services) {
                    if (service.ended)
                        service.ended(session.info);
                }
                ::close(session.fd);
                sessions.erase(fds[i].fd);
                // The idle time runs from the end of the latest session; for a simulator that
                // nobody ever joins, it runs from the start.
                idleSince = NowMs();
            }
        }
        if (sessionCount)
            sessionCount->store(static_cast<int>(sessions.size()));
        if (sessions.empty() && NowMs() - idleSince > kWorldIdleMs)
            break;
    }
    // Sessions are still open here after a stop or a failed poll, and their services are told just
    // as in the loop.
    for (auto& [fd, session] : sessions) {
        for (const auto& [number, service] : services) {
            if (service.ended)
                service.ended(session.info);
        }
        ::close(fd);
    }
    if (sessionCount)
        sessionCount->store(0);
    Note(folder, "simulator ends");
}

// Each call makes an open file of its own, and flock locks belong to the open file, so two callers
// compete even within one process.
int OpenLock(const std::string& folder)
{
    return ::open((folder + "/world.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
}

// Starts the simulator as a process of its own, detached from the caller,
// which holds the world's lock on lockFd and passes it on.
void Spawn(const std::string& folder, int lockFd)
{
    // Taken before the fork: another thread could hold the services lock at that moment, and in
    // the child nobody would ever release it.
    Services services = SnapshotServices();
    pid_t child = ::fork();
    if (child < 0) {
        std::fprintf(stderr, "world simulator: fork failed: %s\n", std::strerror(errno));
        return;
    }
    // The first child exits at once, so this wait is short and leaves no zombie. The simulator may
    // not be listening yet on return; Connect keeps trying.
    if (child > 0) {
        ::waitpid(child, nullptr, 0);
        return;
    }
    // The first child leaves at once, so the simulator belongs to no program
    // that waits for its children and survives the device that started it.
    ::setsid();
    // A failed second fork also exits here. The lock is then free once the caller closes lockFd,
    // and a later round of Connect can start over.
    if (::fork() != 0)
        ::_exit(0);
    // The signal mask is inherited through fork, so signals the starting thread had blocked would
    // stay blocked in the simulator.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // Nothing of the starting program stays open here: not its sockets (a
    // port it listens on must be free when it ends), not its output pipes
    // (whoever reads them would wait for the simulator).
    int null = ::open("/dev/null", O_RDWR);
    // Descriptors 0 to 3 become the null device, the log twice (the null device if the log cannot
    // be opened) and the world's lock; everything from 4 up is closed. Descriptor 3 shares its
    // lock with lockFd, so the world stays locked after the caller closes its own and is released
    // when the simulator exits.
    int log = ::open((folder + "/world.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    ::dup2(null, 0);
    ::dup2(log >= 0 ? log : null, 1);
    ::dup2(log >= 0 ? log : null, 2);
    ::dup2(lockFd, 3);
    ::close_range(4, ~0U, 0);
    // The socket has to be created after the closing above, which would otherwise take it away
    // too.
    int listenFd = Listen(folder);
    if (listenFd < 0) {
        Note(folder, "simulator cannot listen: %s", std::strerror(errno));
        ::_exit(1);
    }
    // Without a stop descriptor, it normally ends by being idle.
    RunSimulator(folder, listenFd, -1, services, nullptr);
    Unlisten(folder, listenFd);
    ::_exit(0);
}

int TryConnect(const std::string& folder)
{
    sockaddr_un address;
    int folderFd;
    if (!SocketAddress(folder, &address, &folderFd))
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Failing is ordinary while a simulator is starting, so nothing is logged and the caller tries
    // again.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fd = -1;
    }
    if (folderFd >= 0)
        ::close(folderFd);
    return fd;
}

int Connect(const std::string& folder)
{
    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = TryConnect(folder);
        if (fd >= 0)
            return fd;
        // When this process wins the lock it starts the simulator, whose inherited copy keeps the
        // lock taken; later rounds then fail to lock and only wait for the socket. If that
        // simulator dies, the lock is free again and the next round starts another.
        int lockFd = OpenLock(folder);
        if (lockFd < 0)
            return -1;
        // Whoever holds the lock is the simulator, or a device starting it.
        if (::flock(lockFd, LOCK_EX | LOCK_NB) == 0)
            Spawn(folder, lockFd);
        ::close(lockFd);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

// Guards the process's single connection and is held for a whole call, so threads take turns and
// each answer belongs to the request just sent.
std::mutex g_clientLock;
int g_clientFd = -1;
std::string g_clientWorld;

void CloseClient()
{
    if (g_clientFd >= 0)
        ::close(g_clientFd);
    g_clientFd = -1;
    g_clientWorld.clear();
}

}  // namespace

// A second watch on the same descriptor replaces the first.
void WatchInSimulator(const std::string& world, int fd, std::function<void()> onReadable)
{
    std::lock_guard guard(g_watchLock);
    Watches()[fd] = {world, std::move(onReadable)};
}

void UnwatchInSimulator(int fd)
{
    std::lock_guard guard(g_watchLock);
    Watches().erase(fd);
}

void RegisterWorldService(uint8_t service, WorldService handlers)
{
    std::lock_guard guard(g_servicesLock);
    // Registering a number again replaces its handlers for simulators started afterwards.
    ServiceTable()[service] = std::move(handlers);
}

bool WorldCall(uint8_t service, const std::vector<uint8_t>& request, std::vector<uint8_t>* reply)
{
    const std::string world = WorldFolder();
    if (world.empty())
        return false;
    std::lock_guard guard(g_clientLock);
    // The device root or its profile can change between calls; a connection to the former world
    // must not serve the new one.
    if (g_clientWorld != world)
        CloseClient();
    // A simulator that was just ending drops a connection it never took:
    // the second round starts a new one.
    for (int round = 0; round < 2; ++round) {
        if (g_clientFd < 0) {
            g_clientFd = Connect(world);
            if (g_clientFd < 0) {
                std::fprintf(stderr, "world simulator: %s cannot be reached\n", world.c_str());
                return false;
            }
            g_clientWorld = world;
        }
        uint8_t status = 0;
        std::vector<uint8_t> body;
        if (WriteFrame(g_clientFd, service, request) && ReadFrame(g_clientFd, &status, &body)) {
            // The exchange itself worked, so the connection is kept and there is no second round.
            if (status != kServed) {
                std::fprintf(stderr, "world simulator: service %d is not served\n", service);
                return false;
            }
            if (reply)
                *reply = std::move(body);
            return true;
        }
        CloseClient();
    }
    return false;
}

void WorldDisconnect()
{
    std::lock_guard guard(g_clientLock);
    CloseClient();
}

// ---- In-process simulator ----------------------------------------------------------------------

struct WorldServer::State {
    std::string folder;
    int lockFd = -1;
    int listenFd = -1;
    // Stop writes to the second end; the simulator's loop polls the first.
    int stop[2] = {-1, -1};
    std::atomic<int> sessions{0};
    std::thread thread;
};

WorldServer::WorldServer(std::string folder) : state_(std::make_unique<State>())
{
    state_->folder = std::move(folder);
}

WorldServer::~WorldServer()
{
    Stop();
}

bool WorldServer::Start()
{
    State& s = *state_;
    s.lockFd = OpenLock(s.folder);
    if (s.lockFd < 0 || ::flock(s.lockFd, LOCK_EX | LOCK_NB) != 0) {
        // Stop copes with a half-finished start, because whatever was not opened is still -1.
        Stop();
        return false;
    }
    s.listenFd = Listen(s.folder);
    if (s.listenFd < 0 || ::pipe2(s.stop, O_CLOEXEC) != 0) {
        Stop();
        return false;
    }
    // The snapshot is taken on the calling thread and moves into the new one, so services
    // registered after Start are not served.
    s.thread = std::thread([&s, services = SnapshotServices()] {
        RunSimulator(s.folder, s.listenFd, s.stop[0], services, &s.sessions);
        // Ended by itself (idle): later callers start a new one.
        Unlisten(s.folder, s.listenFd);
        // Stop reads these descriptors only after joining the thread, and the -1 keeps it from
        // closing them a second time.
        s.listenFd = -1;
        ::close(s.lockFd);
        s.lockFd = -1;
    });
    return true;
}

void WorldServer::Stop()
{
    State& s = *state_;
    // The byte wakes the poll. If the loop has already ended by itself, the write still succeeds
    // because the read end stays open until after the join. The thread releases the socket and
    // lock itself, so the closing further down matters for a start that failed halfway. A second
    // Stop finds nothing to do.
    if (s.thread.joinable()) {
        [[maybe_unused]] ssize_t n = ::write(s.stop[1], "x", 1);
        s.thread.join();
    }
    if (s.listenFd >= 0)
        Unlisten(s.folder, s.listenFd);
    s.listenFd = -1;
    for (int& fd : s.stop) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (s.lockFd >= 0)
        ::close(s.lockFd);
    s.lockFd = -1;
}

// The loop stores the count once per round, so it can lag behind a connect or disconnect.
int WorldServer::Sessions() const
{
    return state_->sessions.load();
}

// ---- Bytes -------------------------------------------------------------------------------------

WorldWriter& WorldWriter::U8(uint8_t v)
{
    bytes_.push_back(v);
    return *this;
}

// Lowest byte first: 258 becomes 2, 1, 0, 0.
WorldWriter& WorldWriter::U32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

WorldWriter& WorldWriter::U64(uint64_t v)
{
    U32(static_cast<uint32_t>(v));
    return U32(static_cast<uint32_t>(v >> 32));
}

// A 32-bit size goes in front, so "ab" written through Text takes 6 bytes: 2, 0, 0, 0 and the two
// letters.
WorldWriter& WorldWriter::Bytes(const std::vector<uint8_t>& v)
{
    U32(static_cast<uint32_t>(v.size()));
    bytes_.insert(bytes_.end(), v.begin(), v.end());
    return *this;
}

WorldWriter& WorldWriter::Text(const std::string& v)
{
    return Bytes(std::vector<uint8_t>(v.begin(), v.end()));
}

bool WorldReader::Need(size_t n)
{
    // Comparing with the bytes left, rather than adding n to at_, cannot overflow. Failure is
    // final: later reads give 0 or empty, so a caller can read all its fields and check ok() once
    // at the end.
    if (!ok_ || bytes_.size() - at_ < n)
        ok_ = false;
    return ok_;
}

uint8_t WorldReader::U8()
{
    return Need(1) ? bytes_[at_++] : 0;
}

uint32_t WorldReader::U32()
{
    if (!Need(4))
        return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(bytes_[at_++]) << (8 * i);
    return v;
}

uint64_t WorldReader::U64()
{
    // Two statements fix the order of the reads; within a single expression the high half could be
    // read first.
    uint64_t low = U32();
    return low | static_cast<uint64_t>(U32()) << 32;
}

std::vector<uint8_t> WorldReader::Bytes()
{
    uint32_t n = U32();
    // The size is checked against the bytes present before anything is allocated by it.
    if (!Need(n))
        return {};
    std::vector<uint8_t> v(bytes_.begin() + static_cast<ptrdiff_t>(at_),
                           bytes_.begin() + static_cast<ptrdiff_t>(at_ + n));
    at_ += n;
    return v;
}

std::string WorldReader::Text()
{
    // An empty result can be a real empty text or a failed read; ok() tells them apart.
    std::vector<uint8_t> v = Bytes();
    return std::string(v.begin(), v.end());
}

}  // namespace sim::common
