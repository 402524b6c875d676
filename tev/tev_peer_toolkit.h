// The toolkit as the porting layer's native peers see it (ZvPeerToolkit):
// the program hands this table to the peers before the first run, so the
// toolkit's scroll bars and text boxes get their native controls.
#pragma once

#include "zv_native_peers.h"

const ZvPeerToolkit* TevPeerToolkit_table();
