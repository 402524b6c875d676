// Test control of the simulated connection manager: the requests this
// process made, the connections it holds, and how often connections were
// released and their status asked.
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
// Clears the requests and both counts below.
void ClearConnMgrRequests();
size_t HeldConnectionCount();
size_t ConnMgrReleaseCount();
size_t ConnMgrStatusCount();

}  // namespace platform::net
