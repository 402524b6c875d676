// The device's echo server: TCP echo in a background process on a loopback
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

}  // namespace tools::device
