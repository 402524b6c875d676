// Natives of the sms scheme of the wireless messaging API over the porting
// layer's ZvWma functions (zv_wma.h): open and close SMS connections, count
// segments, send, and copy a received message into a ZvtWmaMessage. Sending
// and arrival are reported later as messaging events (KMWmaEventPost).
#pragma once

#include "mx_native_table.h"

#include <cstddef>

inline constexpr char kNativeSmsClass[] = "jp/co/ornix/cldc/wireless/messaging/SMSNative";
inline constexpr char kZvtWmaMessageClass[] = "jp/co/ornix/cldc/wireless/messaging/ZvtWmaMessage";
inline constexpr char kWmaEventThreadClass[] = "jp/co/ornix/cldc/wireless/messaging/WmaEventThread";

const MxNativeEntry* SmsNatives_table(size_t* count);

// Declares ZvtWmaMessage (with the fields the receive native fills) to the
// kit's class library; a second call changes nothing.
void SmsNatives_declareClasses();
