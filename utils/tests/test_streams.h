// Byte streams for the tests: an input stream that hands out at most a
// given number of bytes per call, and an output stream that accepts only
// a given number of bytes in total.
#pragma once

#include "utils/streams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace utils_test {

// Takes ints so that callers can list plain numbers without narrowing errors; only the low eight
// bits are kept.
inline std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

// Owns its bytes. A small maxPerCall forces short reads, which shows whether a caller loops until
// it has everything.
class MemoryInputStream final : public IInputStream {
public:
    explicit MemoryInputStream(std::vector<uint8_t> bytes, int maxPerCall = 1 << 30)
        : bytes_(std::move(bytes)), maxPerCall_(maxPerCall)
    {
    }

    int Read(void* destination, int length) override
    {
        // The smallest limit wins: with 10 bytes left and maxPerCall 4, a request for 6 gets 4.
        // Zero means the end, or a request for nothing.
        int n = std::min({length, maxPerCall_, static_cast<int>(bytes_.size() - position_)});
        if (n <= 0)
            return 0;
        std::memcpy(destination, bytes_.data() + position_, n);
        position_ += n;
        ++calls;
        return n;
    }
    int ReadByte() override
    {
        uint8_t b;
        return Read(&b, 1) == 1 ? b : -1;
    }
    // Not bound by maxPerCall and not counted in calls.
    int Skip(int count) override
    {
        int n = std::min(count, static_cast<int>(bytes_.size() - position_));
        position_ += n;
        return n;
    }
    int Available() override { return static_cast<int>(bytes_.size() - position_); }

    // Counts only the reads that delivered data, including those made through ReadByte.
    int calls = 0;

private:
    std::vector<uint8_t> bytes_;
    // Stays at or below the size, which keeps the unsigned subtractions from wrapping.
    size_t position_ = 0;
    int maxPerCall_;
};

class MemoryOutputStream final : public IOutputStream {
public:
    explicit MemoryOutputStream(int limit = 1 << 30) : limit_(limit) {}

    int Write(const void* source, int length) override
    {
        // Room is worked out from what is stored: with limit 5 and 3 bytes held, a write of 4
        // takes 2 and returns 2.
        int n = std::min(length, limit_ - static_cast<int>(bytes.size()));
        if (n <= 0)
            return 0;
        const uint8_t* p = static_cast<const uint8_t*>(source);
        bytes.insert(bytes.end(), p, p + n);
        return n;
    }
    // Once the limit is reached the byte is dropped silently, as there is no result to report it.
    void WriteByte(int value) override
    {
        uint8_t b = static_cast<uint8_t>(value);
        Write(&b, 1);
    }

    std::vector<uint8_t> bytes;

private:
    int limit_;
};

}  // namespace utils_test
