// Sending an SMS for a MIDlet without blocking the VM's execution thread:
// the send's arguments are written into an AsyncFuncRunner, whose thread runs
// MixedSmsMsgSendFunc over them; the outcome reaches Java as messaging event
// 1 (sent) or 4 (failed) of the connection.
#pragma once

#include "utils/byte_array.h"
#include "utils/byte_array_streams.h"
#include "utils/data_stream.h"

#include <windows.h>

#include <string>

class AsyncFuncRunner {
public:
    using Func = void (*)(IDataInputStream& args);

    AsyncFuncRunner(Func func, const char* name, DWORD stackSize = 4096);
    // Starts the thread when Flush was not called; a failure is traced.
    ~AsyncFuncRunner();
    AsyncFuncRunner(const AsyncFuncRunner&) = delete;
    AsyncFuncRunner& operator=(const AsyncFuncRunner&) = delete;

    // The arguments, little-endian, read back in the same order.
    IDataOutputStream& Args() { return writer_; }
    // Hands a copy of the arguments to a new thread that runs the function
    // once; throws Win32Exception "CreateThread() failed, ..." when no thread
    // can be made. The thread's handle (the caller closes it), or null when
    // the function already ran.
    HANDLE Flush();

    static DWORD WINAPI CppThreadProc(void* job);

private:
    ByteArray args_;
    GeneralByteArrayOutputStream stream_{args_};
    DataOutputStream writer_{stream_};
    Func func_;
    std::string name_;
    DWORD stackSize_;
};

// Arguments: recipient (wide string), destination port (-1 none), binary
// flag (byte), length (bytes or UTF-16 units), binary buffer and text buffer
// addresses (32-bit, the caller's and still pinned), connection handle.
void MixedSmsMsgSendFunc(IDataInputStream& args);
