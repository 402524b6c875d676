// Least form of the porting layer's media players, kept apart so that the
// players replace this file whole when they arrive: no media type is offered
// and no tone can be played. Each refusal is traced.
#include "zv_media.h"

#include "mx_trace.h"

const int32_t* ZvMediaTypeGetList(int32_t* count)
{
    mxTrace_warn("ZvMediaTypeGetList: no media players in this build\n");
    if (count)
        *count = 0;
    return nullptr;
}

ZvMediaController* ZvMediaTypeGetController(int32_t typeId)
{
    mxTrace_warn("ZvMediaTypeGetController: no media players in this build (type %d)\n", typeId);
    return nullptr;
}

int32_t ZvMediaTonePlayNote(int32_t note, int32_t duration, int32_t volume)
{
    mxTrace_warn("ZvMediaTonePlayNote: no tone player in this build (%d %d %d)\n", note, duration, volume);
    return -1;
}

void ZvMediaToneStopAllNotes()
{
    // No tone can have been started, so there is nothing to stop.
}
