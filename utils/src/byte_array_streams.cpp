/*
 * Reads and writes byte arrays as streams, either by bytes at a movable position or by bits. The
 * bit writer packs values lowest bit first, holds up to 31 bits in accumulator_ and appends full
 * 32-bit words to the target, so its last bits arrive only with Flush or destruction. The bit
 * reader takes values back in the same order from any bit position, up to a fixed limit.
 */
#include "utils/byte_array_streams.h"

#include "utils/exceptions.h"
#include "utils/trace_log.h"

#include <algorithm>
#include <cstring>

int GeneralByteArrayOutputStream::Write(const void* source, int length)
{
    if (length <= 0)
        return 0;
    if (static_cast<int64_t>(position_) + length > 0x7FFFFFFF)
        throw IOException::WithPlainCode(u"not enough memory", IOERR_NOT_ENOUGH_MEMORY);
    // Bytes already at the position are overwritten, and the array grows only when the write
    // passes its end. position_ moves last, so a Resize that throws leaves it unchanged.
    int end = position_ + length;
    if (end > target_.GetSize())
        target_.Resize(end);
    target_.Write(position_, source, length);
    position_ = end;
    return length;
}

void GeneralByteArrayOutputStream::WriteByte(int value)
{
    uint8_t b = static_cast<uint8_t>(value);
    Write(&b, 1);
}

namespace {

// The position a seek asks for, before either stream bounds it.
int64_t SeekTarget(int offset, int origin, int position, int size)
{
    // Origin 0 counts from the start, 1 from the current position and 2 from the end; the sums are
    // 64-bit so that they cannot overflow.
    switch (origin) {
    case 0: return offset;
    case 1: return static_cast<int64_t>(position) + offset;
    case 2: return static_cast<int64_t>(size) + offset;
    default: throw IOException::WithPlainCode(u"invalid arg", IOERR_INVALID_ARG);
    }
}

}  // namespace

// Seeking past the end enlarges the array at once: with 10 bytes, Seek(5, 2) resizes it to 15. A
// target before the start becomes 0.
int GeneralByteArrayOutputStream::Seek(int offset, int origin)
{
    int64_t position = SeekTarget(offset, origin, position_, target_.GetSize());
    if (position < 0)
        position = 0;
    if (position > 0x7FFFFFFF)
        throw IOException::WithPlainCode(u"invalid arg", IOERR_INVALID_ARG);
    if (position > target_.GetSize())
        target_.Resize(static_cast<int>(position));
    position_ = static_cast<int>(position);
    return position_;
}

GeneralBitOutputStream::~GeneralBitOutputStream()
{
    try {
        Flush();
    } catch (const CppException& e) {
        std::u16string text;
        FormatException(text, e);
        TraceLog_PrintfW(TRACE_ERROR, "GeneralBitOutputStream::~GeneralBitOutputStream", __LINE__, false, true,
                         u"final flush failed, %s", text.c_str());
    } catch (...) {
        TraceLog_PrintfA(TRACE_ERROR, "GeneralBitOutputStream::~GeneralBitOutputStream", __LINE__, false, true,
                         "final flush failed, Caught unknown exception");
    }
}

// Appends at the array's end, lowest byte first: 0x0102 with count 2 is stored as 02 01. count
// must not exceed the 4 bytes of the local buffer.
void GeneralBitOutputStream::AppendLowBytes(uint32_t value, int count)
{
    uint8_t bytes[4];
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    int old = target_.GetSize();
    target_.Resize(old + count);
    target_.Write(old, bytes, count);
}

