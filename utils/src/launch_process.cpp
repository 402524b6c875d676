/*
 * Starts a program and gives its process handle to the caller, who then has to close it; without a
 * pointer to receive it, the handle is closed here. On failure *process is left as it was.
 */
#include "utils/socket_stream.h"

#include "utils/error_report.h"

#include <vector>

bool LaunchProcess(const std::u16string& exeFile, const std::u16string& cmdLine, HANDLE* process)
{
    // CreateProcessW may write to the command line, so it gets a copy.
    std::vector<WCHAR> commandLine(cmdLine.begin(), cmdLine.end());
    // The copied range ends before the string's terminator, so it is added here.
    commandLine.push_back(0);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(exeFile.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                        &info)) {
        DWORD err = GetLastError();
        ErrorReport report(TRACE_ERROR, "LaunchProcess", __LINE__, "utils/LaunchProcess");
        report << "CreateProcess("
               << "strExeFile"
               << "=" << exeFile << ", "
               << "strCmdLine"
               << "=" << cmdLine << ") failed, "
               << "err"
               << "=" << err;
        return false;
    }
    // Closing this handle does not stop the new process's main thread.
    if (info.hThread)
        CloseHandle(info.hThread);
    if (process != nullptr)
        *process = info.hProcess;
    else if (info.hProcess)
        CloseHandle(info.hProcess);
    return true;
}
