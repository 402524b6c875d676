// CeGetCallerTrust: the device decides how far it trusts its programs. A
// device here trusts every program fully unless its profile says otherwise,
// so that a start on an uncertified device can be tried.
#include "core/device_root.h"

#include <kfuncs.h>

DWORD WINAPI CeGetCallerTrust(void)
{
    const int64_t level = platform::device::ProfileInt("caller.trust", OEM_CERTIFY_TRUST);
    return level == OEM_CERTIFY_FALSE || level == OEM_CERTIFY_RUN ? static_cast<DWORD>(level) : OEM_CERTIFY_TRUST;
}
