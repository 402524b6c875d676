/*
 * Tests the trace file: when it is opened, what its bytes are and how it behaves on a full disk.
 * The fixture prepares a folder and the registry value naming it, since TraceLog_Init is given
 * only a file name. Tests then set the switch, open the log, write lines and close it before
 * reading the bytes back.
 */
#include "utils/file_util.h"
#include "utils/reg_util.h"
#include "utils/trace_log.h"

#include "core/device_root.h"
#include "device_root.h"
#include "trace_capture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class TraceFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PathUtil::CreateDirectoryRecursively(u"\\Program Files\\Moltra"));
        ASSERT_TRUE(RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kMoltraDir,
                                       u"\\Program Files\\Moltra", true));
    }
    // The log stays open beyond a single call, so it is closed here, before the fixture's device
    // root is destroyed and the next test begins.
    void TearDown() override { TraceLog_Close(); }

    void SwitchOn(DWORD value)
    {
        ASSERT_TRUE(RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kTraceLog, value, true));
    }
    // Reads through the host path in binary mode, so byte order mark and line ends arrive
    // unchanged. A file that cannot be opened gives an empty string.
    std::string FileBytes()
    {
        std::ifstream in(root.DeviceFile("\\Program Files\\Moltra\\t.txt"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // UTF-16LE bytes of ASCII text.
    static std::string Le(const std::string& ascii)
    {
        std::string out;
        for (char c : ascii)
            out += {c, '\0'};
        return out;
    }

    test_support::DeviceRoot root;
    utils_test::TraceCapture trace;
};

TEST_F(TraceFileTest, OnlyTheValueOneSwitchesTheFileOn)
{
    // -1 stands for deleting the value, so absence is tested as well as the two wrong numbers.
    for (int value : {-1, 0, 2}) {
        if (value >= 0)
            SwitchOn(static_cast<DWORD>(value));
        else  // no value at all (a fresh installation has 1)
            ASSERT_TRUE(RegUtil::DeleteValue(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kTraceLog));
        EXPECT_FALSE(TraceLog_Init(u"t.txt", true)) << value;
        EXPECT_EQ(GetFileAttributesW(u"\\Program Files\\Moltra\\t.txt"), INVALID_FILE_ATTRIBUTES);
    }
}

TEST_F(TraceFileTest, NewFileIsUtf16WithByteOrderMark)
{
    SwitchOn(1);
    ASSERT_TRUE(TraceLog_Init(u"t.txt", true));
    // A second call reports success but keeps the first file; the last check shows that other.txt
    // was not created.
    EXPECT_TRUE(TraceLog_Init(u"other.txt", true));  // already open
    TraceLog_PrintfA(TRACE_ERROR, "F", 1, false, true, "one");
    TraceLog_PrintfW(-1, nullptr, 1, true, false, u"two\u00e9");
    TraceLog_Close();
    // The mark FF FE appears once, at the start. The last unit is given with its length because
    // its high byte is zero and would end a plain literal.
    EXPECT_EQ(FileBytes(), "\xFF\xFE" + Le("[ERROR][F]one\ntwo") + std::string("\xE9\0", 2));
    EXPECT_EQ(GetFileAttributesW(u"\\Program Files\\Moltra\\other.txt"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(TraceFileTest, ExistingFileIsEmptiedOrAppended)
{
    SwitchOn(1);
    // Four bytes: the mark and a single UTF-16 unit.
    ASSERT_TRUE(FileUtil::SaveFile(u"\\Program Files\\Moltra\\t.txt", "\xFF\xFEo\0", 4));

    ASSERT_TRUE(TraceLog_Init(u"t.txt", false));
    TraceLog_Close();
    // Appending keeps the old bytes, writes no second mark and logs the position it starts from,
    // 4.
    EXPECT_EQ(FileBytes(), std::string("\xFF\xFEo\0", 4) + Le("[INFO][TraceLog_Init]Appending file, filePos=4\n"));

    ASSERT_TRUE(TraceLog_Init(u"t.txt", true));
    TraceLog_PrintfA(-1, nullptr, 1, false, true, "x");
    TraceLog_Close();
    // Emptying starts over with a new mark and logs no line of its own.
    EXPECT_EQ(FileBytes(), "\xFF\xFE" + Le("x\n"));
}

TEST_F(TraceFileTest, FailingWritesDoNotRecurseOrThrow)
{
    SwitchOn(1);
    ASSERT_TRUE(TraceLog_Init(u"t.txt", true));
    platform::device::ProfileSet("disk.full", "1");
    // Drops whatever opening the log traced, so only the failing write is counted.
    trace.Clear();
    TraceLog_PrintfA(TRACE_ERROR, "F", 1, false, true, "lost");
    platform::device::ProfileSet("disk.full", "0");
    // The line itself, then the file stream's own report of the failed write.
    EXPECT_EQ(trace.Count(u"[ERROR][F]lost\n"), 1);
    // Exactly one report: if it were written to the file as well, that write would fail and report
    // again without end.
    EXPECT_EQ(trace.Count(u"[ERROR][FileOutputStream::Write]"), 1);
}

}  // namespace
