// Natives of the Java repeat rule (a native PimRepeatRule per rule, its
// fields, exception dates, comparison, copy and date expansion) and of the
// calendar enumeration that walks a native date list. Dates cross as int[7]
// {year, month from 0, day, hour, minute, second, milliseconds}; statuses are
// those of the PIM data model (pim_model.h). No native throws.
#pragma once

#include "mx_native_table.h"

#include <cstddef>

inline constexpr char kRepeatRuleClass[] = "javax/microedition/pim/RepeatRule";
inline constexpr char kCalendarEnumerationClass[] = "javax/microedition/pim/PIMCalendarEnumeration";

const MxNativeEntry* PimRepeatRuleNatives_table(size_t* count);
