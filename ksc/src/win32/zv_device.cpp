#include "zv_device.h"

#include "utils/trace_log.h"

// The device has no vibrator or backlight-flash driver here, and nothing can
// start either (no start call exists), so there is never one to stop.
int ZvDeviceStopVibration()
{
    return 1;
}

int ZvDeviceStopBacklightFlash()
{
    TraceLog_PrintfA(TRACE_NONE, nullptr, __LINE__, false, false, "\n ZvDeviceStopBacklightFlash\n");
    return 1;
}
