#include "echo_server.h"

#include "device_seed.h"

#include "core/device_root.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tools::device {

namespace {

// How often the server looks whether its device still exists.
constexpr int kDeviceCheckMs = 500;
// How long the HTTP server waits for the rest of a request (and, over TLS,
// for each step of the handshake): long enough for a device program running
// slowly under emulation on a busy machine, short enough that a client that
// stalls does not hold the server for good.
constexpr int kRequestWaitMs = 60000;
// How long a stop waits for the server to end: it may be waiting on a client
// that stalls.
constexpr int kStopWaitMs = kRequestWaitMs + 10000;

// The two background servers of a device.
struct ServerKind {
    const char* name;  // "echo", "HTTP"
    const char* pidFile;
    int port;
    const char* hostName;
    const char* stopOption;
};
const ServerKind kEcho = {"echo", "run/echo.pid", kEchoPort, kEchoHostName, "--echo"};
const ServerKind kHttp = {"HTTP", "run/http.pid", kHttpPort, kHttpHostName, "--http"};

std::string PidFile(const ServerKind& kind)
{
    return platform::device::HostPath(kind.pidFile);
}

// The pid of the device's server of that kind while it runs, else 0.
long RunningServer(const ServerKind& kind, std::string* address)
{
    std::ifstream in(PidFile(kind));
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

bool DeviceGone(const std::string& root)
{
    return access((root + "/profile.conf").c_str(), F_OK) != 0;
}

// Echoes what each client sends until asked to end or the device is gone.
void ServeEcho(int listener, int signals, const std::string& root)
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
        if (fds[1].revents || DeviceGone(root))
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

// One client of the HTTP server, over TCP or TLS.
struct Peer {
    int fd;
    SSL* ssl;
    // Some bytes, waiting at most kRequestWaitMs for them; 0 or below when
    // none came.
    ssize_t Receive(char* data, size_t size)
    {
        if (!ssl || SSL_pending(ssl) == 0) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, kRequestWaitMs) <= 0)
                return -1;
        }
        return ssl ? SSL_read(ssl, data, static_cast<int>(size)) : recv(fd, data, size, 0);
    }
    ssize_t Send(const char* data, size_t size)
    {
        return ssl ? SSL_write(ssl, data, static_cast<int>(size)) : send(fd, data, size, MSG_NOSIGNAL);
    }
};

// Reads until the head is complete and the body has its Content-Length;
// false when the client stops sending first.
bool ReadRequest(Peer& client, std::string* head, std::string* body)
{
    std::string data;
    char chunk[4096];
    size_t headEnd = std::string::npos;
    size_t length = 0;
    for (;;) {
        if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
            const std::string lower = [&] {
                std::string l = data.substr(0, headEnd);
                for (char& c : l)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                return l;
            }();
            const size_t at = lower.find("\r\ncontent-length:");
            if (at != std::string::npos)
                length = std::strtoul(lower.c_str() + at + 17, nullptr, 10);
        }
        if (headEnd != std::string::npos && data.size() >= headEnd + 4 + length) {
            *head = data.substr(0, headEnd);
            *body = data.substr(headEnd + 4, length);
            return true;
        }
        const ssize_t n = client.Receive(chunk, sizeof chunk);
        if (n <= 0)
            return false;
        data.append(chunk, static_cast<size_t>(n));
        if (data.size() > (1u << 20))
            return false;
    }
}

