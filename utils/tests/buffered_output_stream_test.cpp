/*
 * Checks that a buffered writer holds bytes back from its sink until a flush, and that a sink
 * which accepts too little makes the flush throw. The buffered stream lives in an inner scope so
 * that the sink can be examined after the destructor's own flush, with the trace capture outliving
 * it to see what the destructor reports. A last test covers the line traced when a program cannot
 * be started.
 */
#include "utils/data_stream.h"
#include "utils/exceptions.h"
#include "utils/socket_stream.h"

#include "device_root.h"
#include "test_streams.h"
#include "trace_capture.h"

#include <gtest/gtest.h>

namespace {

using utils_test::MemoryOutputStream;

TEST(BufferedOutputStream, WholeRequestLeavesInOneWrite)
{
    MemoryOutputStream sink;
    {
        BufferedOutputStream buffered(sink);
        DataOutputStream out(buffered);
        out << 1 << std::string("ab") << static_cast<uint8_t>(9);
        EXPECT_TRUE(sink.bytes.empty());
        EXPECT_EQ(buffered.Write(nullptr, 3), 0);
        buffered.Flush();
        // 4 bytes for the int, 4 for the string's count, 2 for its characters and 1 for the byte;
        // the null write added nothing.
        EXPECT_EQ(sink.bytes.size(), 11u);
        buffered.WriteByte(0x7F);
    }  // the destructor flushes what is left
    EXPECT_EQ(sink.bytes.size(), 12u);
    EXPECT_EQ(sink.bytes.back(), 0x7F);
}

TEST(BufferedOutputStream, ShortWriteThrowsAndKeepsThePendingBytes)
{
    utils_test::TraceCapture trace;
    // The sink accepts 3 bytes in total, so flushing 4 is cut short.
    MemoryOutputStream sink(3);
    {
        BufferedOutputStream buffered(sink);
        buffered.Write("abcd", 4);
        try {
            buffered.Flush();
            FAIL() << "no exception";
        } catch (const IOException& e) {
            EXPECT_EQ(e.code, 29);
            EXPECT_EQ(e.GetMessage(), u"write data truncated");
        }
        EXPECT_EQ(sink.bytes.size(), 3u);
    }  // the final flush fails again and is only traced
    EXPECT_EQ(sink.bytes.size(), 3u);
    EXPECT_EQ(
        trace.Count(u"[ERROR][BufferedOutputStream::~BufferedOutputStream]final flush failed, IOException(write "
                    u"data truncated)\n"),
        1);
}

TEST(LaunchProcess, MissingProgramIsReported)
{
    test_support::DeviceRoot root;
    utils_test::TraceCapture trace;
    EXPECT_FALSE(LaunchProcess(u"\\Windows\\NoSuch.exe", u"-PushMidlet x"));
    // The expected text stops at "err=", which leaves the error number open.
    EXPECT_EQ(
        trace.Count(u"[ERROR][LaunchProcess]CreateProcess(strExeFile=\\Windows\\NoSuch.exe, strCmdLine=-PushMidlet "
                    u"x) failed, err="),
        1);
}

}  // namespace
