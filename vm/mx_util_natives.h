// Natives of the small utility classes: the rectangle arithmetic of
// com/moltra/util/Rectangle and the int ring buffer com/moltra/util/
// IntRingBuffer.
#pragma once

// Registers them with the kit.
void mxUtilNatives_registerNatives();
