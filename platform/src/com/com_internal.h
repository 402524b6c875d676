// What the COM core and the platform's own classes share.
#pragma once

#include <objbase.h>

namespace platform::com {

// The platform's own classes: each creates an object and asks it for riid.
HRESULT CreateImagingFactory(REFIID riid, void** ppv);
HRESULT CreatePocketOutlookApplication(REFIID riid, void** ppv);
HRESULT CreateSdpRecord(REFIID riid, void** ppv);
HRESULT CreateFilterGraph(REFIID riid, void** ppv);

}  // namespace platform::com
