// The notification queue and its file "notify_record": the line format,
// what a restart keeps, delivery in queue order, the line ends it reads,
// and the files it must never lose.
#include "port_ota/notify_recorder.h"

#include "utils/byte_array.h"
#include "utils/file_util.h"

#include "device_root.h"
#include "loopback_http_server.h"
#include "trace_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using net_test::HttpResponse;
using net_test::LoopbackHttpServer;

// Drives NotifyRecorder through its file and a local server: tests plant or read the record file
// directly, call Load, then queue reports with Add and deliver them with SendQueuedNotifies. A
// record is one line holding URL, status and failure count, separated by tabs. Several tests
// compare the file's exact text, because that text is all a later run has to go on. A restart is
// played by building a second recorder over the same file.
constexpr DWORD kTimeout = 60000;

// The marker for a failed read cannot be confused with an empty record file, which gives "". The
// default path is worked out at each call, so it follows the device root of the running test.
std::string ReadRecord(const std::u16string& path = NotifyRecorder::FilePath())
{
    ByteArray data;
    if (!FileUtil::LoadFile(path, data))
        return "<unreadable>";
    return std::string(reinterpret_cast<const char*>(data.GetBuffer()), data.GetSize());
}

// A failed assertion here ends only this helper; the test is marked as failed but carries on.
void WriteRecord(const std::string& text, const std::u16string& path = NotifyRecorder::FilePath())
{
    ASSERT_TRUE(FileUtil::SaveFile(path, text.data(), static_cast<DWORD>(text.size())));
}

class NotifyRecorderTest : public testing::Test {
protected:
    test_support::DeviceRoot root;
    utils_test::TraceCapture trace;
    LoopbackHttpServer server;
    // Nothing listens there.
    std::string unreachable = "http://127.0.0.1:1/notify";
};

TEST_F(NotifyRecorderTest, UndeliveredReportsSurviveARestartAndGoOutInQueueOrder)
{
    server.Serve("/install", HttpResponse(200, ""));
    {
        NotifyRecorder first;
        ASSERT_TRUE(first.Load());
        EXPECT_EQ(ReadRecord(), "");  // made at the first load
        // The blanks around the URL are trimmed, as the file text below shows.
        first.Add("  " + unreachable + " ", "903 Loss of Service");
        first.Add(server.Url("/install"), "900 Success");
        first.SendQueuedNotifies(kTimeout);
        // The second pass raises the count of the unreachable report to 2. The failure ahead of it
        // does not hold back "/install", which is delivered once and leaves the queue.
        first.SendQueuedNotifies(kTimeout);
        EXPECT_EQ(ReadRecord(), unreachable + "\t903 Loss of Service\t2\r\n");
    }
    EXPECT_EQ(server.Bodies(), std::vector<std::string>{"900 Success"});

    // The next run: a deletion is queued behind the kept report, and both go
    // out in that order once the server is there.
    std::string kept = server.Url("/kept");
    // Stands in for the kept line with an address the server can answer, keeping its count of 2.
    WriteRecord(kept + "\t903 Loss of Service\t2\r\n");
    server.Serve("/kept", HttpResponse(200, ""));
    server.Serve("/deleted", HttpResponse(200, ""));
    NotifyRecorder second;
    ASSERT_TRUE(second.Load());
    ASSERT_EQ(second.Entries().size(), 1u);
    EXPECT_EQ(second.Entries()[0].failures, 2);
    second.Add(server.Url("/deleted"), "912 Deletion Notification");
    second.SendQueuedNotifies(kTimeout);
    EXPECT_TRUE(second.Entries().empty());
    EXPECT_EQ(ReadRecord(), "");
    std::vector<std::string> bodies = server.Bodies();
    // The server outlives both recorders, so body 0 is the install report of the first run and the
    // second run's start at 1.
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[1], "903 Loss of Service");
    EXPECT_EQ(bodies[2], "912 Deletion Notification");
    EXPECT_EQ(server.Requests()[1].compare(0, 21, "POST /kept HTTP/1.0\r\n"), 0);
}

