/*
 * Tests a report object that collects text through stream-style insertion and traces it as a
 * single line when destroyed. Most tests read the pending text directly or through GetText; those
 * that check the traced line close an inner scope first, because nothing is traced earlier.
 */
#include "utils/error_report.h"
#include "utils/exceptions.h"
#include "utils/string_util.h"

#include "trace_capture.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorReport, WritesOneLineWhenDestroyed)
{
    utils_test::TraceCapture trace;
    {
        ErrorReport report(TRACE_ERROR, "CEvent::CEvent", __LINE__, "utils/CEvent");
        report << "CreateEvent(" << u"name" << ") failed, "
               << "err"
               << "=" << 5UL;
        EXPECT_TRUE(trace.Texts().empty());
    }
    EXPECT_EQ(trace.Texts(),
              std::vector<std::u16string>{u"[ERROR][CEvent::CEvent]CreateEvent(name) failed, err=5\n"});
}

TEST(ErrorReport, AppendFormsOfEveryArgumentType)
{
    utils_test::TraceCapture trace;
    // The placeholders are filled in the order of insertion: 16 goes to %1 and the pointer to %2.
    ParamString leak("%1 bytes at %2");
    leak << 16 << reinterpret_cast<const void*>(0x1000);
    ErrorReport report(-1, nullptr, __LINE__, "test");
    report << -42 << "|" << 4294967295u << "|" << reinterpret_cast<const void*>(0xBEEF) << "|";
    report.AppendHex(reinterpret_cast<const void*>(0xA));
    report << "|" << std::string("\xE9") << "|" << IOException(u"m", 1) << "|" << std::logic_error("w") << "|"
           << leak;
    // An inserted pointer gets a "0x" prefix, whereas AppendHex and ParamString write bare digits.
    // The byte 0xE9 is widened as a signed char, -23, which is 0xFFE9 in 16 bits.
    EXPECT_EQ(report.text,
              u"-42|4294967295|0x0000BEEF|0000000A|\uFFE9|IOException(m)|std::logic_error(w)|"
              u"16 bytes at 00001000");
}

TEST(ErrorReport, GetTextDropsTheLevelTagOnly)
{
    utils_test::TraceCapture trace;
    // The level never shows in the result, whether or not it is a known one; the function tag
    // appears whenever a name was given.
    struct Case {
        int level;
        const char* function;
        std::u16string text;
    } cases[] = {
        {-1, "F", u"[F]x"}, {1, "F", u"[F]x"}, {0, nullptr, u"x"}, {2, "A::B", u"[A::B]x"}, {7, nullptr, u"x"},
    };
    for (const auto& c : cases) {
        ErrorReport report(c.level, c.function, __LINE__, "test");
        report << "x";
        std::u16string out;
        report.GetText(out);
        EXPECT_EQ(out, c.text) << c.level;
    }
}

TEST(ErrorReport, TextIsWrittenUpToTheFirstNul)
{
    utils_test::TraceCapture trace;
    {
        ErrorReport report(TRACE_WARN, nullptr, __LINE__, "test");
        // The explicit length 5 keeps the embedded NUL and "cd" in the string; without it the
        // literal would already end at "ab".
        report << std::u16string(u"ab\0cd", 5);
    }
    EXPECT_EQ(trace.Texts(), std::vector<std::u16string>{u"[WARN]ab\n"});
}

}  // namespace
