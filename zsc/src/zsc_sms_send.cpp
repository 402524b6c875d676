/*
 * Runs a function once on its own thread over a serialized copy of its arguments, and supplies the
 * function that sends an SMS that way. Flush packs name, bytes and function into a heap job,
 * CppThreadProc takes the job over and decodes it, and MixedSmsMsgSendFunc sends and posts the
 * outcome to the connection handle. The thread holds no pointer to the runner, which may be
 * destroyed while the job runs.
 */
#include "zsc_sms_send.h"

#include "km_notifiers.h"
#include "mixed_sms_send_api.h"

#include "utils/error_report.h"
#include "utils/exceptions.h"
#include "utils/trace_log.h"

#include <memory>

namespace {

struct AsyncJob {
    std::string name;
    ByteArray args;
    AsyncFuncRunner::Func func;
};

void LogCaught(const char16_t* prefix, const CppException& e)
{
    std::u16string text;
    FormatException(text, e);
    TraceLog_PrintfW(TRACE_ERROR, "zsc_sms_send", __LINE__, false, true, u"%s%s", prefix, text.c_str());
}

}  // namespace

AsyncFuncRunner::AsyncFuncRunner(Func func, const char* name, DWORD stackSize)
    : func_(func), name_(name), stackSize_(stackSize)
{
}

AsyncFuncRunner::~AsyncFuncRunner()
{
    // An exception leaving a destructor would terminate the program, so a failed start ends here
    // in the log.
    try {
        HANDLE thread = Flush();
        if (thread)
            CloseHandle(thread);
    } catch (const CppException& e) {
        LogCaught(u"AsyncFuncRunner::~AsyncFuncRunner, Caught ", e);
    }
}

HANDLE AsyncFuncRunner::Flush()
{
    // A null func_ marks a job already handed over, so the destructor does not run it again after
    // an explicit Flush.
    if (!func_)
        return nullptr;
    auto job = std::make_unique<AsyncJob>(AsyncJob{name_, args_, func_});
    // Created suspended so that ownership of the job is settled before the thread can run and
    // delete it.
    HANDLE thread = CreateThread(nullptr, stackSize_, &AsyncFuncRunner::CppThreadProc, job.get(),
                                 CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) {
        // Read first, since building the report may overwrite the thread's last error.
        DWORD err = GetLastError();
        std::u16string text;
        {
            ErrorReport report(TRACE_ERROR, "AsyncFuncRunner::Flush", __LINE__, "zsc/AsyncFuncRunner");
            report << "CreateThread() failed, "
                   << "err"
                   << "=" << err;
            report.GetText(text);
        }
        throw Win32Exception(text, err);
    }
    // From here the thread owns the job. When creation fails, job still frees it and func_ stays
    // set, so the destructor tries once more.
    job.release();
    func_ = nullptr;
    ResumeThread(thread);
    return thread;
}

DWORD WINAPI AsyncFuncRunner::CppThreadProc(void* data)
{
    std::unique_ptr<AsyncJob> job(static_cast<AsyncJob*>(data));
    if (!job) {
        TraceLog_PrintfA(TRACE_ERROR, "AsyncFuncRunner::CppThreadProc", __LINE__, false, true, "pData is NULL");
        return static_cast<DWORD>(-1);
    }
    // An exception that left the thread procedure would end the whole process.
    try {
        GeneralByteArrayInputStream stream(job->args);
        DataInputStream reader(stream);
        job->func(reader);
    } catch (const CppException& e) {
        std::u16string text;
        FormatException(text, e);
        TraceLog_PrintfA(TRACE_ERROR, "AsyncFuncRunner::CppThreadProc", __LINE__, false, true,
                         "ThreadFunc[%s], Caught ", job->name.c_str());
        TraceLog_PrintfW(TRACE_ERROR, "AsyncFuncRunner::CppThreadProc", __LINE__, false, true, u"%s", text.c_str());
    } catch (...) {
        TraceLog_PrintfA(TRACE_ERROR, "AsyncFuncRunner::CppThreadProc", __LINE__, false, true,
                         "ThreadFunc[%s], Caught unknown exception", job->name.c_str());
    }
    return 0;
}

void MixedSmsMsgSendFunc(IDataInputStream& args)
{
    std::u16string recipient;
    int32_t port = -1;
    uint8_t binary = 0;
    int32_t length = 0;
    uint32_t binaryBuffer = 0;
    uint32_t textBuffer = 0;
    int32_t handle = 0;
    args >> recipient >> port >> binary >> length >> binaryBuffer >> textBuffer >> handle;

    HRESULT hr = E_FAIL;
    auto send = [&] {
        if (binary)
            return MixedSmsSendApi::SendBinarySmsMsg(
                recipient, port, length, reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(binaryBuffer)));
        return MixedSmsSendApi::SendTextSmsMsg(recipient, port, length,
                                               reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(textBuffer)));
    };
    try {
        hr = send();
        // A recipient starting with 0 gets one more attempt, whose result replaces the first. An
        // exception from the first send skips the retry.
        if (hr < 0 && !recipient.empty() && recipient[0] == u'0') {
            TraceLog_PrintfA(TRACE_WARN, "MixedSmsMsgSendFunc", __LINE__, false, true,
                             "SendMsg in national region fail !! retry again.");
            hr = send();
        }
    } catch (const CppException& e) {
        LogCaught(u"Caught ", e);
        hr = E_FAIL;
    }
    // A non-negative HRESULT counts as sent, S_FALSE (1) included.
    if (hr < 0) {
        TraceLog_PrintfA(TRACE_ERROR, "MixedSmsMsgSendFunc", __LINE__, false, true,
                         "KMWmaEventPost(%d, KM_WMA_EVENT_IO_ERROR)", handle);
        KMWmaEventPost(handle, 4, 0);
    } else {
        KMWmaEventPost(handle, 1, 0);
    }
}
