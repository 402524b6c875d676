// The JAR entry inflater against zlib's raw inflate on the same deflated
// entries. The counter "ratio" is our time over zlib's for the entry (the
// goal is no more than 1.3).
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

struct Entry {
    Bytes plain;
    Bytes deflated;
};

Bytes Deflate(const Bytes& data)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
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
        std::mt19937 random(1);
        static const char* words[] = {"java/lang/Object", "()V", "<init>", "Code", "LineNumberTable", "I",
                                      "javax/microedition/lcdui/", "getDisplay", "\x01\x00\x04", "\xb7\x00\x01"};
        while (data.size() < 200000) {
            for (const char* c = words[random() % 10]; *c; ++c)
                data.push_back(static_cast<uint8_t>(*c));
        }
    } else {
        std::ifstream in("/proc/self/exe", std::ios::binary);
        data.resize(400000);
        in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
        data.resize(static_cast<size_t>(in.gcount()));
    }
    return Entry{data, Deflate(data)};
}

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

double Ours(const Entry& entry, Bytes& out, mxEnv* env)
{
    auto start = std::chrono::steady_clock::now();
    Memory memory{entry.deflated.data(), static_cast<int>(entry.deflated.size())};
    int ok = mxJar_inflate(env, entry.deflated.data(), &memory, MemoryByte, static_cast<int>(entry.deflated.size()),
                           out.data(), static_cast<int>(out.size()), 0);
    if (ok != 1)
        std::abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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

void BM_Inflate(benchmark::State& state, const std::string& kind)
{
    const Entry entry = MakeEntry(kind);
    Bytes out(entry.plain.size());
    mxEnv* env = mxEnvInitializeWithHeapManager([](int size) { return std::malloc(static_cast<size_t>(size)); },
                                                [](void* p) { std::free(p); }, nullptr);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        double a = Ours(entry, out, env);
        double b = Zlib(entry, out);
        ours += a;
        theirs += b;
        state.SetIterationTime(a);
    }
    mxEnvFinalize(env);
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * entry.plain.size()));
}

BENCHMARK_CAPTURE(BM_Inflate, classes, std::string("classes"))->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Inflate, binary, std::string("binary"))->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