void SendAll(Peer& client, const std::string& bytes)
{
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = client.Send(bytes.data() + sent, bytes.size() - sent);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

const char* ContentType(const std::string& name)
{
    auto ends = [&](const char* suffix) {
        const size_t n = std::strlen(suffix);
        return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
    };
    if (ends(".jad"))
        return "text/vnd.sun.j2me.app-descriptor";
    if (ends(".jar"))
        return "application/java-archive";
    return "application/octet-stream";
}

// One request: a GET or HEAD of a file directly in the folder, a POST
// (an install report) answered with an empty 200. Each request and its body
// go to the log.
void AnswerHttp(Peer& client, const std::string& folder, const std::string& log)
{
    std::string head;
    std::string body;
    if (!ReadRequest(client, &head, &body))
        return;
    const std::string line = head.substr(0, head.find("\r\n"));
    {
        std::ofstream out(log, std::ios::app);
        out << line << '\n';
        if (!body.empty())
            out << "  body: " << body << '\n';
    }
    const size_t space = line.find(' ');
    const std::string method = line.substr(0, space);
    std::string target = space == std::string::npos ? "" : line.substr(space + 1);
    target = target.substr(0, target.find(' '));
    target = target.substr(0, target.find('?'));
    if (method == "POST") {
        SendAll(client, "HTTP/1.0 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    // Only names directly in the folder: no other file of the host is served.
    const std::string name = target.size() > 1 && target[0] == '/' ? target.substr(1) : "";
    std::string content;
    bool found = (method == "GET" || method == "HEAD") && !name.empty() && name.find('/') == std::string::npos &&
                 name.find("..") == std::string::npos;
    if (found) {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        found = static_cast<bool>(in);
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (!found) {
        SendAll(client, "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    SendAll(client, "HTTP/1.0 200 OK\r\nContent-Type: " + std::string(ContentType(name)) +
                        "\r\nContent-Length: " + std::to_string(content.size()) + "\r\nConnection: close\r\n\r\n" +
                        (method == "GET" ? content : std::string()));
}

// A TLS client: the handshake, the request and the answer, each bounded in
// time, so a client that stalls cannot hold the server.
void AnswerHttps(int client, SSL_CTX* tls, const std::string& folder, const std::string& log)
{
    const timeval bound = {kRequestWaitMs / 1000, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    std::unique_ptr<SSL, void (*)(SSL*)> ssl(SSL_new(tls), &SSL_free);
    if (!ssl || SSL_set_fd(ssl.get(), client) != 1 || SSL_accept(ssl.get()) != 1)
        return;
    Peer peer{client, ssl.get()};
    AnswerHttp(peer, folder, log);
    SSL_shutdown(ssl.get());
}

// Answers one connection at a time, over TCP and (with tls) over TLS on
// port kHttpsPort, until asked to end or the device is gone.
void ServeHttp(int listener, int tlsListener, SSL_CTX* tls, int signals, const std::string& root,
               const std::string& folder)
{
    const std::string log = platform::device::HostPath(kHttpLog);
    for (;;) {
        pollfd fds[3] = {{signals, POLLIN, 0}, {listener, POLLIN, 0}, {tlsListener, POLLIN, 0}};
        const int ready = poll(fds, tlsListener >= 0 ? 3 : 2, kDeviceCheckMs);
        if (ready < 0 && errno != EINTR)
            return;
        if (fds[0].revents || DeviceGone(root))
            return;
        for (int i = 1; i < 3; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & POLLIN))
                continue;
            const int client = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            if (i == 1) {
                Peer peer{client, nullptr};
                AnswerHttp(peer, folder, log);
            } else {
                AnswerHttps(client, tls, folder, log);
            }
            shutdown(client, SHUT_WR);
            close(client);
        }
    }
}

// A socket listening on address:port, or -1 with errno set.
int Listen(const std::string& address, int port)
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return -1;
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(listener, 16) != 0) {
        const int error = errno;
        close(listener);
        errno = error;
        return -1;
    }
    return listener;
}

// The background process: listens, reports through `ready`, serves, and
// takes its hosts entry, pid file and address claim back at the end.
[[noreturn]] void RunServer(int ready, const std::string& root, const ServerKind& kind, const std::string& folder,
                            SSL_CTX* tls)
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
    // A client that leaves in the middle of an answer must not end the server.
    signal(SIGPIPE, SIG_IGN);
    const int listener = signals < 0 ? -1 : Listen(address, kind.port);
    if (listener < 0) {
        Report(ready,
               "error cannot listen on " + address + ":" + std::to_string(kind.port) + ": " + std::strerror(errno));
        _exit(1);
    }
    const int tlsListener = tls ? Listen(address, kHttpsPort) : -1;
    if (tls && tlsListener < 0) {
        Report(ready, "error cannot listen on " + address + ":" + std::to_string(kHttpsPort) + ": " +
                          std::strerror(errno));
        _exit(1);
    }
    std::ofstream(PidFile(kind)) << getpid() << ' ' << address << '\n';
    platform::device::ProfileSet(std::string("hosts.") + kind.hostName, address);
    Report(ready, "ok " + address);
    close(ready);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }

    if (&kind == &kHttp)
        ServeHttp(listener, tlsListener, tls, signals, root, folder);
    else
        ServeEcho(listener, signals, root);

    close(listener);
    if (!DeviceGone(root)) {
        platform::device::ProfileSet(std::string("hosts.") + kind.hostName, "");
        unlink(PidFile(kind).c_str());
    }
    unlink((std::string(kLoopbackClaims) + "/" + address).c_str());
    _exit(0);
}

