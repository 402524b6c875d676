// The connection list of the network natives, in the least form the wrapper
// needs today: the connection maxima the event queues are sized by, and the
// deferred-connection machinery's start, which ties the list to the VM's
// suspend, resume and stop through a platform resource. The network natives
// fill in the deferred requests when they arrive.
#pragma once

int Connection_getMaxSockets();
int Connection_getMaxServerSockets();
int Connection_getMaxDatagrams();
int Connection_getMaxSecureSockets();

// Records the maxima and, on the first call of a run, registers the list's
// platform resource; a failure ends the VM with "CONNECTION: initialize
// error.".
void Connection_initialize();
