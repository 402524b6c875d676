// Natives of the datagram scheme over the porting layer's datagram API
// (zv_network.h), on connection records of kind datagram, and of its helper
// class: the host-name query queue and the lookups that report into it.
// Completions arrive later as connection events of kind 4, named by the
// porting layer's handle (the getHandle native).
#pragma once

#include "mx_native_table.h"

#include <cstddef>

const MxNativeEntry* DatagramNatives_table(size_t* count);
