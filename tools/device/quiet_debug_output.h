// Holds the tool's standard error shut while the runtime's code it calls
// writes its progress and warnings to the debugger output: what the tool was
// asked for is said by the tool.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace tools::device {

class QuietDebugOutput {
public:
    QuietDebugOutput()
    {
        std::fflush(stderr);
        saved_ = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
    }
    ~QuietDebugOutput()
    {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
        }
    }
    QuietDebugOutput(const QuietDebugOutput&) = delete;
    QuietDebugOutput& operator=(const QuietDebugOutput&) = delete;

private:
    int saved_ = -1;
};

}  // namespace tools::device
