// Natives of the socket scheme's client and server sockets over the porting
// layer's socket API (zv_network.h), on connection records of kinds socket
// and server socket. Completions arrive later as connection events of kinds
// 1 and 2, named by the porting layer's handle (the getHandle natives).
#pragma once

#include "mx_native_table.h"

#include <cstddef>
#include <cstdint>

// Java's socket option numbers 0-4 (delay, linger, keep-alive, receive
// buffer, send buffer) as the porting layer numbers them; others unchanged.
int32_t SocketNatives_portingOption(int32_t javaOption);

const MxNativeEntry* SocketNatives_table(size_t* count);
