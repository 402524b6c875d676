/*
 * Checks a raw deflate decoder against zlib, feeding it both through a callback that hands over
 * one byte per call and from a plain memory range. Input comes from seeded generators or the
 * running executable, is compressed by zlib or assembled bit by bit, and is decoded through the
 * fixture's Run, where 1 means success and 0 failure. A stream counts as good only when it ends
 * exactly at the given compressed length and fills exactly the given output length. The tests also
 * bound how far the decoder reads ahead and check that it gives its memory back when it fails.
 */
#include "mx_jar_inflate.h"

#include "mx_env.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Context for MemoryByte. It borrows the bytes, so the vector behind it must outlive the decoding
// call.
struct Memory {
    const uint8_t* data;
    int size;
};

// Serves the byte at *position and steps forward. At the end it returns -1 and leaves the position
// alone, so repeated calls there keep returning -1.
int MemoryByte(void* reader, const void*, int* position)
{
    auto* memory = static_cast<Memory*>(reader);
    if (*position >= memory->size)
        return -1;
    return memory->data[(*position)++];
}

// The two ways input reaches the inflater: a byte source called once per
// byte, and a byte range in memory.
enum class Path { ByteSource, Range };
// Tests loop over this array so that both input paths are held to the same expectations; Name
// labels the failing one.
const Path kPaths[] = {Path::ByteSource, Path::Range};

const char* Name(Path path)
{
    return path == Path::Range ? "range" : "byte source";
}

class Inflate : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An environment backed by malloc sets no small limit of its own, so running out of memory
        // is tested only with an environment passed to Run.
        env_ = mxEnvInitializeWithHeapManager([](int size) { return std::malloc(static_cast<size_t>(size)); },
                                              [](void* p) { std::free(p); }, nullptr);
    }
    void TearDown() override { mxEnvFinalize(env_); }

    // Decodes into a freshly zeroed out buffer and returns the decoder's result. compressedLength
    // is what the decoder is told and may differ from compressed.size(), which is how the length
    // rules are tested; on the range path it must not be larger. A null env means the fixture's
    // own.
    int Run(Path path, const Bytes& compressed, int compressedLength, Bytes* out, int outLength,
            mxEnv* env = nullptr)
    {
        out->assign(static_cast<size_t>(outLength), 0);
        if (path == Path::Range) {
            // A block of exactly the range, so that the sanitizer build
            // catches any read past it.
            EXPECT_LE(static_cast<size_t>(compressedLength), compressed.size());
            std::unique_ptr<uint8_t[]> exact(new uint8_t[static_cast<size_t>(compressedLength) + 1]);
            std::memcpy(exact.get(), compressed.data(), static_cast<size_t>(compressedLength));
            // An empty range goes in as a null pointer with length 0.
            return mxJar_inflateRange(env ? env : env_, compressedLength ? exact.get() : nullptr, compressedLength,
                                      out->data(), outLength);
        }
        // The source covers the whole vector, not just compressedLength, so a decoder that reads
        // ahead gets the bytes that really follow and sees -1 only after the last of them.
        Memory memory{compressed.data(), static_cast<int>(compressed.size())};
        return mxJar_inflate(env ? env : env_, compressed.data(), &memory, MemoryByte, compressedLength,
                             out->data(), outLength, 0);
    }

    mxEnv* env_ = nullptr;
};

// Compresses in one call. Negative window bits make zlib write raw deflate data with a 32 KB
// window and no header or checksum, which is the form the decoder under test takes.
Bytes Deflate(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    // deflateBound gives the worst case for these settings, so the single Z_FINISH call below can
    // reach Z_STREAM_END without growing the buffer.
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
    // The spare byte lets a stream that makes one byte too many run to its end, where total_out
    // gives it away.
    out->assign(outLength + 1, 0);
    z.next_in = const_cast<Bytef*>(compressed.data());
    z.avail_in = static_cast<uInt>(compressed.size());
    z.next_out = out->data();
    z.avail_out = static_cast<uInt>(out->size());
    int rc = inflate(&z, Z_FINISH);
    // All three parts matter: a stream may end properly yet leave input unread or make fewer bytes
    // than asked for, and the decoder under test refuses both.
    bool ok = rc == Z_STREAM_END && z.avail_in == 0 && z.total_out == outLength;
    inflateEnd(&z);
    out->resize(outLength);
    return ok;
}

