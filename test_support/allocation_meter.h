// The C heap a test's code takes, measured: every malloc, new and their
// kin of the test process (its own code and the libraries it calls alike)
// is counted while the process runs, and a meter tells the most that was
// held at once since it started, over what was held when it started.
//
// A program that links this library counts its allocations through the
// sanitizer's allocation hooks in the sanitizer build and through malloc
// and free of its own, over the C library's, in the other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace test_support {

class AllocationMeter {
public:
    AllocationMeter();
    AllocationMeter(const AllocationMeter&) = delete;
    AllocationMeter& operator=(const AllocationMeter&) = delete;

    // The most bytes held at once since the meter started, beyond what was
    // held then (0 when nothing more was held).
    int64_t Peak() const;

private:
    int64_t start_;
};

}  // namespace test_support
