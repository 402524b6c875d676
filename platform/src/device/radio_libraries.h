// The radio's device libraries: "ril.dll" (radio interface layer), "sms.dll"
// (SMS API) and "wap.dll" (WAP datagrams), front ends over the simulated
// radio network (sim/radio). Programs load them and bind by name.
//
// Profile keys read at each call:
//   radio.result=inside|delayed|never  when RIL_SendMsg's result arrives:
//       before the call returns, after it (default), or not at all
//   radio.refused_ril_ports=<n,n,...>  RIL port indices the radio refuses
//   wap.busy_ports=<n,n,...>           WDP ports that another program holds
#pragma once

#include "module/library_table.h"

#include <vector>

namespace platform::device {

std::vector<module::LibraryExport> RilExports();
std::vector<module::LibraryExport> SmsExports();
std::vector<module::LibraryExport> WapExports();

// Control API: RIL handles opened and closed by this process.
int RilOpenCount();
int RilCloseCount();
// Control API: while held, an SMS taken from the network goes to the inbox
// and its message notification waits.
void HoldRilNotifications(bool hold);

}  // namespace platform::device