// Makes test data of the given kind. The generated kinds repeat exactly for the same size and
// seed. An unlisted kind falls through to the executable's bytes, where the result can be shorter
// than size, so callers must use the returned size.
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
        // The modulus in the loop below must equal the number of words here. Few words, often
        // repeated, give the compressor plenty of matches.
        static const char* words[] = {"class ",     "public ", "void ",     "MIDlet", "-Name: ", "\r\n",
                                      "java/lang/", "Object",  "{ return ", "}; ",    "0123",    "lcdui"};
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
            // Copying from i - period while writing makes the run overlap itself: with period 3
            // and run 5, the bytes ABC are followed by ABCAB. The first loop has already written
            // period bytes whenever this one runs, so the index stays inside the data.
            for (size_t k = 0; k < run && i < size; ++k, ++i)
                data[i] = data[i - period];
        }
    } else {  // this program's own bytes: real, mixed data
        std::ifstream in("/proc/self/exe", std::ios::binary);
        in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size));
        // Keeps only what was really read, which is nothing if the file could not be opened.
        data.resize(static_cast<size_t>(in.gcount()));
    }
    return data;
}

// Writes one final block with the fixed codes, symbol by symbol.
class FixedBlock {
public:
    // The block header goes out at once, so Literal and Match can follow directly. Finish must
    // come last and only once, because it appends to the same bytes.
    FixedBlock() { Bits(1 | (1 << 1), 3); }  // BFINAL, BTYPE 1

    void Literal(uint8_t value)
    {
        // The fixed codes give values 0 to 143 eight bits and 144 to 255 nine. 'a' is 97, so it
        // becomes 0x30 + 0x61 = 0x91 in eight bits.
        if (value < 144)
            Code(0x30 + value, 8);
        else
            Code(0x190 + value - 144, 9);
    }
    // Takes lengths 3 to 258 and distances 1 to 32768. A smaller value would run the searches
    // below off the front of their tables.
    void Match(int length, int distance)
    {
        static const int lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const int lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        // Searching down from the top finds the largest base that fits. It also gives length 258
        // its own symbol 28 without extra bits, not symbol 27 with 31 added.
        int symbol = 28;
        while (lengthBase[symbol] > length)
            --symbol;
        const int code = 257 + symbol;
        // Length 20 takes symbol 12 with base 19, so code 269 is sent as 13 in seven bits and the
        // remaining 1 in two extra bits. Length 258 is code 285, sent as 0xc5 in eight bits.
        if (code < 280)
            Code(code - 256, 7);
        else
            Code(0xc0 + code - 280, 8);
        Bits(static_cast<uint32_t>(length - lengthBase[symbol]), lengthExtra[symbol]);
        static const int distanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                             33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        symbol = 29;
        while (distanceBase[symbol] > distance)
            --symbol;
        Code(static_cast<uint32_t>(symbol), 5);
        // Distance 2581 takes symbol 22 with base 2049, so the remainder 532 goes out in 22 / 2 -
        // 1 = 10 extra bits.
        Bits(static_cast<uint32_t>(distance - distanceBase[symbol]), symbol < 4 ? 0 : symbol / 2 - 1);
    }
    Bytes Finish()
    {
        Code(0, 7);  // end of block
        // A partly filled last byte is flushed with zeros in its unused high bits; a block that
        // ends on a byte boundary adds nothing.
        if (count_)
            bytes_.push_back(static_cast<uint8_t>(pending_));
        return bytes_;
    }

private:
    // Huffman codes go most significant bit first.
    void Code(uint32_t code, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            Bits((code >> i) & 1, 1);
    }
    // Packs bits from the lowest position of each byte upwards, least significant bit of value
    // first, as headers and extra bits need. A count of 0 writes nothing, which symbols without
    // extra bits rely on.
    void Bits(uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i) {
            pending_ |= ((value >> i) & 1) << count_;
            if (++count_ == 8) {
                bytes_.push_back(static_cast<uint8_t>(pending_));
                pending_ = 0;
                count_ = 0;
            }
        }
    }

    Bytes bytes_;
    // Holds the count_ bits not yet written out. Between calls count_ stays within 0 to 7, because
    // a full byte is moved to bytes_ at once.
    uint32_t pending_ = 0;
    int count_ = 0;
};

