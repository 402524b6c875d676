// Natives of the javax/microedition/m3g appearance classes: PolygonMode,
// CompositingMode, Fog, Material, Texture2D, and the parts of Appearance
// and Background beyond their creation.
#pragma once

#include "mx_native_table.h"

#include <cstddef>

const MxNativeEntry* M3gAppearanceNatives_table(size_t* count);
