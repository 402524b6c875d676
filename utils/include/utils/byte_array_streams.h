// Readers and writers over an IByteArray: bytes at a movable position, and
// bits packed least significant first (the GSM 7-bit packing).
#pragma once

#include "utils/byte_array.h"
#include "utils/streams.h"

#include <cstdint>

class GeneralByteArrayOutputStream final : public IOutputStream,
                                           public IGetSizable,
                                           public IResizable,
                                           public ISeekable {
public:
    explicit GeneralByteArrayOutputStream(IByteArray& target) : target_(target) {}

    int Write(const void* source, int length) override;
    void WriteByte(int value) override;
    int GetSize() const override { return target_.GetSize(); }
    void Resize(int newSize) override { target_.Resize(newSize); }
    int Seek(int offset, int origin) override;
    int Tell() override { return position_; }

private:
    IByteArray& target_;
    int position_ = 0;
};

class GeneralByteArrayInputStream final : public IInputStream, public IGetSizable, public ISeekable {
public:
    explicit GeneralByteArrayInputStream(const IByteArray& source) : source_(source) {}

    int Read(void* destination, int length) override;
    int ReadByte() override;
    int Skip(int count) override;
    int Available() override;
    int GetSize() const override { return source_.GetSize(); }
    // Clamped to 0 .. size; another origin throws IOException "invalid arg".
    int Seek(int offset, int origin) override;
    int Tell() override { return position_; }

private:
    const IByteArray& source_;
    int position_ = 0;
};

class GeneralBitInputStream final : public IBitInputStream, public IGetSizable {
public:
    // A limit above 8 * the array's size throws IOException (E_INVALIDARG).
    GeneralBitInputStream(const IByteArray& source, int bitLimit);

    // Throws IOException 0x80070026 when fewer than bitCount bits are left
    // below the limit, so that truncated data never reads as zero bits.
    uint32_t ReadBits(int bitCount) override;
    int GetSize() const override { return bitLimit_; }

private:
    const IByteArray& source_;
    int bitLimit_;
    int bitPosition_ = 0;
};

class GeneralBitOutputStream final : public IBitOutputStream, public IFlushable, public IGetSizable {
public:
    explicit GeneralBitOutputStream(IByteArray& target) : target_(target) {}
    // Flushes; a failing flush is traced, never thrown out of the destructor.
    ~GeneralBitOutputStream();

    GeneralBitOutputStream(const GeneralBitOutputStream&) = delete;
    GeneralBitOutputStream& operator=(const GeneralBitOutputStream&) = delete;

    // bitCount <= 32, value below 2^bitCount.
    void WriteBits(uint32_t value, int bitCount) override;
    void Flush() override;
    // Length of the stream in bits.
    int GetSize() const override { return target_.GetSize() * 8 + pending_; }

private:
    void AppendLowBytes(uint32_t value, int count);

    IByteArray& target_;
    int pending_ = 0;
    uint32_t accumulator_ = 0;
};
