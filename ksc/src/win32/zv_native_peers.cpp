#include "zv_native_peers.h"

int ZvNativePeersInitialize(int optionCount, const char* const* options)
{
    // No style option concerns the peers, and no peer needs setting up
    // before its first component is created.
    return 0;
}
