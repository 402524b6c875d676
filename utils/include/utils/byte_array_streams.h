// Writers into an IByteArray: bytes at a movable position, and bits packed
// least significant first (the GSM 7-bit packing).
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