TEST_F(Inflate, MatchesZlibAcrossLevelsStrategiesAndData)
{
    // The mix forces different block forms: level 0 stores the data, Z_FIXED uses the fixed codes,
    // Z_HUFFMAN_ONLY makes no matches and Z_RLE only matches at distance 1.
    struct Strategy {
        int level;
        int strategy;
    } strategies[] = {{0, Z_DEFAULT_STRATEGY},
                      {1, Z_DEFAULT_STRATEGY},
                      {6, Z_DEFAULT_STRATEGY},
                      {9, Z_DEFAULT_STRATEGY},
                      {6, Z_FIXED},
                      {6, Z_HUFFMAN_ONLY},
                      {6, Z_RLE},
                      {9, Z_FILTERED}};
    const char* kinds[] = {"random", "zeros", "text", "periods", "real"};
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer build runs emulated and instrumented: sizes past the
    // 32 KB window are still covered by 70000.
    size_t sizes[] = {0, 1, 10, 1000, 70000};
#else
    // The two largest sizes exceed both the 32 KB window and the 65535 bytes one stored block can
    // hold, so level 0 has to emit several blocks.
    size_t sizes[] = {0, 1, 10, 1000, 70000, 140000};
#endif
    for (const char* kind : kinds) {
        for (size_t size : sizes) {
            Bytes data = Corpus(kind, size, static_cast<uint32_t>(size));
            for (const Strategy& st : strategies) {
                Bytes compressed = Deflate(data, st.level, st.strategy);
                for (Path path : kPaths) {
                    Bytes out;
                    ASSERT_EQ(Run(path, compressed, static_cast<int>(compressed.size()), &out,
                                  static_cast<int>(data.size())),
                              1)
                        << Name(path) << " " << kind << " " << size << " level " << st.level << " strategy "
                        << st.strategy;
                    ASSERT_EQ(out, data) << Name(path) << " " << kind << " " << size;
                }
            }
        }
    }
}

