// What tests of the PIM data model reach beyond its API.
#pragma once

#include <cstdint>

// Lets `count` more allocations of the model succeed and fails every one
// after them, so tests can fail each step of an operation in turn; -1 ends
// it. The VM start resets it with the rest of the VM data.
void PimModel_failAllocationsAfterForTest(int32_t count);
