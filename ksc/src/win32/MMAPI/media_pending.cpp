// Single tones and the tone scheduler are not in this build
// yet: tones are refused with a trace and the hooks do nothing.
#include "zv_media.h"

#include "utils/trace_log.h"

int32_t ZvMediaTonePlayNote(int32_t, int32_t, int32_t)
{
    TraceLog_PrintfA(TRACE_WARN, "ZvMediaTonePlayNote", __LINE__, false, false,
                     "ZvMediaTonePlayNote: not provided\n");
    return -1;
}

void ZvMediaToneStopAllNotes() {}

int ToneSeq_Init()
{
    return 1;
}

int ToneSeq_Fini()
{
    return 1;
}

void ToneSeq_Suspend() {}
void ToneSeq_Resume() {}
