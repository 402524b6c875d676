// Natives of the PIM factory's serial formats (vCard and vCalendar import
// and export through the porting layer, zv_pim.h) and of the handler that
// receives the serial text byte by byte. No native throws; statuses go into
// the result arrays the Java side passes.
#pragma once

#include "mx_native_table.h"

#include <cstddef>

inline constexpr char kPimFactoryClass[] = "javax/microedition/pim/PIMFactory";
inline constexpr char kSerialFormatHandlerClass[] = "com/moltra/micro/pim/SerialFormatHandler";

const MxNativeEntry* PimSerialNatives_table(size_t* count);