TEST_F(NotifyRecorderTest, ReadsCrLfAndCrLfLineEnds)
{
    // Six lines give four entries: the empty line and the one without a tab are skipped. A lone
    // CR, a lone LF, CR LF and the end of the file each finish a record; "7x" is read as 7 and a
    // missing count as 0.
    WriteRecord(
        "http://a/1\t900 Success\t0\r"
        "http://b/2\t901 Insufficient Memory\t7x\n"
        "\n"
        "no status here\r\n"
        "http://c/3\t912 Deletion Notification\r\n"
        "http://d/4\t906 Invalid descriptor\t12");
    NotifyRecorder recorder;
    ASSERT_TRUE(recorder.Load());
    const auto& e = recorder.Entries();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].url, "http://a/1");
    EXPECT_EQ(e[0].status, "900 Success");
    EXPECT_EQ(e[1].status, "901 Insufficient Memory");
    EXPECT_EQ(e[1].failures, 7);
    EXPECT_EQ(e[2].failures, 0);
    EXPECT_EQ(e[3].url, "http://d/4");
    EXPECT_EQ(e[3].failures, 12);
}

TEST_F(NotifyRecorderTest, ReportsThatWouldBreakTheFileAreRefused)
{
    NotifyRecorder recorder;
    ASSERT_TRUE(recorder.Load());
    recorder.Add("http://ok/", "900 Success");
    // A tab would start a new field and a line end a new record, so either one in the URL or the
    // status would corrupt the file when it is read back.
    struct {
        std::string url;
        std::string status;
    } refused[] = {
        {"http://a/\tb", "900 Success"},
        {"http://a/\r\nb", "900 Success"},
        {"http://a/\nb", "900 Success"},
        {"http://a/", "900 Success\r\n"},
        {"http://a/", "900\tSuccess"},
        {"   ", "900 Success"},
        {"", "900 Success"},
    };
    for (auto& r : refused)
        recorder.Add(r.url, r.status);
    EXPECT_EQ(recorder.Entries().size(), 1u);
    // No test step saved the file, so Add itself writes the queue.
    EXPECT_EQ(ReadRecord(), "http://ok/\t900 Success\t0\r\n");
    // Five of the seven are traced; the blank and the empty URL are dropped without a message.
    EXPECT_EQ(trace.Count(u"report refused"), 5);
}

TEST_F(NotifyRecorderTest, AFileThatCannotBeReadIsNeverReplaced)
{
    // A folder under the file's name cannot be read as the file.
    std::u16string path = NotifyRecorder::FilePath();
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    NotifyRecorder recorder;
    EXPECT_FALSE(recorder.Load());
    // Add tries to save as well, so both it and the explicit Save must leave the folder alone.
    recorder.Add("http://a/", "900 Success");
    EXPECT_FALSE(recorder.Save());
    DWORD attributes = GetFileAttributesW(path.c_str());
    // Needed before the bit test: INVALID_FILE_ATTRIBUTES has all bits set and would pass for a
    // folder.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(NotifyRecorderTest, ASaveCutBetweenItsRenamesIsRecovered)
{
    std::u16string path = NotifyRecorder::FilePath();
    // The old file moved aside, the complete new one not yet in place.
    WriteRecord("http://old/\t900 Success\t0\r\n", path + u".old");
    // A different URL and count from the old file, so the checks can tell which of the two was
    // recovered.
    WriteRecord("http://new/\t900 Success\t1\r\n", path + u".new");
    NotifyRecorder recorder;
    ASSERT_TRUE(recorder.Load());
    ASSERT_EQ(recorder.Entries().size(), 1u);
    EXPECT_EQ(recorder.Entries()[0].url, "http://new/");
    // Loading also finishes the interrupted save: the new file is under its real name and the old
    // one is gone.
    EXPECT_EQ(ReadRecord(), "http://new/\t900 Success\t1\r\n");
    EXPECT_EQ(GetFileAttributesW((path + u".old").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
