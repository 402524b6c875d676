// Byte buffers: ByteArray owns a growable buffer, RefStaticByteArray is a
// fixed-capacity view over memory its caller owns. Payloads, file contents,
// protocol messages and SMS user data travel as IByteArray.
#pragma once

#include "utils/capabilities.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class IByteArray : public IGetSizable, public IResizable, public ISerializable, public IToStringable {
public:
    virtual const uint8_t* GetBuffer() const = 0;
    virtual uint8_t* GetBuffer() = 0;
    virtual uint8_t* At(int index) = 0;
    virtual uint8_t GetAt(int index) const = 0;
    // Clipped copies: at most up to the current size, never growing.
    virtual int Read(int offset, void* destination, int length) const = 0;
    virtual int Write(int offset, const void* source, int length) = 0;
    virtual void EnsureCapacity(int count) = 0;
    virtual void AppendByte(const uint8_t& value) = 0;
    virtual int Append(const void* source, int length);
    virtual IByteArray& Assign(const IByteArray& other);

    // Serialised as a 32-bit count followed by the bytes; type id 28.
    void Serialize(IDataOutputStream& out) const override;
    void Deserialize(IDataInputStream& in) override;
    int GetTypeId() const override { return kTypeId; }
    // "{" + hexadecimal bytes (blank separator, 20 per line) + "}".
    std::u16string ToString() const override;

    static constexpr int kTypeId = 28;

protected:
    ~IByteArray() = default;
    static int ClippedCount(int size, int offset, int length);
};

class ByteArray final : public IByteArray {
public:
    ByteArray() = default;
    explicit ByteArray(int count);
    ByteArray(const ByteArray& other) = default;
    ByteArray& operator=(const ByteArray& other) = default;
    ~ByteArray() = default;

    int GetSize() const override;
    const uint8_t* GetBuffer() const override;
    uint8_t* GetBuffer() override;
    uint8_t* At(int index) override;
    uint8_t GetAt(int index) const override;
    int Read(int offset, void* destination, int length) const override;
    int Write(int offset, const void* source, int length) override;
    void EnsureCapacity(int count) override;
    void AppendByte(const uint8_t& value) override;
    void Resize(int newSize) override;

private:
    std::vector<uint8_t> bytes_;
};

class RefStaticByteArray final : public IByteArray {
public:
    RefStaticByteArray(void* buffer, int capacity, int size = 0);
    ~RefStaticByteArray() = default;

    int GetSize() const override { return size_; }
    int GetCapacity() const { return capacity_; }
    const uint8_t* GetBuffer() const override { return buffer_; }
    uint8_t* GetBuffer() override { return buffer_; }
    uint8_t* At(int index) override { return buffer_ + index; }
    uint8_t GetAt(int index) const override { return buffer_[index]; }
    int Read(int offset, void* destination, int length) const override;
    int Write(int offset, const void* source, int length) override;
    void EnsureCapacity(int count) override;
    void AppendByte(const uint8_t& value) override;
    void Resize(int newSize) override;

private:
    uint8_t* buffer_;
    int capacity_;
    int size_;
};

// Hexadecimal text of bytes: "0x01, 0xAB" with a blank separator (and a line
// feed after every bytesPerLine bytes), "0x01:0xAB" with ':', "01AB" with 0.
std::u16string BytesToHexString(const uint8_t* bytes, int count, WCHAR separator, int bytesPerLine);
std::u16string ByteArrayToHexString(const IByteArray& bytes, WCHAR separator, int bytesPerLine);