bool StartServer(const ServerKind& kind, const std::string& folder, SSL_CTX* tls, std::string* address, long* pid,
                 std::string* error)
{
    std::string running;
    if (long other = RunningServer(kind, &running)) {
        *error = std::string("an ") + kind.name + " server already serves this device on " + running + " (pid " +
                 std::to_string(other) + "; end it with: moltra-device stop " + platform::device::RootPath() + " " +
                 kind.stopOption + ")";
        return false;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *error = std::string("cannot start the ") + kind.name + " server: " + std::strerror(errno);
        return false;
    }
    const std::string root = platform::device::RootPath();
    // The server is the grandchild, so it is nobody's child to wait for.
    pid_t child = fork();
    if (child < 0) {
        *error = std::string("cannot start the ") + kind.name + " server: " + std::strerror(errno);
        return false;
    }
    if (child == 0) {
        close(pipeFds[0]);
        pid_t server = fork();
        if (server == 0)
            RunServer(pipeFds[1], root, kind, folder, tls);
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
        *error = answer.rfind("error ", 0) == 0 ? answer.substr(6)
                                                : std::string("the ") + kind.name + " server did not start";
        return false;
    }
    *address = answer.substr(3);
    *pid = RunningServer(kind, nullptr);
    return true;
}

bool StopServer(const ServerKind& kind, std::string* error)
{
    const long pid = RunningServer(kind, nullptr);
    if (!pid) {
        *error = std::string("no ") + kind.name + " server runs for the device " + platform::device::RootPath();
        return false;
    }
    kill(static_cast<pid_t>(pid), SIGTERM);
    for (int waited = 0; waited < kStopWaitMs; waited += 20) {
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            return true;
        usleep(20000);
    }
    *error = std::string("the ") + kind.name + " server (pid " + std::to_string(pid) + ") did not end";
    return false;
}

}  // namespace

bool StartEchoServer(std::string* address, long* pid, std::string* error)
{
    return StartServer(kEcho, "", nullptr, address, pid, error);
}

bool StopEchoServer(std::string* error)
{
    return StopServer(kEcho, error);
}

namespace {

// A private key of a PEM file, or null.
EVP_PKEY* ReadPrivateKey(const std::string& path)
{
    BIO* file = BIO_new_file(path.c_str(), "r");
    EVP_PKEY* key = file ? PEM_read_bio_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(file);
    return key;
}

// The TLS context of a certificate and its key (PEM files), or null with a
// message when either cannot be used.
SSL_CTX* ServerTls(const TlsFiles& files, std::string* error)
{
    EVP_PKEY* key = nullptr;
    SSL_CTX* tls = SSL_CTX_new(TLS_server_method());
    auto reason = [] {
        char text[256];
        ERR_error_string_n(ERR_get_error(), text, sizeof text);
        ERR_clear_error();
        return std::string(text);
    };
    if (!tls) {
        *error = "cannot set up TLS: " + reason();
    } else if (SSL_CTX_use_certificate_chain_file(tls, files.certificate.c_str()) != 1) {
        *error = "not a PEM certificate: " + files.certificate + " (" + reason() + ")";
    } else if ((key = ReadPrivateKey(files.key)) == nullptr) {
        *error = "not a PEM private key: " + files.key + " (" + reason() + ")";
    } else if (SSL_CTX_use_PrivateKey(tls, key) != 1 || SSL_CTX_check_private_key(tls) != 1) {
        // Taking a key checks it against the certificate already.
        ERR_clear_error();
        *error = "the key " + files.key + " does not belong to the certificate " + files.certificate;
    } else {
        EVP_PKEY_free(key);
        return tls;
    }
    EVP_PKEY_free(key);
    SSL_CTX_free(tls);
    return nullptr;
}

}  // namespace

bool StartHttpServer(const std::string& folder, const TlsFiles* tlsFiles, std::string* url, long* pid,
                     std::string* error)
{
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> tls(nullptr, &SSL_CTX_free);
    if (tlsFiles) {
        tls.reset(ServerTls(*tlsFiles, error));
        if (!tls)
            return false;
    }
    std::string address;
    if (!StartServer(kHttp, folder, tls.get(), &address, pid, error))
        return false;
    *url = "http://" + address + ":" + std::to_string(kHttpPort) + "/";
    return true;
}

bool StopHttpServer(std::string* error)
{
    return StopServer(kHttp, error);
}

bool HttpServerUrl(std::string* url)
{
    std::string address;
    if (!RunningServer(kHttp, &address))
        return false;
    *url = "http://" + address + ":" + std::to_string(kHttpPort) + "/";
    return true;
}

}  // namespace tools::device
