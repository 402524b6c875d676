#include "mx_mem_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Streams live in the VM data sections; every test starts from empty slots.
class MxMemStream : public ::testing::Test {
protected:
    void SetUp() override { ClearAll(); }
    void TearDown() override { ClearAll(); }
    static void ClearAll()
    {
        for (int slot = 1; slot <= kMxMemStreamSlots; ++slot)
            mxMemStream_unregister(nullptr, slot);
    }
};

// A byte source behind a reader callback that records how it was called.
struct Source {
    std::vector<unsigned char> bytes;
    std::vector<std::pair<int, int>> calls{};  // (offset, size)
    int failAfter = -1;                        // calls that succeed before failing
    bool deliverNothing = false;
    int maxPerCall = 1 << 30;
};
Source* g_source = nullptr;

int ReadSource(void* buffer, int offset, int size)
{
    Source& source = *g_source;
    source.calls.emplace_back(offset, size);
    if (source.failAfter >= 0 && static_cast<int>(source.calls.size()) > source.failAfter)
        return -1;
    if (source.deliverNothing)
        return 0;
    if (offset < 0 || offset > static_cast<int>(source.bytes.size()))
        return -1;
    int n = std::min<int>({size, source.maxPerCall, static_cast<int>(source.bytes.size()) - offset});
    std::memcpy(buffer, source.bytes.data() + offset, n);
    return n;
}

std::vector<unsigned char> Pattern(int length)
{
    std::vector<unsigned char> bytes(length);
    for (int i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + i / 256);
    return bytes;
}

TEST_F(MxMemStream, RegistrationResults)
{
    static const unsigned char data[4] = {1, 2, 3, 4};
    EXPECT_EQ(mxMemStream_register(nullptr, data, nullptr, 4), -2);
    EXPECT_EQ(mxMemStream_register("", data, nullptr, 4), -2);
    EXPECT_EQ(mxMemStream_register("/app.jar", data, nullptr, 4), 1);
    EXPECT_EQ(mxMemStream_register("/app.jar", data, nullptr, 4), -3);
    // Neither address nor reader: refused, but the slot stays taken.
    EXPECT_EQ(mxMemStream_register("/none.jar", nullptr, nullptr, 4), -1);
    EXPECT_EQ(mxResource_exists("/none.jar"), 1);
    for (int i = 3; i <= kMxMemStreamSlots; ++i)
        EXPECT_EQ(mxMemStream_register(("/x" + std::to_string(i)).c_str(), data, nullptr, 4), i);
    EXPECT_EQ(mxMemStream_register("/tenth.jar", data, nullptr, 4), -4);

    mxMemStream_unregister("/app.jar", 0);
    EXPECT_EQ(mxResource_exists("/app.jar"), 0);
    EXPECT_EQ(mxMemStream_register("/tenth.jar", data, nullptr, 4), 1);
}

TEST_F(MxMemStream, LongNamesAreCutAndOnlyTheCutNameFindsTheStream)
{
    static const unsigned char data[1] = {9};
    std::string longName = "/" + std::string(40, 'a');
    ASSERT_EQ(mxMemStream_register(longName.c_str(), data, nullptr, 1), 1);
    std::string cut = longName.substr(0, 31);
    EXPECT_EQ(mxResource_exists(longName.c_str()), 0);
    EXPECT_EQ(mxResource_exists(cut.c_str()), 1);
    EXPECT_EQ(mxResource_open(longName.c_str()), nullptr);
    mxMemStreamStat stat{};
    EXPECT_EQ(mxMemStream_stat(cut.c_str(), &stat), 0);
    EXPECT_EQ(stat.mode, 0x8100);
    EXPECT_EQ(stat.size, 1);
}

