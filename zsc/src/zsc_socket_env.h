// The socket environment the socket families count their users in. The
// socket library itself is started once for the whole process by the
// program, so this holds no library state: it is the ready flag and the
// count of the opens that took it. VM execution thread only.
#pragma once

#include <cstdint>

namespace cJWinSocketEnv {

// Creates the record when there is none and takes one reference: its ready
// flag (1).
int init();
// Gives one reference back; destroys the record at 0 or when forced.
void fini(bool force);

bool exists();
uint32_t references();

}  // namespace cJWinSocketEnv
