// Our operation and its reference measured in one run, reported as the
// counter "ratio" = our time / the reference's time per call.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>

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

}  // namespace bench
