// What the porting layer's media players call in the VM wrapper: the media
// event queue through which the players' threads report to the Java side.
#pragma once

#include <cstdint>

// Words of one media event {player id, media type, event code, value high,
// value low}.
enum : int { KM_MEDIA_EVENT_WORDS = 5 };

// Any thread. 0 posted, or dropped because no media queue exists yet; -1 when
// the queue refused it (full, or the VM is not running).
int KmMediaEventPost(const int32_t* event);
