// A recording engine for the glue's tests: scripted error class, version,
// reference counts and kinds, the calls it received, and an inflate sink
// that keeps what it is given or refuses.
#pragma once

#include <m3g/m3g_engine.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace m3g_double {

struct Engine {
    int32_t errorClass = 0;
    int32_t answer = 1;  // what every operation answers
    std::map<M3gHandle, int32_t> refCounts;
    std::map<M3gHandle, int32_t> kinds;
    std::vector<std::string> calls;
    bool sinkRefuses = false;
    std::vector<int32_t> sinkCounts;
    std::string sinkBytes;
};

// The engine the double's functions use; fresh for each test.
Engine& Script();
void Reset();

}  // namespace m3g_double
