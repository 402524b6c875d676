#include "utils/trace_log.h"

#include "trace_capture.h"

#include <gtest/gtest.h>

namespace {

TEST(TraceLog, LineIsTagFunctionMessageAndNewline)
{
    utils_test::TraceCapture trace;
    TraceLog_PrintfA(TRACE_ERROR, "A::B", 1, false, true, "x=%d %s", 5, "y");
    TraceLog_PrintfW(TRACE_WARN, "W", 1, false, true, u"%s|%S", u"w\u00e9", "n");
    TraceLog_PrintfA(TRACE_INFO, nullptr, 1, false, false, "no newline");
    TraceLog_PrintfA(5, "", 1, false, true, "plain");
    TraceLog_PrintfA(-1, "F", 1, true, true, "unbounded %d", 7);
    TraceLog_PrintfA(TRACE_INFO, "N", 1, false, true, "\xE9");
    EXPECT_EQ(trace.Texts(), (std::vector<std::u16string>{
                                 u"[ERROR][A::B]x=5 y\n",
                                 u"[WARN][W]w\u00e9|n\n",
                                 u"[INFO]no newline",
                                 u"[]plain\n",
                                 u"[F]unbounded 7\n",
                                 u"[INFO][N]\uFFE9\n",
                             }));
}

TEST(TraceLog, BoundedLinesAreCutTo256Units)
{
    utils_test::TraceCapture trace;
    std::string message(300, 'm');
    TraceLog_PrintfA(-1, nullptr, 1, false, true, "%s", message.c_str());
    TraceLog_PrintfA(-1, nullptr, 1, false, false, "%s", message.c_str());
    std::u16string wide(300, u'w');
    TraceLog_PrintfW(TRACE_ERROR, "F", 1, false, true, u"%s", wide.c_str());
    auto texts = trace.Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], std::u16string(254, u'm') + u"\n");
    EXPECT_EQ(texts[1], std::u16string(255, u'm'));
    EXPECT_EQ(texts[2].size(), 255u);
    EXPECT_EQ(texts[2].substr(0, 11), u"[ERROR][F]w");
    EXPECT_EQ(texts[2].back(), u'\n');
}

TEST(TraceLog, LongComposedTextsReachTheDebuggerInPieces)
{
    utils_test::TraceCapture trace;
    std::u16string text(500, u'z');
    TraceLog_OutputDebugString(text.c_str(), static_cast<int>(text.size()));
    auto texts = trace.Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].size(), 240u);
    EXPECT_EQ(texts[1].size(), 240u);
    EXPECT_EQ(texts[2].size(), 20u);

    trace.Clear();
    std::string message(400, 'u');
    TraceLog_PrintfA(TRACE_INFO, "F", 1, true, true, "%s", message.c_str());
    EXPECT_EQ(trace.All(), u"[INFO][F]" + std::u16string(400, u'u') + u"\n");
}

}  // namespace