TEST_F(Inflate, StoredBlockAndLengthRules)
{
    const Bytes ten{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // Final block of type 0, then LEN 10 and its complement 0xfff5, both low byte first, then the
    // ten bytes themselves.
    Bytes stored{0x01, 10, 0, 0xf5, 0xff};
    stored.insert(stored.end(), ten.begin(), ten.end());
    Bytes out;
    for (Path path : kPaths) {
        EXPECT_EQ(Run(path, stored, static_cast<int>(stored.size()), &out, 10), 1) << Name(path);
        EXPECT_EQ(out, ten) << Name(path);
    }

    Bytes compressed = Deflate(Corpus("text", 5000, 7), 6);
    const int n = static_cast<int>(compressed.size());
    // The stream is good in all four cases; one length is off by one, and that alone must make the
    // decoder return 0.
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
    // Gives the n + 1 case a real byte to cover, so its range stays inside the vector and the byte
    // source delivers 0 there instead of the end mark.
    Bytes padded = compressed;
    padded.push_back(0);
    Bytes badStored{0x01, 10, 0, 0xf4, 0xff};  // NLEN is not the complement of LEN
    badStored.insert(badStored.end(), ten.begin(), ten.end());
    // Run with an output length of 9, the number of bytes really present, so only LEN asking for a
    // tenth can make it fail.
    Bytes shortStored(stored.begin(), stored.end() - 1);  // LEN beyond the input
    Bytes reserved{0x07, 0, 0, 0};                        // block type 3
    for (Path path : kPaths) {
        for (const Case& c : cases)
            EXPECT_EQ(Run(path, padded, c.compressedLength, &out, c.outLength), 0) << Name(path) << " " << c.what;
        EXPECT_EQ(Run(path, badStored, static_cast<int>(badStored.size()), &out, 10), 0) << Name(path);
        EXPECT_EQ(Run(path, shortStored, static_cast<int>(shortStored.size()), &out, 9), 0) << Name(path);
        EXPECT_EQ(Run(path, reserved, 4, &out, 0), 0) << Name(path);
    }
}

TEST_F(Inflate, DistanceBeforeTheOutputStartFails)
{
    // Fixed-code block: length code 257 (0000001), distance code 0 (00000):
    // a copy of 3 bytes from one byte back, with nothing written yet.
    // Bits LSB first: 1 (final), 10 (fixed), 0000001, 00000, then end code.
    const Bytes stream{0x03, 0x02, 0x00, 0x00};
    Bytes out;
    // The same copy after one literal 'a' (fixed code 0x30 + 'a') works.
    Bytes literalFirst = Deflate(Bytes{'a', 'a', 'a', 'a'}, 9, Z_FIXED);
    // Far from both ends of input and output, where the decoding runs
    // without per-symbol bounds: 'a', ten copies of 258 bytes at distance 1
    // (2581 bytes), a copy of 3 from exactly the start or from one byte
    // before it, then 516 copied bytes and 40 literals.
    auto far = [](int distance) {
        FixedBlock block;
        block.Literal('a');
        for (int i = 0; i < 10; ++i)
            block.Match(258, 1);
        // The two distances used, 2581 and 2582, share distance symbol 22 and differ only in their
        // extra bits, 532 against 533, so the two streams are alike except for the reach of this
        // copy.
        block.Match(3, distance);
        block.Match(258, 1);
        block.Match(258, 1);
        for (int i = 0; i < 40; ++i)
            block.Literal('a');
        return block.Finish();
    };
    const Bytes reachesStart = far(2581), beforeStart = far(2582);
    // 3140 bytes, the right output length for both streams, so the refusal of beforeStart cannot
    // be blamed on a wrong length.
    const int farLength = 2581 + 3 + 516 + 40;
    for (Path path : kPaths) {
        EXPECT_EQ(Run(path, stream, 4, &out, 3), 0) << Name(path);
        EXPECT_EQ(Run(path, literalFirst, static_cast<int>(literalFirst.size()), &out, 4), 1) << Name(path);
        EXPECT_EQ(Run(path, reachesStart, static_cast<int>(reachesStart.size()), &out, farLength), 1) << Name(path);
        EXPECT_EQ(out, Bytes(farLength, 'a')) << Name(path);
        EXPECT_EQ(Run(path, beforeStart, static_cast<int>(beforeStart.size()), &out, farLength), 0) << Name(path);
    }
}

TEST_F(Inflate, DamagedStreamsNeverYieldWrongData)
{
    Bytes data = Corpus("text", 20000, 3);
    Bytes compressed = Deflate(data, 6);
    std::mt19937 random(11);
    // One to three random bit flips per round, from a fixed seed so that a failing round can be
    // repeated. Flips can hit the same bit twice or still leave a valid stream, so zlib decides
    // what is expected rather than failure being assumed.
    for (int round = 0; round < 400; ++round) {
        Bytes damaged = compressed;
        int flips = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < flips; ++i)
            damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        Bytes theirs;
        const bool zlibOk = ZlibInflate(damaged, data.size(), &theirs);
        for (Path path : kPaths) {
            Bytes ours;
            const int result = Run(path, damaged, static_cast<int>(damaged.size()), &ours,
                                   static_cast<int>(data.size()));
            ASSERT_EQ(result == 1, zlibOk) << Name(path) << " " << round;
            // Output is compared only after success; what a failed decode leaves in the buffer is
            // not checked.
            if (result == 1) {
                ASSERT_EQ(ours, theirs) << Name(path) << " " << round;
            }
        }
    }
}

