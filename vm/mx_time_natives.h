// Natives of time: the wake-up of java/util/Timer after a VM suspension, the
// time-zone table behind com/sun/cldc/util/j2me/TimeZoneImpl and the
// year-dependent rule of YearRuleTimeZone.
#pragma once

// Registers them with the kit.
void mxTimeNatives_registerNatives();
