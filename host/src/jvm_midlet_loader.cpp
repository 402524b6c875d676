// Least form of the test-run loader until it is built: no test loop can
// begin, so there is never a next test nor a transient suite.
#include "host/vm_services.h"

#include "utils/trace_log.h"

HRESULT JvmMidletLoader_BeginTckLoop(const std::u16string&, DWORD)
{
    TraceLog_PrintfA(TRACE_ERROR, "JvmMidletLoader_BeginTckLoop", __LINE__, false, true, "not provided");
    return E_NOTIMPL;
}

HRESULT JvmMidletLoader_NextTest() { return E_FAIL; }

int JvmMidletLoader_FillSuiteInfo(OVMS_SuiteInfo*)
{
    TraceLog_PrintfA(TRACE_ERROR, "JvmMidletLoader_FillSuiteInfo", __LINE__, false, true, "not provided");
    return 0;
}
