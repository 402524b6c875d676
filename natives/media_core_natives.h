// Natives of the media core's type, profile, buffer and stream classes: the
// media types' controller records found and probed, buffers pinned and
// checked, and the stream classes over a porting layer that offers no
// streams.
#pragma once

#include "mx_native_table.h"

#include <cstddef>

inline constexpr char kMediaTypeClass[] = "com/moltra/media/core/MediaType";
inline constexpr char kMediaProfileClass[] = "com/moltra/media/core/MediaProfile";
inline constexpr char kMediaBufferClass[] = "com/moltra/media/core/MediaBuffer";
inline constexpr char kMediaStreamClass[] = "com/moltra/media/core/MediaStream";
// The tone players' synchronised groups.
inline constexpr char kMediaToneGroupClass[] = "com/moltra/media/core/MediaToneGroup";

const MxNativeEntry* MediaCoreNatives_table(size_t* count);
