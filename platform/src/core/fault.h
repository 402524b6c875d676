// Fault injection for tests: make the nth next call of a named platform
// function fail ("HeapAlloc", "CreateThread", ...). Set in-process with
// FailNthCall, or for a whole device through the profile key
// "fault.<api>=<n>" (read when the process starts the api's first call).
#pragma once

namespace platform::core {

void FailNthCall(const char* api, int nth);  // nth = 1: the next call fails
void ClearFaults();
bool ShouldFail(const char* api);

}  // namespace platform::core
