// Our operation and its reference measured in one run, reported as the
// counter "ratio" = our time / the reference's time per call.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace bench {

// Processor-time nanoseconds per call of fn over about 20 ms.
template <typename Fn>
double NsPerCall(Fn& fn)
{
    long calls = 0;
    std::clock_t start = std::clock();
    double elapsed = 0;
    while (elapsed < 2e7) {
        fn();
        ++calls;
        elapsed = double(std::clock() - start) * 1e9 / CLOCKS_PER_SEC;
    }
    return elapsed / double(calls);
}

// Both operations measured in alternation, the best of five rounds each, so
// that load from other programs on the machine disturbs the ratio least.
template <typename Ours, typename Reference>
void Compare(benchmark::State& state, Ours ours, Reference reference)
{
    for (auto _ : state)
        ours();
    double oursNs = 1e300, refNs = 1e300;
    for (int round = 0; round < 5; ++round) {
        oursNs = std::min(oursNs, NsPerCall(ours));
        refNs = std::min(refNs, NsPerCall(reference));
    }
    state.counters["ours_ns"] = oursNs;
    state.counters["ref_ns"] = refNs;
    state.counters["ratio"] = oursNs / refNs;
}

}  // namespace bench
