/*
 * Holds one AMS environment for the whole process, built over the C heap and reached through
 * GetInstance. A failed creation is put into words by ErrorReport and thrown with its error code,
 * while a failed finalisation in the destructor is just traced.
 */
#include "zv_ams_env.h"

#include "kams_descriptor.h"

#include "utils/error_report.h"
#include "utils/trace_log.h"

#include <cstdlib>

namespace {

const char kSource[] = "ovc/CZvAmsEnv";

void* CrtAlloc(int size)
{
    // A negative int would become a huge size_t in malloc, so sizes below 1 give null at once.
    return size > 0 ? std::malloc(static_cast<size_t>(size)) : nullptr;
}
void CrtFree(void* pointer)
{
    std::free(pointer);
}

}  // namespace

CZvAmsEnv::CZvAmsEnv() : CZvAmsEnv(&CrtAlloc, &CrtFree) {}

CZvAmsEnv::CZvAmsEnv(mxEnvAllocFunc alloc, mxEnvFreeFunc free)
{
    int errorCode = 0;
    mxEnv* env = mxEnvInitializeWithHeapManager(alloc, free, &errorCode);
    if (errorCode != 0 || !env) {
        std::u16string text;
        {
            ErrorReport report(TRACE_ERROR, "CZvAmsEnv::CZvAmsEnv", __LINE__, kSource);
            report << "mxEnvInitializeWithHeapManager failed, "
                   << "errorCode"
                   << "=" << errorCode;
            // The text is copied out because the exception needs it after the report's block has
            // ended.
            report.GetText(text);
        }
        throw ZvAmsException(text, static_cast<uint32_t>(errorCode));
    }
    handle = env;
}

CZvAmsEnv::~CZvAmsEnv()
{
    int result = KamsEnvFinalize(handle);
    if (result != 0)
        TraceLog_PrintfA(TRACE_ERROR, "CZvAmsEnv::~CZvAmsEnv", __LINE__, false, true,
                         "KamsEnvFinalize failed, errorCode=%d", result);
    handle = nullptr;
}

namespace {
// Made during static initialisation: a failure ends the program before
// WinMain.
CZvAmsEnv g_amsEnv;
}  // namespace

CZvAmsEnv& CZvAmsEnv::GetInstance()
{
    return g_amsEnv;
}
