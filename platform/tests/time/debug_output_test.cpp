/*
 * Checks that debug output reaches both stderr and a hook that can be set and removed.
 */
#include "time/debug_output.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The context is the vector given to SetOutputHook, so it must live until the hook is removed.
void Capture(std::u16string_view text, void* context)
{
    static_cast<std::vector<std::u16string>*>(context)->emplace_back(text);
}

TEST(OutputDebugString, WritesOneLinePerCallAndFeedsTheCaptureHook)
{
    std::vector<std::u16string> seen;
    platform::debug::SetOutputHook(Capture, &seen);
    testing::internal::CaptureStderr();
    OutputDebugStringW(u"first \u00e9\n");
    OutputDebugStringW(u"second");
    OutputDebugStringA("cp1252 \x80 \xE9\r\n");
    OutputDebugStringW(nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    platform::debug::SetOutputHook(nullptr, nullptr);
    // Stderr receives UTF-8 with one newline per call, whereas the hook gets the text with its
    // line ending unchanged. The null call adds nothing to either.
    EXPECT_EQ(err, "first \xC3\xA9\nsecond\ncp1252 \xE2\x82\xAC \xC3\xA9\n");
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"first \u00e9\n", u"second", u"cp1252 \u20ac \u00e9\r\n"}));
    OutputDebugStringW(u"after the hook is gone");
    EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
