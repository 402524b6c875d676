// The device's background servers. The echo server: TCP echo in a background process on a loopback
// address of its own (host sockets), entered in the device's hosts table as
// "echo", so programs on the device reach it as echo:7007. It ends when asked
// (StopEchoServer, SIGTERM) or when its device is removed, and then takes its
// hosts entry back.
#pragma once

#include <string>

namespace tools::device {

constexpr int kEchoPort = 7007;
constexpr const char* kEchoHostName = "echo";

// Starts the echo server of the current device and returns once it listens.
// False with a message when it cannot, or when one runs already.
bool StartEchoServer(std::string* address, long* pid, std::string* error);

// Ends the current device's echo server and waits until it is gone. False
// with a message when none runs or it does not end.
bool StopEchoServer(std::string* error);

// The device's HTTP server: the files directly in a host folder over HTTP/1.0
// on a loopback address of its own, port 8080, known on the device as
// "ota". Each request line, and each request body, is appended to the
// device's file kHttpLog. It ends as the echo server does.
constexpr int kHttpPort = 8080;
constexpr const char* kHttpHostName = "ota";
constexpr const char* kHttpLog = "run/http.log";
// With a server certificate and its key (PEM files) it also serves the
// folder over HTTPS on port kHttpsPort of the same address.
constexpr int kHttpsPort = 8443;
struct TlsFiles {
    std::string certificate;
    std::string key;
};
// Starts it and returns once it listens, with its URL ("http://<address>:8080/").
// tls may be null: HTTP only.
bool StartHttpServer(const std::string& folder, const TlsFiles* tls, std::string* url, long* pid,
                     std::string* error);
bool StopHttpServer(std::string* error);
// The running HTTP server's URL; false when none runs.
bool HttpServerUrl(std::string* url);

}  // namespace tools::device
