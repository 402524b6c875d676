#include "mx_jar_inflate.h"

#include "mx_env.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Memory {
    const uint8_t* data;
    int size;
};

int MemoryByte(void* reader, const void*, int* position)
{
    auto* memory = static_cast<Memory*>(reader);
    if (*position >= memory->size)
        return -1;
    return memory->data[(*position)++];
}

class Inflate : public ::testing::Test {
protected:
    void SetUp() override
    {
        env_ = mxEnvInitializeWithHeapManager([](int size) { return std::malloc(static_cast<size_t>(size)); },
                                              [](void* p) { std::free(p); }, nullptr);
    }
    void TearDown() override { mxEnvFinalize(env_); }

    int Run(const Bytes& compressed, int compressedLength, Bytes* out, int outLength, mxEnv* env = nullptr)
    {
        Memory memory{compressed.data(), static_cast<int>(compressed.size())};
        out->assign(static_cast<size_t>(outLength), 0);
        return mxJar_inflate(env ? env : env_, compressed.data(), &memory, MemoryByte, compressedLength,
                             out->data(), outLength, 0);
    }

    mxEnv* env_ = nullptr;
};

Bytes Deflate(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's verdict on a raw stream: the output when it ends cleanly within
// exactly the input, else nothing.
bool ZlibInflate(const Bytes& compressed, size_t outLength, Bytes* out)
{
    z_stream z{};
    inflateInit2(&z, -15);
    out->assign(outLength + 1, 0);
    z.next_in = const_cast<Bytef*>(compressed.data());
    z.avail_in = static_cast<uInt>(compressed.size());
    z.next_out = out->data();
    z.avail_out = static_cast<uInt>(out->size());
    int rc = inflate(&z, Z_FINISH);
    bool ok = rc == Z_STREAM_END && z.avail_in == 0 && z.total_out == outLength;
    inflateEnd(&z);
    out->resize(outLength);
    return ok;
}

Bytes Corpus(const std::string& kind, size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes data(size);
    if (kind == "random") {
        for (auto& b : data)
            b = static_cast<uint8_t>(random());
    } else if (kind == "zeros") {
        // all zero
    } else if (kind == "text") {
        static const char* words[] = {"class ", "public ", "void ", "MIDlet", "-Name: ", "\r\n", "java/lang/",
                                      "Object", "{ return ", "}; ", "0123", "lcdui"};
        size_t i = 0;
        while (i < size) {
            for (const char* c = words[random() % 12]; *c && i < size; ++c)
                data[i++] = static_cast<uint8_t>(*c);
        }
    } else if (kind == "periods") {
        // Runs repeating the last 1 to 7 bytes between random ones: matches
        // of every short distance, overlapping, up to the output's end.
        size_t i = 0;
        while (i < size) {
            const size_t period = 1 + random() % 7;
            const size_t run = random() % 300;
            for (size_t k = 0; k < period && i < size; ++k)
                data[i++] = static_cast<uint8_t>(random());
            for (size_t k = 0; k < run && i < size; ++k, ++i)
                data[i] = data[i - period];
        }
    } else {  // this program's own bytes: real, mixed data
        std::ifstream in("/proc/self/exe", std::ios::binary);
        in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size));
        data.resize(static_cast<size_t>(in.gcount()));
    }
    return data;
}

TEST_F(Inflate, MatchesZlibAcrossLevelsStrategiesAndData)
{
    struct Strategy {
        int level;
        int strategy;
    } strategies[] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {6, Z_DEFAULT_STRATEGY},
                      {9, Z_DEFAULT_STRATEGY}, {6, Z_FIXED},           {6, Z_HUFFMAN_ONLY},
                      {6, Z_RLE},              {9, Z_FILTERED}};
    const char* kinds[] = {"random", "zeros", "text", "periods", "real"};
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer build runs emulated and instrumented: sizes past the
    // 32 KB window are still covered by 70000.
    size_t sizes[] = {0, 1, 10, 1000, 70000};
#else
    size_t sizes[] = {0, 1, 10, 1000, 70000, 140000};