TEST_F(MxMemStream, SecondOpenGetsACopyWithItsOwnPosition)
{
    std::vector<unsigned char> data = Pattern(100);
    ASSERT_EQ(mxMemStream_register("/app.jar", data.data(), nullptr, 100), 1);
    void* first = mxMemStream_open("/app.jar");
    void* second = mxMemStream_open("/app.jar");
    ASSERT_NE(first, kMxMemStreamInvalid);
    ASSERT_NE(second, kMxMemStreamInvalid);
    ASSERT_NE(first, second);

    unsigned char buffer[10];
    ASSERT_EQ(mxMemStream_read(buffer, 1, 10, first), 10);
    EXPECT_EQ(mxMemStream_tell(first), 10);
    EXPECT_EQ(mxMemStream_tell(second), 0);
    ASSERT_EQ(mxMemStream_read(buffer, 5, 2, second), 10);
    EXPECT_EQ(0, std::memcmp(buffer, data.data(), 10));

    // Closing the copy frees its slot; closing the first keeps the name.
    EXPECT_EQ(mxMemStream_close(second), 0);
    EXPECT_EQ(mxMemStream_close(second), -1);
    EXPECT_EQ(mxMemStream_close(first), 0);
    EXPECT_EQ(mxResource_exists("/app.jar"), 1);
    EXPECT_EQ(mxMemStream_close(nullptr), -1);
    EXPECT_EQ(mxMemStream_open("/missing.jar"), kMxMemStreamInvalid);

    // Only one slot is in use again: eight more names fit.
    for (int i = 0; i < kMxMemStreamSlots - 1; ++i)
        EXPECT_GT(mxMemStream_register(("/n" + std::to_string(i)).c_str(), data.data(), nullptr, 1), 0);
}

TEST_F(MxMemStream, SeekBoundsAndGetSize)
{
    std::vector<unsigned char> data = Pattern(50);
    ASSERT_EQ(mxMemStream_register("/app.jar", data.data(), nullptr, 50), 1);
    void* stream = mxResource_open("/app.jar");
    ASSERT_NE(stream, nullptr);
    struct Case {
        int offset;
        int whence;
        int result;
        int position;  // afterwards
    } cases[] = {
        {50, 0, 0, 50},   // exactly the length
        {51, 0, -1, 50},  // one byte further
        {-1, 0, -1, 50}, {-10, 1, 0, 40}, {-41, 1, -1, 40}, {0, 2, 0, 50},
        {-50, 2, 0, 0},  {1, 2, -1, 0},   {0, 3, -1, 0},  // unknown whence
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mxMemStream_seek(stream, c.offset, c.whence), c.result) << c.offset << "," << c.whence;
        EXPECT_EQ(mxMemStream_tell(stream), c.position) << c.offset << "," << c.whence;
    }
    ASSERT_EQ(mxResource_seek(stream, 17, 0), 0);
    EXPECT_EQ(mxResource_getSize(stream), 50);
    EXPECT_EQ(mxMemStream_tell(stream), 17);

    // At the end a read gives -1; the resource slot turns that into 0.
    ASSERT_EQ(mxMemStream_seek(stream, 0, 2), 0);
    unsigned char byte;
    EXPECT_EQ(mxMemStream_read(&byte, 1, 1, stream), -1);
    EXPECT_EQ(mxResource_read(stream, &byte, 1, 1), 0);
    EXPECT_EQ(mxMemStream_read(&byte, -1, 1, stream), -1);
    mxMemStream_close(stream);
    EXPECT_EQ(mxMemStream_seek(stream, 0, 0), -1);  // not open
    EXPECT_EQ(mxMemStream_read(&byte, 1, 1, stream), -1);
}

TEST_F(MxMemStream, ReaderBackedReadsGoThroughTheCache)
{
    Source source{Pattern(3000)};
    g_source = &source;
    ASSERT_EQ(mxMemStream_register("/app.jar", nullptr, ReadSource, 3000), 1);
    void* stream = mxResource_open("/app.jar");

    // A small read near the end fills the cache with the stream's last 1,024
    // bytes; further small reads there cost no reader call.
    ASSERT_EQ(mxMemStream_seek(stream, 2900, 0), 0);
    unsigned char buffer[1200];
    ASSERT_EQ(mxMemStream_read(buffer, 1, 22, stream), 22);
    ASSERT_EQ(source.calls.size(), 1u);
    EXPECT_EQ(source.calls[0], std::make_pair(3000 - 1024, 1024));
    ASSERT_EQ(mxMemStream_seek(stream, 2000, 0), 0);
    ASSERT_EQ(mxMemStream_read(buffer, 4, 100, stream), 400);
    EXPECT_EQ(source.calls.size(), 1u);
    EXPECT_EQ(0, std::memcmp(buffer, source.bytes.data() + 2000, 400));

    // Outside the window the cache starts at the position.
    ASSERT_EQ(mxMemStream_seek(stream, 10, 0), 0);
    ASSERT_EQ(mxMemStream_read(buffer, 1, 100, stream), 100);
    ASSERT_EQ(source.calls.size(), 2u);
    EXPECT_EQ(source.calls[1], std::make_pair(10, 1024));
    EXPECT_EQ(0, std::memcmp(buffer, source.bytes.data() + 10, 100));

    // Reads of 512 bytes or more go to the reader directly.
    ASSERT_EQ(mxMemStream_read(buffer, 1, 600, stream), 600);
    ASSERT_EQ(source.calls.size(), 3u);
    EXPECT_EQ(source.calls[2], std::make_pair(110, 600));
    EXPECT_EQ(0, std::memcmp(buffer, source.bytes.data() + 110, 600));

    // A small read that runs past the cached bytes is served in pieces.
    ASSERT_EQ(mxMemStream_seek(stream, 1020, 0), 0);
    ASSERT_EQ(mxMemStream_read(buffer, 1, 40, stream), 40);
    EXPECT_EQ(0, std::memcmp(buffer, source.bytes.data() + 1020, 40));
    EXPECT_EQ(mxMemStream_tell(stream), 1060);
    mxMemStream_close(stream);
}

