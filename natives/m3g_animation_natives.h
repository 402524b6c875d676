// Natives of javax/microedition/m3g KeyframeSequence, AnimationController
// and AnimationTrack, and the animation natives of Object3D.
#pragma once

#include "mx_native_table.h"

#include <cstddef>

const MxNativeEntry* M3gAnimationNatives_table(size_t* count);
