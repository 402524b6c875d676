// The kinds of connection events: the first word of every event the network
// notifiers post (km_notifiers.h), which names the queue it goes to and the
// Java connection class that reads it. The porting layer, the VM's queues,
// the natives and the MIDlets that read the queues share these numbers.
#pragma once

#include <cstdint>

enum : int32_t {
    MX_CONN_KIND_SOCKET = 1,
    MX_CONN_KIND_SERVER_SOCKET = 2,
    MX_CONN_KIND_SECURE_SOCKET = 3,
    MX_CONN_KIND_UDP = 4,
    MX_CONN_KIND_HTTP = 6,
};
