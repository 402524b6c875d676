// Typed data streams over any byte stream. DataOutputStream and
// DataInputStream move scalars and strings little-endian (the daemon
// protocol); ByteOrderReversedDataOutputStream and
// ByteOrderReversedDataInputStream move them big-endian (the test-harness
// channel, SMS user-data headers and UCS-2 payloads);
// NoThrowByteOrderReversedDataInputStream reads big-endian values from
// untrusted bytes and answers false instead of throwing.
//
// Strings: a 32-bit count, then the units (UTF-16 units of 2 bytes for wide
// strings, bytes for narrow and byte strings); no terminator.
#pragma once

#include "utils/capabilities.h"
#include "utils/streams.h"

#include <cstdint>
#include <string>
#include <type_traits>

class IByteArray;

using ByteString = std::basic_string<unsigned char>;

class IDataOutputStream : public IOutputStream {
public:
    // Writes all bytes or throws IOException "write data truncated" (29).
    virtual void WriteFully(const void* source, int length) = 0;

    // Scalars: only the width matters for the encoding.
    void Write(bool v) { WriteScalar(v ? 1 : 0, 1); }
    void Write(char v) { WriteScalar(static_cast<uint8_t>(v), 1); }
    void Write(unsigned char v) { WriteScalar(v, 1); }
    void Write(short v) { WriteScalar(static_cast<uint16_t>(v), 2); }
    void Write(unsigned short v) { WriteScalar(v, 2); }
    void Write(char16_t v) { WriteScalar(v, 2); }
    void Write(int v) { WriteScalar(static_cast<uint32_t>(v), 4); }
    void Write(unsigned int v) { WriteScalar(v, 4); }
    void Write(long v) { WriteScalar(static_cast<uint32_t>(v), 4); }
    void Write(unsigned long v) { WriteScalar(static_cast<uint32_t>(v), 4); }
    void Write(float v);
    void Write(long long v) { WriteScalar(static_cast<uint64_t>(v), 8); }
    void Write(unsigned long long v) { WriteScalar(v, 8); }
    void Write(double v);
    // Every count of every encoding goes through here.
    void WriteCount(int32_t count) { WriteScalar(static_cast<uint32_t>(count), 4); }

    void Write(const std::u16string& s);
    void Write(const ByteString& s);
    void Write(const std::string& s);
    // A pointer would otherwise quietly become a bool.
    void Write(const char*) = delete;
    void Write(const char16_t*) = delete;

    using IOutputStream::Write;

    IDataOutputStream& operator<<(const ISerializable& object);
    template <typename T>
    requires(!std::is_base_of_v<ISerializable, T> && !std::is_pointer_v<std::decay_t<T>>) IDataOutputStream&
    operator<<(const T& value)
    {
        Write(value);
        return *this;
    }

protected:
    ~IDataOutputStream() = default;
    // The value's width low bytes of value, in the stream's byte order.
    virtual void WriteScalar(uint64_t value, int width) = 0;
    virtual void WriteWideUnits(const std::u16string& s) = 0;
};

class IDataInputStream : public IInputStream {
public:
    // Reads exactly length bytes or throws IOException "read data truncated" (30).
    virtual void ReadFully(void* destination, int length) = 0;

    void Read(bool& v) { v = ReadScalar(1) != 0; }
    void Read(char& v) { v = static_cast<char>(ReadScalar(1)); }
    void Read(unsigned char& v) { v = static_cast<unsigned char>(ReadScalar(1)); }
    void Read(short& v) { v = static_cast<short>(ReadScalar(2)); }
    void Read(unsigned short& v) { v = static_cast<unsigned short>(ReadScalar(2)); }
    void Read(char16_t& v) { v = static_cast<char16_t>(ReadScalar(2)); }
    void Read(int& v) { v = static_cast<int>(ReadScalar(4)); }
    void Read(unsigned int& v) { v = static_cast<unsigned int>(ReadScalar(4)); }
    void Read(long& v) { v = static_cast<long>(static_cast<int32_t>(ReadScalar(4))); }
    void Read(unsigned long& v) { v = static_cast<unsigned long>(ReadScalar(4)); }
    void Read(float& v);
    void Read(long long& v) { v = static_cast<long long>(ReadScalar(8)); }
    void Read(unsigned long long& v) { v = ReadScalar(8); }
    void Read(double& v);
    // A count of a string or byte array: negative counts and counts above
    // kMaxCount bytes (of units of unitSize bytes) are refused with an
    // IOException before anything is allocated.
    int32_t ReadCount(int unitSize = 1);

