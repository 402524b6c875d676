// Native stand-ins for what the text path needs of the runtime around it
// besides the device (device_stand_ins.cpp): the run's settings (none: the
// fonts keep their built-in cell heights), so the run's default font draws
// from the glyph cache.
#include "utils/reg_util.h"

namespace RegUtil {
DWORD GetSettingDwordByName(const WCHAR*)
{
    return 0;
}
}  // namespace RegUtil
