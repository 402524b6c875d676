/*
 * Implements byte arrays behind one interface, over a growable vector or over a fixed buffer
 * supplied by the caller, and their hexadecimal text. Read and Write copy only the part of a
 * request that lies within the current size and never grow the array. Growth goes through Resize
 * or AppendByte, which on the fixed buffer throw once its capacity is exceeded.
 */
#include "utils/byte_array.h"

#include "utils/data_stream.h"
#include "utils/exceptions.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

[[noreturn]] void ThrowBufferOverflow()
{
    throw IOException::WithPlainCode(u"buffer overflow", IOERR_BUFFER_OVERFLOW);
}

[[noreturn]] void ThrowNegativeSize()
{
    throw IOException::WithPlainCode(u"newSize cannot be negative", IOERR_INVALID_ARG);
}

}  // namespace

// With size 10, offset 8 and length 5, end is 10 and 2 bytes remain; offset 12 gives -2, hence 0.
int IByteArray::ClippedCount(int size, int offset, int length)
{
    if (offset < 0 || length <= 0)
        return 0;
    // Computed in 64 bits so that offset + length cannot overflow.
    int64_t end = std::min<int64_t>(size, static_cast<int64_t>(offset) + length);
    int64_t n = end - offset;
    return n > 0 ? static_cast<int>(n) : 0;
}

// The array grows first because Write clips to the current size. source must not point into this
// array, as Resize may move the storage.
int IByteArray::Append(const void* source, int length)
{
    int old = GetSize();
    Resize(old + length);
    return Write(old, source, length);
}

IByteArray& IByteArray::Assign(const IByteArray& other)
{
    if (&other == this)
        return *this;
    int n = other.GetSize();
    Resize(n);
    Write(0, other.GetBuffer(), n);
    return *this;
}

void IByteArray::Serialize(IDataOutputStream& out) const
{
    out.WriteCount(GetSize());
    out.WriteFully(GetBuffer(), GetSize());
}

void IByteArray::Deserialize(IDataInputStream& in)
{
    in.ReadByteArrayInto(*this);
}

std::u16string IByteArray::ToString() const
{
    return u"{" + ByteArrayToHexString(*this, u' ', 20) + u"}";
}

ByteArray::ByteArray(int count) : bytes_(count > 0 ? count : 0, 0) {}

int ByteArray::GetSize() const
{
    // AppendByte has no upper bound, so the size is capped to what an int can hold.
    return bytes_.size() > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(bytes_.size());
}

const uint8_t* ByteArray::GetBuffer() const
{
    return bytes_.empty() ? nullptr : bytes_.data();
}

uint8_t* ByteArray::GetBuffer()
{
    return bytes_.empty() ? nullptr : bytes_.data();
}

uint8_t* ByteArray::At(int index)
{
    // A negative index turns into a huge size_t, so at() throws std::out_of_range for it too. The
    // pointer holds only until the storage is next reallocated.
    return &bytes_.at(static_cast<size_t>(index));
}

uint8_t ByteArray::GetAt(int index) const
{
    return bytes_.at(static_cast<size_t>(index));
}

int ByteArray::Read(int offset, void* destination, int length) const
{
    int n = ClippedCount(GetSize(), offset, length);
    if (n > 0)
        std::memcpy(destination, bytes_.data() + offset, n);
    return n;
}

int ByteArray::Write(int offset, const void* source, int length)
{
    int n = ClippedCount(GetSize(), offset, length);
    if (n > 0)
        std::memcpy(bytes_.data() + offset, source, n);
    return n;
}

void ByteArray::EnsureCapacity(int count)
{
    if (count > 0)
        bytes_.reserve(static_cast<size_t>(count));
}

void ByteArray::AppendByte(const uint8_t& value)
{
    bytes_.push_back(value);
}

void ByteArray::Resize(int newSize)
{
    if (newSize < 0)
        ThrowNegativeSize();
    if (newSize == 0) {
        // An emptied array gives its storage back, so its buffer reads as null.
        std::vector<uint8_t>().swap(bytes_);
        return;
    }
    bytes_.resize(static_cast<size_t>(newSize), 0);
}

// The buffer is used in place and must outlive this object. Members initialise in declaration
// order, so capacity_ has to be declared before size_, whose clamp reads it.
RefStaticByteArray::RefStaticByteArray(void* buffer, int capacity, int size)
    : buffer_(static_cast<uint8_t*>(buffer)),
      capacity_(capacity < 0 ? 0 : capacity),
      size_(std::clamp(size, 0, capacity_))
{
}

int RefStaticByteArray::Read(int offset, void* destination, int length) const
{
    int n = ClippedCount(size_, offset, length);
    if (n > 0)
        std::memcpy(destination, buffer_ + offset, n);
    return n;
}

int RefStaticByteArray::Write(int offset, const void* source, int length)
{
    int n = ClippedCount(size_, offset, length);
    if (n > 0)
        std::memcpy(buffer_ + offset, source, n);
    return n;
}

void RefStaticByteArray::EnsureCapacity(int count)
{
    if (count > capacity_)
        ThrowBufferOverflow();
}

void RefStaticByteArray::AppendByte(const uint8_t& value)
{
    if (size_ + 1 > capacity_)
        ThrowBufferOverflow();
    buffer_[size_++] = value;
}

// Only the size moves: growing uncovers whatever the buffer already holds, where ByteArray::Resize
// adds zeros.
void RefStaticByteArray::Resize(int newSize)
{
    if (newSize > capacity_)
        throw IOException::WithPlainCode(u"not enough memory", IOERR_NOT_ENOUGH_MEMORY);
    if (newSize < 0)
        ThrowNegativeSize();
    size_ = newSize;
}

// Bytes 01 AB give "01AB" with separator 0, "0x01:0xAB" with a colon and "0x01, 0xAB" with a
// blank. Only the blank form adds commas and line feeds.
std::u16string BytesToHexString(const uint8_t* bytes, int count, WCHAR separator, int bytesPerLine)
{
    std::u16string out;
    if (!bytes || count <= 0)
        return out;
    if (bytesPerLine < 1)
        bytesPerLine = 1;
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    // At most 7 units per byte: "0x", two digits, a comma, the blank and a line feed.
    out.reserve(static_cast<size_t>(count) * 7);
    for (int i = 1; i <= count; ++i) {
        uint8_t b = bytes[i - 1];
        if (separator != 0)
            out += u"0x";
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
        if (i < count && separator != 0) {
            if (separator == u' ')
                out += u',';
            out += separator;
        }
        // The last byte is not exempt: 20 bytes at 20 per line end in a line feed.
        if (separator == u' ' && i % bytesPerLine == 0)
            out += u'\n';
    }
    return out;
}

std::u16string ByteArrayToHexString(const IByteArray& bytes, WCHAR separator, int bytesPerLine)
{
    return BytesToHexString(bytes.GetBuffer(), bytes.GetSize(), separator, bytesPerLine);
}
