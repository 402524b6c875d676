// The choice of the push alarm the system started the program for, over the
// porting layer's push registry store (push_registry_store.h), which keeps
// the alarms.
#pragma once

#include "push_registry_store.h"

#include <cstdint>
#include <string>

namespace PushRegistry {

// The MIDlet of the alarm the system started the program for, removed from
// the registry; HRESULT_FROM_WIN32(ERROR_NOT_FOUND) when none is due.
HRESULT OnAlarmLaunched(std::u16string& suite, std::u16string& vendor, std::u16string& midletClass);
// As above with "now" given, in Java time (UTC).
HRESULT ChooseAlarm(int64_t nowUtcMillis, std::u16string& suite, std::u16string& vendor,
                    std::u16string& midletClass);

}  // namespace PushRegistry
