// Natives of javax/microedition/m3g/Transform: 4x4 matrices in the engine.
#pragma once

#include "mx_native_table.h"

#include <cstddef>

const MxNativeEntry* M3gTransformNatives_table(size_t* count);
