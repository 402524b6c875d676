/*
 * Wraps one library descriptor handle for the lifetime of an object: the constructor opens it,
 * GetValue reads through it and the destructor closes it. Failures to open or read go through
 * Fail, which puts the message and the library's error code into a ZvAmsException.
 */
#include "zv_ams_desc.h"

#include "kams_descriptor.h"
#include "zv_ams_env.h"

#include "utils/byte_array.h"
#include "utils/error_report.h"
#include "utils/trace_log.h"

namespace {

const char kSource[] = "ksc/CZvAmsDesc";

mxEnv* Env()
{
    return CZvAmsEnv::GetInstance().handle;
}

[[noreturn]] void Fail(const char* function, int line, const char* what, int code)
{
    std::u16string text;
    {
        ErrorReport report(TRACE_ERROR, function, line, kSource);
        report << what << ", errorCode=" << code;
        report.GetText(text);
    }
    throw ZvAmsException(text, static_cast<uint32_t>(code));
}

}  // namespace

CZvAmsDesc::CZvAmsDesc(const IByteArray& jad)
{
    int error = 0;
    KamsHandle handle = KamsJadOpen(Env(), jad.GetSize(), jad.GetBuffer(), nullptr, &error);
    // Throwing here skips the destructor, so an invalid handle is never closed.
    if (handle == KAMS_INVALID_HANDLE)
        Fail("CZvAmsDesc::CZvAmsDesc", __LINE__, "KamsJadOpen failed", error);
    handle_ = handle;
}

CZvAmsDesc::~CZvAmsDesc()
{
    const int result = KamsDescriptorClose(Env(), handle_);
    if (result != 0)
        TraceLog_PrintfA(TRACE_ERROR, "CZvAmsDesc::~CZvAmsDesc", __LINE__, false, true,
                         "KamsDescriptorClose failed, errorCode=%d", result);
    handle_ = 0;
}

std::string CZvAmsDesc::GetValue(int key) const
{
    uint32_t length = 0;
    int error = 0;
    const char* value = KamsDescriptorGetValue(Env(), handle_, key, &length, &error);
    if (error == KAMS_ERR_NO_ATTRIBUTE)
        return {};
    // A null value without an error code also throws, with errorCode=0. The missing attribute is
    // handled before this test.
    if (error != 0 || !value)
        Fail("CZvAmsDesc::GetValue", __LINE__, "KamsDescriptorGetValue failed", error);
    return std::string(value, length);
}
