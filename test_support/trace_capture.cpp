/*
 * Keeps debugger text in one global list, filled by a hook and guarded by a mutex. List and hook
 * belong to the process, not to an object: a new capture empties the list and a destroyed one
 * unhooks, so keep one alive at a time.
 */
#include "trace_capture.h"

#include "time/debug_output.h"

#include <mutex>

namespace utils_test {

namespace {

std::mutex g_mutex;
std::vector<std::u16string> g_texts;

void Hook(std::u16string_view text, void*)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_texts.emplace_back(text);
}

}  // namespace

TraceCapture::TraceCapture()
{
    Clear();
    platform::debug::SetOutputHook(&Hook, nullptr);
}

TraceCapture::~TraceCapture()
{
    platform::debug::SetOutputHook(nullptr, nullptr);
}

std::vector<std::u16string> TraceCapture::Texts() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_texts;
}

std::u16string TraceCapture::All() const
{
    std::u16string all;
    // Texts() returns a copy, so the lock is not held while joining.
    for (const auto& t : Texts())
        all += t;
    return all;
}

// Counts texts, not occurrences: "abab" counts once for "ab".
int TraceCapture::Count(const std::u16string& needle) const
{
    int n = 0;
    for (const auto& t : Texts())
        if (t.find(needle) != std::u16string::npos)
            ++n;
    return n;
}

void TraceCapture::Clear()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_texts.clear();
}

std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace utils_test