// The byte source is read ahead, in order and from the given position, but
// never more than 4 bytes past the compressed length.
TEST_F(Inflate, ByteSourceIsReadInOrderWithinItsAllowance)
{
    // Remembers where reading began and whether each later position followed the one before. first
    // stays at -1 until the first call.
    struct Recorder {
        const Bytes* data;
        int first = -1;
        int next = -1;
        int calls = 0;
        bool inOrder = true;
    };
    auto recordByte = [](void* reader, const void*, int* position) -> int {
        auto* r = static_cast<Recorder*>(reader);
        if (r->first < 0)
            r->first = *position;
        else
            r->inOrder = r->inOrder && *position == r->next;
        r->next = *position + 1;
        ++r->calls;
        // Beyond the data the answer is -1, but the position still advances, so calls past the end
        // are counted and checked for order as well.
        const int byte = *position < static_cast<int>(r->data->size()) ? (*r->data)[static_cast<size_t>(*position)]
                                                                       : -1;
        ++*position;
        return byte;
    };
    const Bytes data = Corpus("text", 30000, 9);
    Bytes stream(1000, 0xee);  // other archive bytes before the entry
    const Bytes deflated = Deflate(data, 6);
    stream.insert(stream.end(), deflated.begin(), deflated.end());
    const int length = static_cast<int>(deflated.size());
    // In the length - 1 case the source can still hand out the missing byte, so the refusal has to
    // come from the given length and not from running dry.
    struct Case {
        int compressedLength;
        int outLength;
        int result;
    } cases[] = {{length, 30000, 1}, {length - 1, 30000, 0}, {length + 1, 30000, 0}, {length, 29999, 0}};
    for (const Case& c : cases) {
        Recorder recorder{&stream};
        Bytes out(static_cast<size_t>(c.outLength));
        // Calls the decoder directly because Run starts at position 0, while this entry starts
        // behind the 1000 filler bytes.
        EXPECT_EQ(
            mxJar_inflate(env_, nullptr, &recorder, recordByte, c.compressedLength, out.data(), c.outLength, 1000),
            c.result)
            << c.compressedLength;
        EXPECT_EQ(recorder.first, 1000);
        EXPECT_TRUE(recorder.inOrder);
        // The limit holds for the refused cases too.
        EXPECT_LE(recorder.calls, c.compressedLength + 4);
        if (c.result == 1) {
            EXPECT_EQ(out, data);
        }
    }
}

TEST_F(Inflate, RunsOutOfEnvironmentMemoryCleanly)
{
    Bytes data = Corpus("text", 3000, 5);
    Bytes compressed = Deflate(data, 9);
    for (Path path : kPaths) {
        // 600 bytes are enough to set up the environment but not for decoding, so Run must return
        // 0. The block is static and set up anew for each path.
        alignas(8) static unsigned char block[600];
        mxEnv* small = mxEnvInitialize(sizeof block, block, nullptr);
        ASSERT_NE(small, nullptr);
        Bytes out;
        EXPECT_EQ(Run(path, compressed, static_cast<int>(compressed.size()), &out, 3000, small), 0) << Name(path);
        // Every table went back: the heap serves its whole free space again.
        EXPECT_NE(mxEnv_alloc(small, 600 - 40 - 8 - 20 - 8), nullptr) << Name(path);
        mxEnvFinalize(small);

        // The same stream decodes in 8192 bytes, which shows that the failure above came from
        // memory and not from the data.
        alignas(8) static unsigned char enough[8192];
        mxEnv* fits = mxEnvInitialize(sizeof enough, enough, nullptr);
        EXPECT_EQ(Run(path, compressed, static_cast<int>(compressed.size()), &out, 3000, fits), 1) << Name(path);
        EXPECT_EQ(out, data) << Name(path);
        mxEnvFinalize(fits);
    }
}

}  // namespace
