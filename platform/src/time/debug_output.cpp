#include "time/debug_output.h"

#include "core/utf.h"

#include <debugapi.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace platform::debug {

namespace {

struct Output {
    std::mutex lock;
    OutputHook hook = nullptr;
    void* context = nullptr;
};

Output& TheOutput()
{
    static Output* output = new Output;
    return *output;
}

// Code page 1252 differs from Latin-1 only in 0x80-0x9F; the unassigned
// bytes there map to the same control codes as Windows maps them.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void Emit(std::u16string_view text)
{
    Output& out = TheOutput();
    std::lock_guard<std::mutex> guard(out.lock);
    if (out.hook)
        out.hook(text, out.context);
    // One line per call: a text that brings its own line end keeps just one.
    std::u16string_view line = text;
    if (!line.empty() && line.back() == u'\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == u'\r')
        line.remove_suffix(1);
    std::string utf8 = core::ToUtf8(line);
    utf8 += '\n';
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
}

}  // namespace

void SetOutputHook(OutputHook hook, void* context)
{
    Output& out = TheOutput();
    std::lock_guard<std::mutex> guard(out.lock);
    out.hook = hook;
    out.context = context;
}

}  // namespace platform::debug

void WINAPI OutputDebugStringW(LPCWSTR lpOutputString)
{
    if (!lpOutputString)
        return;
    platform::debug::Emit(std::u16string_view(lpOutputString, platform::core::Length16(lpOutputString)));
}

void WINAPI OutputDebugStringA(LPCSTR lpOutputString)
{
    if (!lpOutputString)
        return;
    std::u16string wide;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(lpOutputString); *p; ++p)
        wide += *p >= 0x80 && *p < 0xA0 ? platform::debug::kCp1252High[*p - 0x80] : char16_t(*p);
    platform::debug::Emit(wide);
}