#endif
    for (const char* kind : kinds) {
        for (size_t size : sizes) {
            Bytes data = Corpus(kind, size, static_cast<uint32_t>(size));
            for (const Strategy& st : strategies) {
                Bytes compressed = Deflate(data, st.level, st.strategy);
                Bytes out;
                ASSERT_EQ(Run(compressed, static_cast<int>(compressed.size()), &out, static_cast<int>(data.size())), 1)
                    << kind << " " << size << " level " << st.level << " strategy " << st.strategy;
                ASSERT_EQ(out, data) << kind << " " << size;
            }
        }
    }
}

TEST_F(Inflate, StoredBlockAndLengthRules)
{
    const Bytes ten{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    Bytes stored{0x01, 10, 0, 0xf5, 0xff};
    stored.insert(stored.end(), ten.begin(), ten.end());
    Bytes out;
    EXPECT_EQ(Run(stored, static_cast<int>(stored.size()), &out, 10), 1);
    EXPECT_EQ(out, ten);

    Bytes compressed = Deflate(Corpus("text", 5000, 7), 6);
    const int n = static_cast<int>(compressed.size());
    struct Case {
        const char* what;
        int compressedLength;
        int outLength;
    } cases[] = {
        {"output one byte longer than the stream makes", n, 5001},
        {"output one byte shorter", n, 4999},
        {"compressed length one byte longer than the stream", n + 1, 5000},
        {"compressed length one byte short", n - 1, 5000},
    };
    Bytes padded = compressed;
    padded.push_back(0);
    for (const Case& c : cases)
        EXPECT_EQ(Run(padded, c.compressedLength, &out, c.outLength), 0) << c.what;

    Bytes badStored{0x01, 10, 0, 0xf4, 0xff};  // NLEN is not the complement of LEN
    badStored.insert(badStored.end(), ten.begin(), ten.end());
    EXPECT_EQ(Run(badStored, static_cast<int>(badStored.size()), &out, 10), 0);
    Bytes reserved{0x07, 0, 0, 0};  // block type 3
    EXPECT_EQ(Run(reserved, 4, &out, 0), 0);
}

TEST_F(Inflate, DistanceBeforeTheOutputStartFails)
{
    // Fixed-code block: length code 257 (0000001), distance code 0 (00000):
    // a copy of 3 bytes from one byte back, with nothing written yet.
    // Bits LSB first: 1 (final), 10 (fixed), 0000001, 00000, then end code.
    const Bytes stream{0x03, 0x02, 0x00, 0x00};
    Bytes out;
    EXPECT_EQ(Run(stream, 4, &out, 3), 0);
    // The same copy after one literal 'a' (fixed code 0x30 + 'a') works.
    Bytes literalFirst = Deflate(Bytes{'a', 'a', 'a', 'a'}, 9, Z_FIXED);
    EXPECT_EQ(Run(literalFirst, static_cast<int>(literalFirst.size()), &out, 4), 1);
}

TEST_F(Inflate, DamagedStreamsNeverYieldWrongData)
{
    Bytes data = Corpus("text", 20000, 3);
    Bytes compressed = Deflate(data, 6);
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        Bytes damaged = compressed;
        int flips = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < flips; ++i)
            damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        Bytes ours, theirs;
        int result = Run(damaged, static_cast<int>(damaged.size()), &ours, static_cast<int>(data.size()));
        bool zlibOk = ZlibInflate(damaged, data.size(), &theirs);
        if (result == 1) {
            ASSERT_TRUE(zlibOk) << round;
            ASSERT_EQ(ours, theirs) << round;
        }
    }
}

TEST_F(Inflate, RunsOutOfEnvironmentMemoryCleanly)
{
    Bytes data = Corpus("text", 3000, 5);
    Bytes compressed = Deflate(data, 9);
    alignas(8) static unsigned char block[600];
    mxEnv* small = mxEnvInitialize(sizeof block, block, nullptr);
    ASSERT_NE(small, nullptr);
    Bytes out;
    EXPECT_EQ(Run(compressed, static_cast<int>(compressed.size()), &out, 3000, small), 0);
    // Every table went back: the heap serves its whole free space again.
    EXPECT_NE(mxEnv_alloc(small, 600 - 40 - 8 - 20 - 8), nullptr);
    mxEnvFinalize(small);

    alignas(8) static unsigned char enough[8192];
    mxEnv* fits = mxEnvInitialize(sizeof enough, enough, nullptr);
    EXPECT_EQ(Run(compressed, static_cast<int>(compressed.size()), &out, 3000, fits), 1);
    EXPECT_EQ(out, data);
}

}  // namespace
