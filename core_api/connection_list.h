// What the VM wrapper calls of the network natives' connection list: the
// connection maxima the event queues are sized by, and the list's start at
// every VM start, which ties it to the VM's suspend, resume and stop through
// a platform resource. The list itself lives with the natives
// (natives/core/).
#pragma once

int Connection_getMaxSockets();
int Connection_getMaxServerSockets();
int Connection_getMaxDatagrams();
int Connection_getMaxSecureSockets();

// Records the maxima and, on the first call of a run, registers the list's
// platform resource; a failure ends the VM with "CONNECTION: initialize
// error.".
void Connection_initialize();
