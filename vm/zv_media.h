// The porting layer's media players as the VM side calls them: the media-type
// handler records, single tones, and nothing more. Until the players
// themselves are built, zv_media_standin.cpp answers these calls.
#pragma once

#include <cstdint>

// The handler record of one media type. The porting layer owns it for the
// process; the VM side keeps pointers to it.
struct ZvMediaController {
    int32_t typeId;
    // 1 when the data is of this type.
    int32_t (*isContentType)(const uint8_t* data, int32_t length);
    int32_t (*close)(int32_t player);
    int32_t (*suspend)(int32_t player);
    int32_t (*resume)(int32_t player);
};
static_assert(sizeof(ZvMediaController) == 20);

// The platform's media type ids (count through the pointer), or null.
const int32_t* ZvMediaTypeGetList(int32_t* count);
// The handler record of a type id, or null for an unknown one.
ZvMediaController* ZvMediaTypeGetController(int32_t typeId);
// Sounds one tone; the player's result.
int32_t ZvMediaTonePlayNote(int32_t note, int32_t duration, int32_t volume);
// Stops every single tone still sounding.
void ZvMediaToneStopAllNotes();
