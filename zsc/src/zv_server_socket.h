// The server-socket table behind the server-socket entry points: seven
// entries whose index is the handle, with one listen thread per listening
// entry that accepts on request.
#pragma once

#include <cstdint>

// Back to the state at process start: the last listened port forgotten and
// ports for opens without a port handed out from 10000 again. Every entry
// must be closed (tests).
void ZscServerSockets_reset();
