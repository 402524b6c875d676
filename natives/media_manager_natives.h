// Natives of the media manager (protocols, capture encodings), the data-sink
// and option classes, the capture classes, the record controller and the
// realtime MIDI control.
#pragma once

#include "mx_native_table.h"

#include <cstddef>

inline constexpr char kMediaManagerClass[] = "com/moltra/media/MediaManager";
inline constexpr char kDataSinkFactoryClass[] = "com/moltra/media/DataSinkFactory";
inline constexpr char kMmapiOptionsClass[] = "com/moltra/media/option/mmapi/MMAPIOptions";
inline constexpr char kMediaInputDeviceClass[] = "com/moltra/media/core/MediaInputDevice";
inline constexpr char kMediaInputDeviceControlClass[] = "com/moltra/media/core/MediaInputDeviceControl";
inline constexpr char kMediaRecordControllerClass[] = "com/moltra/media/core/MediaRecordController";
inline constexpr char kRealtimeMidiControlClass[] = "com/moltra/media/core/RealtimeMIDIControl";
// The content types the VM wrapper keeps for the media core.
inline constexpr char kMediaContentTypesClass[] = "com/moltra/media/core/MediaContentTypes";

const MxNativeEntry* MediaManagerNatives_table(size_t* count);

struct ZvMediaController;
// The realtime MIDI device's controller record (its operations answer fixed
// values: the platform offers no such device).
const ZvMediaController* MediaRealtimeMidiRecord();
