// Native stand-ins for what the text path needs of the runtime around it
// besides the device (device_stand_ins.cpp): the run's settings (none: the
// fonts keep their built-in cell heights), so the run's default font draws
// from the glyph cache; and the instruction-cache flush the glyph compiler
// asks for when its code area is complete (the glyph executor interprets the
// area's words as data, so there is nothing to synchronise). The run
// services are the "not provided" stand-ins: the fonts' questions (test loop,
// running suite) get the answers of a plain run, and their reports are not
// printed, since the glyph cache asks on every build of a measured loop.
#include "utils/not_provided.h"
#include "utils/reg_util.h"
#include "zv_device_services.h"

namespace RegUtil {
DWORD GetSettingDwordByName(const WCHAR*)
{
    return 0;
}
}  // namespace RegUtil

int ZvSysFlushInstructionCache(void*, int)
{
    return 1;
}

void ReportNotProvided(const char*, const char*) {}
