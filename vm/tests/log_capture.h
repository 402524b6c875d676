// Collects the lines the VM writes to its log (they leave the porting layer
// as debugger output) while the object lives.
#pragma once

#include "time/debug_output.h"

#include <string>

class LogCapture {
public:
    LogCapture() { platform::debug::SetOutputHook(Collect, this); }
    ~LogCapture() { platform::debug::SetOutputHook(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool Contains(const std::string& text) const { return text_.find(text) != std::string::npos; }
    const std::string& Text() const { return text_; }

private:
    static void Collect(std::u16string_view text, void* context)
    {
        auto* self = static_cast<LogCapture*>(context);
        for (char16_t c : text)
            self->text_.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    std::string text_;
};
