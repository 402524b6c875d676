// Our operation and its reference measured in one run, reported as the
// counter "ratio" = our time / the reference's time per call.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace bench {

// Processor-time nanoseconds since start.
struct ProcessorTime {
    std::clock_t start = std::clock();
    double Elapsed() const { return double(std::clock() - start) * 1e9 / CLOCKS_PER_SEC; }
};

// Wall-clock nanoseconds since start, for work spread over threads and the
// kernel, where the processor time of the process says little.
struct WallTime {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double Elapsed() const
    {
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
};

// Nanoseconds per call of fn over about 20 ms of Clock.
template <typename Clock = ProcessorTime, typename Fn>
double NsPerCall(Fn& fn)
{
    long calls = 0;
    Clock clock;
    double elapsed = 0;
    while (elapsed < 2e7) {
        fn();
        ++calls;
        elapsed = clock.Elapsed();
    }
    return elapsed / double(calls);
}

// Both operations measured in alternation, the best of five rounds each, so
// that load from other programs on the machine disturbs the ratio least.
template <typename Clock = ProcessorTime, typename Ours, typename Reference>
void Compare(benchmark::State& state, Ours ours, Reference reference)
{
    for (auto _ : state)
        ours();
    double oursNs = 1e300, refNs = 1e300;
    for (int round = 0; round < 5; ++round) {
        oursNs = std::min(oursNs, NsPerCall<Clock>(ours));
        refNs = std::min(refNs, NsPerCall<Clock>(reference));
    }
    state.counters["ours_ns"] = oursNs;
    state.counters["ref_ns"] = refNs;
    state.counters["ratio"] = oursNs / refNs;
}

// Compare for operations that change what the next call finds (an install
// that makes the suite it installs): prepare runs untimed before each call
// of ours, and each side is timed one call at a time, the best of five.
template <typename Clock = ProcessorTime, typename Prepare, typename Ours, typename Reference>
void CompareEach(benchmark::State& state, Prepare prepare, Ours ours, Reference reference)
{
    for (auto _ : state) {
        prepare();
        ours();
    }
    double oursNs = 1e300, refNs = 1e300;
    for (int round = 0; round < 5; ++round) {
        prepare();
        Clock oursClock;
        ours();
        oursNs = std::min(oursNs, oursClock.Elapsed());
        Clock refClock;
        reference();
        refNs = std::min(refNs, refClock.Elapsed());
    }
    state.counters["ours_ns"] = oursNs;
    state.counters["ref_ns"] = refNs;
    state.counters["ratio"] = oursNs / refNs;
}

// Median of values (sorted in place); 0 for none.
inline double Median(std::vector<double>& values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// The rounds of ComparePaired, at most MOLTRA_BENCH_ROUNDS when that is set:
// a run that only exercises the code (the thread checker's pass, whose
// figures mean nothing) needs a few, not the hundreds a stable ratio does.
inline int PairedRounds(int rounds)
{
    const char* cap = std::getenv("MOLTRA_BENCH_ROUNDS");
    const int most = cap ? std::atoi(cap) : 0;
    return most > 0 ? std::min(rounds, most) : rounds;
}

// Compare for transfers, whose single calls a busy machine stretches by
// several times: the two sides are timed in pairs of blocks, one block of
// each side per round, the side that goes first alternating round by round,
// so that load which changes over seconds falls on both sides of a pair
// alike. A block repeats its call until it has lasted blockNs of Clock (at
// least one call). The ratio is the median of the rounds' ratios, which a
// burst of load in a few rounds does not move; "ours_ns" and "ref_ns" are the
// medians of each side's time per call, and "ratio_spread" is the
// interquartile range of the rounds' ratios over their median, how much one
// round says. Beside the wall clock, "cpu_ratio" is the same median of the
// processor time of the whole process (every thread of both the side and
// the loopback peer): what a transfer costs the processor, which bounds the
// rate on a telephone's single core. Waiting for a processor adds nothing to
// it, but on a virtual machine the host's own work for a wake-up is charged
// to it, so a loaded host still moves it.
template <typename Clock = WallTime, typename Ours, typename Reference>
void ComparePaired(benchmark::State& state, int rounds, double blockNs, Ours ours, Reference reference)
{
    rounds = PairedRounds(rounds);
    for (auto _ : state)
        ours();
    reference();
    struct Block {
        double ns, cpuNs;
    };
    auto block = [blockNs](auto& fn) {
        long calls = 0;
        Clock clock;
        ProcessorTime processor;
        double elapsed = 0;
        do {
            fn();
            ++calls;
            elapsed = clock.Elapsed();
        } while (elapsed < blockNs);
        return Block{elapsed / double(calls), processor.Elapsed() / double(calls)};
    };
    std::vector<double> oursNs, refNs, ratios, oursCpu, refCpu, cpuRatios;
    for (int round = 0; round < rounds; ++round) {
        Block oursBlock, refBlock;
        if (round % 2) {
            refBlock = block(reference);
            oursBlock = block(ours);
        } else {
            oursBlock = block(ours);
            refBlock = block(reference);
        }
        oursNs.push_back(oursBlock.ns);
        refNs.push_back(refBlock.ns);
        ratios.push_back(oursBlock.ns / refBlock.ns);
        oursCpu.push_back(oursBlock.cpuNs);
        refCpu.push_back(refBlock.cpuNs);
        if (refBlock.cpuNs > 0)
            cpuRatios.push_back(oursBlock.cpuNs / refBlock.cpuNs);
    }
    const double ratio = Median(ratios);
    const double low = ratios[ratios.size() / 4], high = ratios[ratios.size() * 3 / 4];
    state.counters["ours_ns"] = Median(oursNs);
    state.counters["ref_ns"] = Median(refNs);
    state.counters["ratio"] = ratio;
    state.counters["ratio_spread"] = ratio > 0 ? (high - low) / ratio : 0;
    state.counters["ours_cpu_ns"] = Median(oursCpu);
    state.counters["ref_cpu_ns"] = Median(refCpu);
    state.counters["cpu_ratio"] = Median(cpuRatios);
}

// The bytes of one call over our time and the peer's, beside the ratio
// (counters "ours_MBps" and "ref_MBps").
inline void ReportRates(benchmark::State& state, size_t bytes)
{
    state.counters["ours_MBps"] = double(bytes) * 1e3 / state.counters["ours_ns"];
    state.counters["ref_MBps"] = double(bytes) * 1e3 / state.counters["ref_ns"];
}

// How two RGB565 results of a pair differ, reported with the ratio: the
// share of pixels that differ ("differ_pct", 0 when both sides made the same
// pixels) and the largest difference of each channel in its own 5, 6 and 5
// bit steps ("max_dr", "max_dg", "max_db").
inline void ReportPixels(benchmark::State& state, const uint16_t* ours, const uint16_t* peer, size_t count)
{
    size_t differ = 0;
    int red = 0, green = 0, blue = 0;
    for (size_t i = 0; i < count; ++i) {
        if (ours[i] == peer[i])
            continue;
        ++differ;
        red = std::max(red, std::abs((ours[i] >> 11) - (peer[i] >> 11)));
        green = std::max(green, std::abs((ours[i] >> 5 & 63) - (peer[i] >> 5 & 63)));
        blue = std::max(blue, std::abs((ours[i] & 31) - (peer[i] & 31)));
    }
    state.counters["differ_pct"] = count ? 100.0 * double(differ) / double(count) : 0;
    state.counters["max_dr"] = red;
    state.counters["max_dg"] = green;
    state.counters["max_db"] = blue;
}

inline void ReportPixels(benchmark::State& state, const std::vector<uint16_t>& ours,
                         const std::vector<uint16_t>& peer)
{
    ReportPixels(state, ours.data(), peer.data(), std::min(ours.size(), peer.size()));
}

// Non-premultiplied 0xAARRGGBB (a MIDlet's colours) as pixman takes it,
// premultiplied, rounded as pixman rounds.
inline uint32_t Premultiply(uint32_t argb)
{
    const uint32_t a = argb >> 24;
    auto channel = [&](int shift) {
        uint32_t t = (argb >> shift & 0xFF) * a + 0x80;
        return ((t + (t >> 8)) >> 8) << shift;
    };
    return a << 24 | channel(16) | channel(8) | channel(0);
}

}  // namespace bench
