// What the network families share besides the data connection and the
// socket environment: the test-loop rule and the references an open takes.
#pragma once

// Whether the VM runs the test loop (a run started for a test-loop command
// line), through the run services; a program without the service runs none.
bool ZscNet_testLoopRuns();

// Takes the data-connection reference, then the socket-environment reference,
// as every socket family's open does. False when the connection is not up
// (traces connectionFailure) or the environment is not ready (traces
// environmentFailure); what was taken is given back then, so a failed open
// leaves no reference behind and the next open tries the connection anew.
bool ZscNet_takeReferences(const char* function, const char* connectionFailure,
                           const char* environmentFailure);
// Gives back what ZscNet_takeReferences took (not forced).
void ZscNet_giveReferences();

// The HTTP entry points' check of a held data connection: when the
// connection manager reports it disconnected, one reconnect. False when the
// connection is not up after that.
bool ZscNet_checkConnection();