// Bits of value above bitCount must be zero, since they are not masked off and would mix with the
// bits written next. With 30 bits pending, writing 11 in 4 bits completes a word with its two low
// bits and keeps 2 as the new accumulator_, with pending_ at 2.
void GeneralBitOutputStream::WriteBits(uint32_t value, int bitCount)
{
    if (bitCount <= 0)
        return;
    if (bitCount > 32)
        bitCount = 32;
    int old = pending_;
    // old is at most 31, so a 32-bit value shifted by it still fits in 64 bits.
    uint64_t combined = static_cast<uint64_t>(accumulator_) | (static_cast<uint64_t>(value) << old);
    if (old + bitCount >= 32) {
        // The word leaves first; the state changes only once it is stored, so a
        // full target keeps the pending bits.
        AppendLowBytes(static_cast<uint32_t>(combined), 4);
        accumulator_ = static_cast<uint32_t>(combined >> 32);
        pending_ = old + bitCount - 32;
    } else {
        accumulator_ = static_cast<uint32_t>(combined);
        pending_ = old + bitCount;
    }
}

void GeneralBitOutputStream::Flush()
{
    if (pending_ <= 0)
        return;
    // Rounds up to whole bytes: 9 pending bits take 2 bytes, the top 7 bits being zero. Whatever
    // is written afterwards therefore starts on a byte boundary.
    AppendLowBytes(accumulator_, (pending_ + 7) / 8);
    pending_ = 0;
    accumulator_ = 0;
}

int GeneralByteArrayInputStream::Read(void* destination, int length)
{
    if (!destination || length <= 0)
        return 0;
    int n = std::min(length, source_.GetSize() - position_);
    if (n <= 0)
        return 0;
    std::memcpy(destination, source_.GetBuffer() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int GeneralByteArrayInputStream::ReadByte()
{
    if (position_ >= source_.GetSize())
        return -1;
    return source_.GetAt(position_++);
}

int GeneralByteArrayInputStream::Skip(int count)
{
    // The inner max keeps the upper bound from falling below 0, which clamp requires, should the
    // array have shrunk below position_.
    int n = std::clamp(count, 0, std::max(0, source_.GetSize() - position_));
    position_ += n;
    return n;
}

int GeneralByteArrayInputStream::Available()
{
    return std::max(0, source_.GetSize() - position_);
}

// Unlike the output stream's Seek, this one stops at the array's end, as it cannot enlarge the
// source.
int GeneralByteArrayInputStream::Seek(int offset, int origin)
{
    int64_t position = SeekTarget(offset, origin, position_, source_.GetSize());
    position_ = static_cast<int>(std::clamp<int64_t>(position, 0, source_.GetSize()));
    return position_;
}

GeneralBitInputStream::GeneralBitInputStream(const IByteArray& source, int bitLimit)
    : source_(source), bitLimit_(bitLimit)
{
    // The bit count of the array is computed in 64 bits because size times 8 can exceed an int.
    if (bitLimit < 0 || static_cast<int64_t>(bitLimit) > static_cast<int64_t>(source.GetSize()) * 8)
        throw IOException::WithPlainCode(u"bit limit beyond the array", IOERR_INVALID_ARG);
}

uint32_t GeneralBitInputStream::ReadBits(int bitCount)
{
    if (bitCount < 0 || bitCount > 32)
        throw IOException::WithPlainCode(u"invalid arg", IOERR_INVALID_ARG);
    if (bitPosition_ + bitCount > bitLimit_)
        throw IOException::WithPlainCode(u"end of bits", static_cast<int>(0x80070026));
    int first = bitPosition_ / 8;
    // A value spans at most 5 bytes (7 skipped bits plus 32), so 8 are ample; near the array's end
    // fewer are loaded and the rest of the window stays zero.
    int count = std::min(8, source_.GetSize() - first);
    uint64_t window = 0;
    for (int i = 0; i < count; ++i)
        window |= static_cast<uint64_t>(source_.GetAt(first + i)) << (8 * i);
    uint64_t mask = bitCount == 32 ? 0xFFFFFFFFull : ((1ull << bitCount) - 1);
    // At bit position 6 over bytes C0 02, the window is 0x02C0; shifted right by 6 and masked to 4
    // bits it gives 11.
    uint32_t value = static_cast<uint32_t>((window >> (bitPosition_ % 8)) & mask);
    bitPosition_ += bitCount;
    return value;
}