    // The string is replaced only when all of it has arrived.
    void Read(std::u16string& s);
    void Read(ByteString& s);
    void Read(std::string& s);
    // Serialised form of a byte array: the count, then the bytes.
    void ReadByteArrayInto(IByteArray& array);

    using IInputStream::Read;

    IDataInputStream& operator>>(ISerializable& object);
    template <typename T>
    requires(!std::is_base_of_v<ISerializable, T>) IDataInputStream& operator>>(T& value)
    {
        Read(value);
        return *this;
    }

    // Largest count of units accepted from a stream (16 MiB of bytes).
    static constexpr int32_t kMaxCount = 16 * 1024 * 1024;

protected:
    ~IDataInputStream() = default;
    // Multi-byte values and wide units arrive most significant byte first.
    virtual bool IsBigEndian() const { return false; }
    uint64_t ReadScalar(int width);
    // Reads count units of unitSize bytes in bounded chunks, so that a count
    // that the stream cannot back never causes a large allocation.
    template <typename S>
    void ReadUnits(S& out, int32_t count);
};

class DataOutputStream final : public IDataOutputStream {
public:
    explicit DataOutputStream(IOutputStream& stream) : stream_(stream) {}

    int Write(const void* source, int length) override { return stream_.Write(source, length); }
    void WriteByte(int value) override { stream_.WriteByte(value); }
    void WriteFully(const void* source, int length) override;
    using IDataOutputStream::Write;

protected:
    void WriteScalar(uint64_t value, int width) override;
    void WriteWideUnits(const std::u16string& s) override;

private:
    IOutputStream& stream_;
};

class ByteOrderReversedDataOutputStream final : public IDataOutputStream {
public:
    explicit ByteOrderReversedDataOutputStream(IOutputStream& stream) : stream_(stream) {}

    int Write(const void* source, int length) override { return stream_.Write(source, length); }
    void WriteByte(int value) override { stream_.WriteByte(value); }
    void WriteFully(const void* source, int length) override;
    using IDataOutputStream::Write;

protected:
    void WriteScalar(uint64_t value, int width) override;
    void WriteWideUnits(const std::u16string& s) override;

private:
    IOutputStream& stream_;
};

class DataInputStream final : public IDataInputStream {
public:
    explicit DataInputStream(IInputStream& stream) : stream_(stream) {}

    int Read(void* destination, int length) override { return stream_.Read(destination, length); }
    int ReadByte() override { return stream_.ReadByte(); }
    int Skip(int count) override { return stream_.Skip(count); }
    int Available() override { return stream_.Available(); }
    void ReadFully(void* destination, int length) override;
    using IDataInputStream::Read;

private:
    IInputStream& stream_;
};

class ByteOrderReversedDataInputStream final : public IDataInputStream {
public:
    explicit ByteOrderReversedDataInputStream(IInputStream& stream) : stream_(stream) {}

    int Read(void* destination, int length) override { return stream_.Read(destination, length); }
    int ReadByte() override { return stream_.ReadByte(); }
    int Skip(int count) override { return stream_.Skip(count); }
    int Available() override { return stream_.Available(); }
    void ReadFully(void* destination, int length) override;
    using IDataInputStream::Read;

protected:
    bool IsBigEndian() const override { return true; }

private:
    IInputStream& stream_;
};

class NoThrowByteOrderReversedDataInputStream {
public:
    explicit NoThrowByteOrderReversedDataInputStream(IInputStream& stream) : stream_(stream) {}

    // False (with a trace line) when fewer than length bytes arrive.
    bool ReadFully(void* destination, int length);
    // uint8_t, uint16_t, uint32_t or uint64_t, most significant byte first.
    template <typename T>
    requires(std::is_unsigned_v<T> && sizeof(T) <= 8) bool Read(T& v)
    {
        uint64_t value = 0;
        if (!ReadScalar(value, sizeof(T)))
            return false;
        v = static_cast<T>(value);
        return true;
    }

private:
    bool ReadScalar(uint64_t& value, int width);

    IInputStream& stream_;
};
