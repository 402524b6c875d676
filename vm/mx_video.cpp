#include "mx_video.h"

#include "mx_sections.h"

struct mxVideoState {
    ZvVideoProperty property;
    int valid;
};

// Forgotten with the VM sections: every run fetches the record anew.
MX_VMBSS(mxVideoState, g_mxVideo);

const ZvVideoProperty* mxVideo_getProperty()
{
    ZvGetVideoProperty(&g_mxVideo.property);
    g_mxVideo.valid = 1;
    return &g_mxVideo.property;
}

const ZvVideoProperty* mxVideo_getCachedProperty()
{
    return g_mxVideo.valid ? &g_mxVideo.property : nullptr;
}
