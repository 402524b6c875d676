// Test control of the simulated connection manager: the requests this
// process made and the connections it holds.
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
void ClearConnMgrRequests();
size_t HeldConnectionCount();

}  // namespace platform::net
