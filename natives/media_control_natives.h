// Natives of the media core's player control and of its controller classes:
// a Java player drives its porting-layer player through the media type's
// controller record, and each controller class through one sub-table of it.
#pragma once

#include "mx_native_table.h"

#include <cstddef>

inline constexpr char kMediaControlClass[] = "com/moltra/media/core/MediaControl";
inline constexpr char kMediaVolumeControllerClass[] = "com/moltra/media/core/MediaVolumeController";
inline constexpr char kMediaEventControllerClass[] = "com/moltra/media/core/MediaEventController";
inline constexpr char kMediaUserControllerClass[] = "com/moltra/media/core/MediaUserController";
inline constexpr char kMediaStopControllerClass[] = "com/moltra/media/core/MediaStopController";
inline constexpr char kMediaTempoControllerClass[] = "com/moltra/media/core/MediaTempoController";
inline constexpr char kMediaSpeedControllerClass[] = "com/moltra/media/core/MediaSpeedController";
inline constexpr char kMediaPitchControllerClass[] = "com/moltra/media/core/MediaPitchController";
inline constexpr char kMediaMetaDataControllerClass[] = "com/moltra/media/core/MediaMetaDataController";
inline constexpr char kMediaMidiControllerClass[] = "com/moltra/media/core/MediaMIDIController";
inline constexpr char kMediaVideoControllerClass[] = "com/moltra/media/core/MediaVideoController";
inline constexpr char kMediaFrameControllerClass[] = "com/moltra/media/core/MediaFrameController";
inline constexpr char kMediaSnapshotControllerClass[] = "com/moltra/media/core/MediaSnapshotController";
inline constexpr char kMediaSyncControllerClass[] = "com/moltra/media/core/MediaSyncController";
inline constexpr char kMediaToneSeqControllerClass[] = "com/moltra/media/core/MediaToneSeqController";

const MxNativeEntry* MediaControlNatives_table(size_t* count);
