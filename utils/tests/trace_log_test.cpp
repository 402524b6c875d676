/*
 * Checks how trace calls compose a line and how it reaches the debugger output, which TraceCapture
 * records. A line consists of tag, function name, message and optional newline. Bounded calls work
 * in fixed buffers and cut long text, while unbounded ones keep it whole; the output function
 * hands long text on in pieces. The tests also hold that no cut splits a character and that narrow
 * text is read as UTF-8 where it is valid.
 */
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
    // An unknown level leaves empty brackets, while -1 drops the tag altogether. A null or empty
    // function name drops its brackets.
    TraceLog_PrintfA(5, "", 1, false, true, "plain");
    TraceLog_PrintfA(-1, "F", 1, true, true, "unbounded %d", 7);
    TraceLog_PrintfA(TRACE_INFO, "N", 1, false, true, "\xE9");
    EXPECT_EQ(trace.Texts(), (std::vector<std::u16string>{
                                 u"[ERROR][A::B]x=5 y\n",
                                 u"[WARN][W]w\u00e9|n\n",
                                 u"[INFO]no newline",
                                 u"[]plain\n",
                                 u"[F]unbounded 7\n",
                                 u"[INFO][N]\u00E9\n",
                             }));
}

TEST(TraceLog, NarrowTextIsTracedAsUtf8WithStrayBytesAsLatin1)
{
    // Bytes are decoded as UTF-8 only if the sequence is complete and well formed. Otherwise its
    // bytes are taken singly as Latin-1, so nothing is lost from the trace.
    const struct {
        const char* text;
        std::u16string traced;
    } cases[] = {
        {"\xE2\x82\xAC 5", u"\u20AC 5"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
        {"caf\xE9", u"caf\u00E9"},                                    // Latin-1
        {"\xE2\x82x", u"\u00E2\u0082x"},                              // a sequence broken off
        {"\xC0\xAF\xED\xA0\x80", u"\u00C0\u00AF\u00ED\u00A0\u0080"},  // overlong, surrogate
        {"\xF4\x90\x80\x80", u"\u00F4\u0090\u0080\u0080"},            // above U+10FFFF
        {"end \xE2\x82", u"end \u00E2\u0082"},                        // not cut by the buffer: kept
    };
    for (const auto& c : cases) {
        // Both ways of composing a line have to decode alike. The capture is created anew for each
        // run, so the text compared belongs to one call.
        for (bool unbounded : {false, true}) {
            utils_test::TraceCapture trace;
            TraceLog_PrintfA(-1, "F", 1, unbounded, false, "%s", c.text);
            EXPECT_EQ(trace.All(), u"[F]" + c.traced) << c.text << " unbounded " << unbounded;
        }
    }
}

TEST(TraceLog, CutsNeverSplitACharacter)
{
    utils_test::TraceCapture trace;
    // The narrow buffer keeps 255 bytes: the euro sign's first two.
    TraceLog_PrintfA(-1, nullptr, 1, false, false, "%s\xE2\x82\xAC", std::string(253, 'a').c_str());
    // The line keeps 254 units before its newline: the pair's first half.
    TraceLog_PrintfW(-1, nullptr, 1, false, true, u"%s\U0001F600", std::u16string(253, u'w').c_str());
    // The message buffer keeps 255 units.
    TraceLog_PrintfW(-1, nullptr, 1, false, false, u"%s\U0001F600", std::u16string(254, u'v').c_str());
    // Each cut gives up the whole character: the two euro bytes are dropped, not shown as Latin-1,
    // because here the buffer broke the sequence. The second line has 253 units and its newline,
    // the third 254 units.
    EXPECT_EQ(trace.Texts(),
              (std::vector<std::u16string>{std::u16string(253, u'a'), std::u16string(253, u'w') + u"\n",
                                           std::u16string(254, u'v')}));

    // The debugger's pieces of a long text end before a pair they would cut.
    trace.Clear();
    // The text has 491 units and a piece takes up to 240. The pair sits at units 240 and 241, so
    // the first piece stops at 239, the second starts with the pair and is full, and 12 units
    // remain for the third.
    const std::u16string text = std::u16string(239, u'z') + u"\U0001F600" + std::u16string(250, u'y');
    TraceLog_OutputDebugString(text.c_str(), static_cast<int>(text.size()));
    auto pieces = trace.Texts();
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], std::u16string(239, u'z'));
    EXPECT_EQ(pieces[1].substr(0, 2), u"\U0001F600");
    EXPECT_EQ(pieces[1].size(), 240u);
    EXPECT_EQ(trace.All(), text);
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
    // The 256 units include the terminator. That leaves 255, of which the newline takes one, so
    // 254 of the 300 characters survive.
    EXPECT_EQ(texts[0], std::u16string(254, u'm') + u"\n");
    EXPECT_EQ(texts[1], std::u16string(255, u'm'));
    // The prefix counts toward the same limit: ten units of "[ERROR][F]", 244 of message and the
    // newline. The newline is kept even when the message is cut, so lines do not run together.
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
    // 500 units split into 240, 240 and 20.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].size(), 240u);
    EXPECT_EQ(texts[1].size(), 240u);
    EXPECT_EQ(texts[2].size(), 20u);

    trace.Clear();
    std::string message(400, 'u');
    TraceLog_PrintfA(TRACE_INFO, "F", 1, true, true, "%s", message.c_str());
    // The joined text is compared, so the test demands that nothing is cut or repeated, wherever
    // the pieces end.
    EXPECT_EQ(trace.All(), u"[INFO][F]" + std::u16string(400, u'u') + u"\n");
}

}  // namespace
