// The native UI peers: controls of the VM window (editor, scroll bar) that
// stand in for toolkit components. The toolkit starts them last, with the
// style options it was started with.
//
// VM execution thread only.
#pragma once

// 0 when the peers are ready, a negative code when the toolkit must not
// start.
int ZvNativePeersInitialize(int optionCount, const char* const* options);
