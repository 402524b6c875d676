// Services of the VM side and of the porting layer that the host calls.
// Input, key table, display-size and refresh events go to the VM through
// its service API (km_service.h). The porting layer's editor and scroll-bar
// peers are declared in zv_native_peers.h.
#pragma once

#include <windows.h>

#include "km_service.h"
#include "ovms.h"
#include "zv_native_peers.h"

#include <string>
#include <vector>

// Test-run loader (host/jvm_midlet_loader.h): begins a test loop with its
// first test; negative when that cannot be loaded.
HRESULT JvmMidletLoader_BeginTckLoop(const std::u16string& jadFile, DWORD domainId);

// Test-run loader: the next test of a test loop (negative when there is none,
// E_FAIL while no loop is active), and the transient suite's record (1).
HRESULT JvmMidletLoader_NextTest();
int JvmMidletLoader_FillSuiteInfo(OVMS_SuiteInfo* record);