TEST_F(MxMemStream, ShortWindowIsReadAgainFromThePosition)
{
    // A reader that delivers at most 100 bytes a call: the window at the
    // stream's tail ends before the position, so the cache is filled again
    // starting at the position.
    Source source{Pattern(3000)};
    source.maxPerCall = 100;
    g_source = &source;
    ASSERT_EQ(mxMemStream_register("/app.jar", nullptr, ReadSource, 3000), 1);
    void* stream = mxResource_open("/app.jar");
    ASSERT_EQ(mxMemStream_seek(stream, 2900, 0), 0);
    unsigned char buffer[150];
    ASSERT_EQ(mxMemStream_read(buffer, 1, 100, stream), 100);
    ASSERT_EQ(source.calls.size(), 2u);
    EXPECT_EQ(source.calls[0], std::make_pair(3000 - 1024, 1024));
    EXPECT_EQ(source.calls[1], std::make_pair(2900, 100));
    EXPECT_EQ(0, std::memcmp(buffer, source.bytes.data() + 2900, 100));
    mxMemStream_close(stream);
}

TEST_F(MxMemStream, ReadIsClippedToTheLengthThenReportsTheEnd)
{
    Source source{Pattern(1000)};
    g_source = &source;
    ASSERT_EQ(mxMemStream_register("/app.jar", nullptr, ReadSource, 1000), 1);
    void* stream = mxResource_open("/app.jar");
    std::vector<unsigned char> buffer(1200);
    EXPECT_EQ(mxMemStream_read(buffer.data(), 600, 2, stream), 1000);
    EXPECT_EQ(mxMemStream_tell(stream), 1000);
    EXPECT_EQ(0, std::memcmp(buffer.data(), source.bytes.data(), 1000));
    EXPECT_EQ(mxMemStream_read(buffer.data(), 600, 2, stream), -1);
    mxMemStream_close(stream);
}

TEST_F(MxMemStream, FailingAndSilentReaders)
{
    Source silent{Pattern(100)};
    silent.deliverNothing = true;
    g_source = &silent;
    ASSERT_EQ(mxMemStream_register("/app.jar", nullptr, ReadSource, 100), 1);
    void* stream = mxResource_open("/app.jar");
    unsigned char buffer[16];
    EXPECT_EQ(mxMemStream_read(buffer, 1, 16, stream), 0);
    EXPECT_EQ(mxMemStream_tell(stream), 0);
    EXPECT_GE(silent.calls.size(), 10240u);
    EXPECT_LE(silent.calls.size(), 2u * 10240u);
    mxMemStream_close(stream);

    // A reader that fails part-way ends the read with what it had served.
    Source failing{Pattern(2000)};
    failing.maxPerCall = 700;
    failing.failAfter = 1;
    g_source = &failing;
    ASSERT_EQ(mxMemStream_register("/b.jar", nullptr, ReadSource, 2000), 2);
    stream = mxResource_open("/b.jar");
    std::vector<unsigned char> big(1500);
    EXPECT_EQ(mxMemStream_read(big.data(), 1, 1500, stream), 700);
    EXPECT_EQ(mxMemStream_tell(stream), 700);
    EXPECT_EQ(0, std::memcmp(big.data(), failing.bytes.data(), 700));
    mxMemStream_close(stream);
}

}  // namespace
