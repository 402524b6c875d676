// A porting layer with four media types for the media glue tests, replacing
// the stand-in players at link time. Type 2 is listed but has no handler;
// types 3 and 4 both accept "RIFF" data. Every call on a handler, every tone
// and every stop of the tones is written to one log, in order.
#pragma once

#include "zv_media.h"

#include <string>
#include <vector>

namespace media_fake {

void Reset();
// Without the list the platform offers no media types at all.
void SetListAvailable(bool available);
int ListCalls();
const std::vector<std::string>& Log();
// The fake's handler record of a type (1, 3 or 4).
ZvMediaController* Controller(int typeId);
// What ZvMediaTonePlayNote returns.
constexpr int32_t kToneResult = 7;

}  // namespace media_fake
