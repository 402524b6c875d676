// The server-socket table behind the server-socket entry points: seven
// entries whose index is the handle, with one listen thread per listening
// entry that accepts on request.
#pragma once

#include <cstdint>

// Back to the state at process start: the last listened port forgotten and
// ports for opens without a port handed out from 10000 again. Every entry
// must be closed (tests).
void ZscServerSockets_reset();
// Closes every entry still open, as ZvServerSocketClose does (the end of a
// run): each reports its close, and its listen thread has ended on return.
void ZscServerSockets_closeAll();
