// Test control of the simulated connection manager: the requests this
// process made, the connections it holds, and how often it was asked to
// release a connection or tell its status (valid handles or not).
#pragma once

#include <windef.h>

#include <cstddef>
#include <vector>

namespace platform::net {

struct ConnMgrRequest {
    GUID destination;
    DWORD params;
    DWORD flags;
    DWORD priority;
};

std::vector<ConnMgrRequest> ConnMgrRequestsMade();
// Also sets the release and status counts back to 0.
void ClearConnMgrRequests();
size_t ConnMgrReleaseCalls();
size_t ConnMgrStatusCalls();
size_t HeldConnectionCount();

}  // namespace platform::net
