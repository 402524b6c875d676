#include "echo_server.h"

#include "device_seed.h"

#include "core/device_root.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

namespace tools::device {

namespace {

constexpr const char* kPidFile = "run/echo.pid";
// How often the server looks whether its device still exists.
constexpr int kDeviceCheckMs = 500;
// How long a stop waits for the server to end.
constexpr int kStopWaitMs = 10000;

std::string PidFile()
{
    return platform::device::HostPath(kPidFile);
}

// The pid of the device's echo server while it runs, else 0.
long RunningServer(std::string* address)
{
    std::ifstream in(PidFile());
    long pid = 0;
    std::string at;
    if (!(in >> pid >> at) || pid <= 0)
        return 0;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return 0;
    if (address)
        *address = at;
    return pid;
}

void Report(int fd, const std::string& text)
{
    [[maybe_unused]] ssize_t n = write(fd, text.data(), text.size());
}

// Echoes what each client sends until asked to end or the device is gone.
void Serve(int listener, int signals, const std::string& root)
{
    std::map<int, bool> clients;
    std::vector<char> buffer(16384);
    for (;;) {
        std::vector<pollfd> fds = {{listener, POLLIN, 0}, {signals, POLLIN, 0}};
        for (const auto& c : clients)
            fds.push_back({c.first, POLLIN, 0});
        int ready = poll(fds.data(), fds.size(), kDeviceCheckMs);
        if (ready < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (access((root + "/profile.conf").c_str(), F_OK) != 0)
            return;
        if (fds[0].revents & POLLIN) {
            int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                clients[client] = true;
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            ssize_t n = recv(fds[i].fd, buffer.data(), buffer.size(), 0);
            bool ok = n > 0;
            for (ssize_t sent = 0; ok && sent < n;) {
                ssize_t m = send(fds[i].fd, buffer.data() + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
                ok = m > 0;
                sent += ok ? m : 0;
            }
            if (!ok) {
                close(fds[i].fd);
                clients.erase(fds[i].fd);
            }
        }
    }
}

// The background process: listens, reports through `ready`, serves, and
// takes its hosts entry, pid file and address claim back at the end.
[[noreturn]] void RunServer(int ready, const std::string& root)
{
    setsid();
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGHUP);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    int signals = signalfd(-1, &mask, SFD_CLOEXEC);

    std::string error;
    const std::string address = ClaimServerAddress(&error);
    if (address.empty()) {
        Report(ready, "error " + error);
        _exit(1);
    }
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(kEchoPort);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (signals < 0 || listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        listen(listener, 16) != 0) {
        Report(ready,
               "error cannot listen on " + address + ":" + std::to_string(kEchoPort) + ": " + std::strerror(errno));
        _exit(1);
    }
    std::ofstream(PidFile()) << getpid() << ' ' << address << '\n';
    platform::device::ProfileSet(std::string("hosts.") + kEchoHostName, address);
    Report(ready, "ok " + address);
    close(ready);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }

    Serve(listener, signals, root);

    close(listener);
    if (access((root + "/profile.conf").c_str(), F_OK) == 0) {
        platform::device::ProfileSet(std::string("hosts.") + kEchoHostName, "");
        unlink(PidFile().c_str());
    }
    unlink((std::string(kLoopbackClaims) + "/" + address).c_str());
    _exit(0);
}

}  // namespace

bool StartEchoServer(std::string* address, long* pid, std::string* error)
{
    std::string running;
    if (long other = RunningServer(&running)) {
        *error = "an echo server already serves this device on " + running + " (pid " + std::to_string(other) +
                 "; end it with: moltra-device stop " + platform::device::RootPath() + " --echo)";
        return false;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *error = std::string("cannot start the echo server: ") + std::strerror(errno);
        return false;
    }
    const std::string root = platform::device::RootPath();
    // The server is the grandchild, so it is nobody's child to wait for.
    pid_t child = fork();
    if (child < 0) {
        *error = std::string("cannot start the echo server: ") + std::strerror(errno);
        return false;
    }
    if (child == 0) {
        close(pipeFds[0]);
        pid_t server = fork();
        if (server == 0)
            RunServer(pipeFds[1], root);
        _exit(server < 0 ? 1 : 0);
    }
    close(pipeFds[1]);
    int status = 0;
    waitpid(child, &status, 0);
    std::string answer;
    char chunk[256];
    for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof(chunk))) > 0;)
        answer.append(chunk, static_cast<size_t>(n));
    close(pipeFds[0]);
    if (answer.rfind("ok ", 0) != 0) {
        *error = answer.rfind("error ", 0) == 0 ? answer.substr(6) : "the echo server did not start";
        return false;
    }
    *address = answer.substr(3);
    *pid = RunningServer(nullptr);
    return true;
}

bool StopEchoServer(std::string* error)
{
    const long pid = RunningServer(nullptr);
    if (!pid) {
        *error = "no echo server runs for the device " + platform::device::RootPath();
        return false;
    }
    kill(static_cast<pid_t>(pid), SIGTERM);
    for (int waited = 0; waited < kStopWaitMs; waited += 20) {
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            return true;
        usleep(20000);
    }
    *error = "the echo server (pid " + std::to_string(pid) + ") did not end";
    return false;
}

}  // namespace tools::device
