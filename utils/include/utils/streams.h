// Byte-level stream interfaces. Objects are created and destroyed through
// their concrete class, never through an interface.
#pragma once

#include <windows.h>

#include <cstdint>

class IInputStream {
public:
    // Bytes read, 0 at the end.
    virtual int Read(void* destination, int length) = 0;
    // 0-255, or -1 at the end.
    virtual int ReadByte() = 0;
    virtual int Skip(int count) = 0;
    virtual int Available() = 0;

protected:
    ~IInputStream() = default;
};

class IOutputStream {
public:
    virtual int Write(const void* source, int length) = 0;
    // Writes the low 8 bits of value.
    virtual void WriteByte(int value) = 0;

protected:
    ~IOutputStream() = default;
};

class ISeekable {
public:
    // origin: 0 from the start, 1 from the current position, 2 from the end.
    virtual int Seek(int offset, int origin) = 0;
    virtual int Tell() = 0;

protected:
    ~ISeekable() = default;
};

class IFlushable {
public:
    virtual void Flush() = 0;

protected:
    ~IFlushable() = default;
};

class ICloseable {
public:
    virtual void Close() = 0;

protected:
    ~ICloseable() = default;
};

class IGetNamable {
public:
    // The stream's path, valid until the stream is closed or destroyed.
    virtual const WCHAR* GetName() const = 0;

protected:
    ~IGetNamable() = default;
};

class IBitInputStream {
public:
    // bitCount <= 32; the bits in the order they were packed, least
    // significant first.
    virtual uint32_t ReadBits(int bitCount) = 0;

protected:
    ~IBitInputStream() = default;
};

class IBitOutputStream {
public:
    virtual void WriteBits(uint32_t value, int bitCount) = 0;

protected:
    ~IBitOutputStream() = default;
};
