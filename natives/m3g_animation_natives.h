// Natives of javax/microedition/m3g KeyframeSequence, AnimationController,
// AnimationTrack and RayIntersection, the animation natives of Object3D and
// the picking natives of Group.
#pragma once

#include "mx_native_table.h"

#include <cstddef>

const MxNativeEntry* M3gAnimationNatives_table(size_t* count);
