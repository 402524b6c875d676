// The data connection of the network families: one process-wide holder of
// the connection manager's connection, shared by reference. The first open
// of any family brings the connection up; the last close (or the forced
// release of the last HTTP request) lets it go. Used on the VM execution
// thread only, so it takes no lock.
#pragma once

#include <windows.h>

#include <cstdint>

// The connection manager's status of a connection that went away.
constexpr DWORD kConnMgrStatusDisconnected = 0x20;

namespace cJConnManager {

// Creates the holder when there is none (bringing the connection up, which
// can take the connection manager's whole time-out) and takes one reference,
// also when the connection did not come up. 1 when the connection is up.
int openConnection();
// Gives one reference back; at 0, or when forced, releases the connection and
// destroys the holder. Without a holder nothing happens.
void closeConnection(bool force);
// The connection manager's status of the held connection
// (kConnMgrStatusDisconnected when it went away, or when there is no holder).
DWORD getStatus();
// Connects anew over the held connection: 1 when it is up again, 0 when not
// (or when there is no holder).
int reconnect();

// What tests look at: whether a holder exists and its reference count.
bool exists();
uint32_t references();

}  // namespace cJConnManager
