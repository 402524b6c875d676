// The JAR entry inflater against zlib's raw inflate on the same deflated
// entries. The counter "ratio" is our time over zlib's for the entry (the
// goal is no more than 1.3). "range" is the path of JARs held in memory,
// "bytesource" the one-byte-per-call path of JARs read through a callback.
#include "mx_env.h"
#include "mx_jar_inflate.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One test entry: the original bytes, and the same bytes as a raw deflate stream that both
// inflaters read.
struct Entry {
    Bytes plain;
    Bytes deflated;
};

Bytes Deflate(const Bytes& data)
{
    // Window bits of -15 select a raw stream with no zlib header or trailer. Zlib() has to open
    // its stream with the same value.
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound covers the worst case, so a single Z_FINISH call can write the whole stream;
    // the resize to total_out then drops the slack.
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Typical JAR contents: class-file-like text and this program's own code.
Entry MakeEntry(const std::string& kind)
{
    Bytes data;
    if (kind == "classes") {
        // The fixed seed makes this entry the same bytes on every run, so results stay comparable.
        std::mt19937 random(1);
        static const char* words[] = {
            "java/lang/Object",          "()V",        "<init>",       "Code",        "LineNumberTable", "I",
            "javax/microedition/lcdui/", "getDisplay", "\x01\x00\x04", "\xb7\x00\x01"};
        // The size is tested only between words, so the entry can end slightly past 200000 bytes.
        // The modulus must match the number of words.
        while (data.size() < 200000) {
            for (const char* c = words[random() % 10]; *c; ++c)
                data.push_back(static_cast<uint8_t>(*c));
        }
    } else {
        std::ifstream in("/proc/self/exe", std::ios::binary);
        data.resize(400000);
        in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
        // An executable shorter than 400000 bytes leaves a zero-filled tail, which is cut here to
        // what was really read.
        data.resize(static_cast<size_t>(in.gcount()));
    }
    return Entry{data, Deflate(data)};
}

struct Memory {
    const uint8_t* data;
    int size;
};

// Hands out one byte and advances the caller's position, or returns -1 at the end. Bytes are
// unsigned, so 0xFF comes back as 255 and can't be taken for the end.
int MemoryByte(void* reader, const void*, int* position)
{
    auto* memory = static_cast<Memory*>(reader);
    if (*position >= memory->size)
        return -1;
    return memory->data[(*position)++];
}

enum class Path { Range, ByteSource };

// Returns the seconds one inflate takes. The size of out is passed as the output length, so the
// caller must size it to the plain entry first.
double Ours(const Entry& entry, Bytes& out, mxEnv* env, Path path)
{
    auto start = std::chrono::steady_clock::now();
    const int length = static_cast<int>(entry.deflated.size());
    int ok;
    if (path == Path::Range) {
        ok = mxJar_inflateRange(env, entry.deflated.data(), length, out.data(), static_cast<int>(out.size()));
    } else {
        Memory memory{entry.deflated.data(), length};
        ok = mxJar_inflate(env, entry.deflated.data(), &memory, MemoryByte, length, out.data(),
                           static_cast<int>(out.size()), 0);
    }
    // A failed inflate ends the program, so its short time never enters the ratio.
    if (ok != 1)
        std::abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Setting up and freeing the zlib state falls inside the timed span, so it counts as part of each
// entry's cost.
double Zlib(const Entry& entry, Bytes& out)
{
    auto start = std::chrono::steady_clock::now();
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(entry.deflated.data());
    z.avail_in = static_cast<uInt>(entry.deflated.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END)
        std::abort();
    inflateEnd(&z);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Inflate(benchmark::State& state, const std::string& kind, Path path)
{
    const Entry entry = MakeEntry(kind);
    Bytes out(entry.plain.size());
    mxEnv* env = mxEnvInitializeWithHeapManager([](int size) { return std::malloc(static_cast<size_t>(size)); },
                                                [](void* p) { std::free(p); }, nullptr);
    // Both sides must give back the entry's bytes.
    Ours(entry, out, env, path);
    // Checked before Zlib() runs, because both sides write into the same buffer.
    if (out != entry.plain)
        state.SkipWithError("our inflate did not give back the entry's bytes");
    Zlib(entry, out);
    if (out != entry.plain)
        state.SkipWithError("zlib did not give back the entry's bytes");
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        double a = Ours(entry, out, env, path);
        double b = Zlib(entry, out);
        ours += a;
        theirs += b;
        // Only our time is reported as the iteration's time; zlib's shows up only in the ratio.
        // Running both in each iteration exposes them to similar machine load.
        state.SetIterationTime(a);
    }
    mxEnvFinalize(env);
    // A ratio of summed times: 3 ms against 2 ms gives 1.5. It stays 0 when a skipped run measured
    // nothing.
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * entry.plain.size()));
}

// Manual time is needed because each iteration also runs zlib, which the library's own clock would
// include.
BENCHMARK_CAPTURE(BM_Inflate, classes_range, std::string("classes"), Path::Range)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Inflate, binary_range, std::string("binary"), Path::Range)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Inflate, classes_bytesource, std::string("classes"), Path::ByteSource)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Inflate, binary_bytesource, std::string("binary"), Path::ByteSource)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
