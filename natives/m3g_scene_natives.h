// Natives of the javax/microedition/m3g scene graph (Object3D,
// Transformable, Node, Group, World, Camera) and of Appearance and
// Background.
#pragma once

#include "mx_native_table.h"

#include <cstddef>

const MxNativeEntry* M3gSceneNatives_table(size_t* count);
