// Collects the debugger output of the process while a test runs.
#pragma once

#include <string>
#include <vector>

namespace utils_test {

class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // Every text handed to OutputDebugStringW, in order.
    std::vector<std::u16string> Texts() const;
    // The texts joined.
    std::u16string All() const;
    // Texts that contain needle.
    int Count(const std::u16string& needle) const;
    void Clear();
};

std::string Narrow(const std::u16string& text);

}  // namespace utils_test
