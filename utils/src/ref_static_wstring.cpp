/*
 * Gives two kinds of writable UTF-16 string one set of operations. RefStaticWString works in a
 * caller's buffer of fixed capacity and writes no terminator after the text; RefWString passes the
 * work to a string that can grow. In the fixed one Append, Reserve and Resize throw when room runs
 * out, while the bounded appends cut the text to what fits.
 */
#include "utils/ref_static_wstring.h"

#include "utils/exceptions.h"

#include <algorithm>

namespace {

[[noreturn]] void ThrowBufferOverflow()
{
    throw IOException::WithPlainCode(u"buffer overflow", IOERR_BUFFER_OVERFLOW);
}

int TerminatedLength(const WCHAR* s)
{
    int n = 0;
    if (s)
        while (s[n])
            ++n;
    return n;
}

}  // namespace

RefStaticWString::RefStaticWString(WCHAR* buffer, int capacity, int length)
    : buffer_(buffer), capacity_(capacity), length_(length)
{
    // A negative length is measured up to the terminator first, because a negative capacity then
    // takes that length: "abc" with -1 and -1 gives 3 and 3, a full string.
    if (length_ < 0)
        length_ = TerminatedLength(buffer);
    if (capacity_ < 0)
        capacity_ = length_;
    if (length_ > capacity_)
        length_ = capacity_;
}

void RefStaticWString::Append(WCHAR c)
{
    if (length_ + 1 > capacity_)
        ThrowBufferOverflow();
    buffer_[length_++] = c;
}

void RefStaticWString::Reserve(int n)
{
    if (n > capacity_)
        ThrowBufferOverflow();
}

void RefStaticWString::Resize(int n)
{
    if (n > capacity_)
        ThrowBufferOverflow();
    if (n < 0)
        throw IOException::WithPlainCode(u"newSize cannot be negative", IOERR_INVALID_ARG);
    // Only the length moves; units gained by growing keep what the buffer held.
    length_ = n;
}

int RefStaticWString::CopyTo(int start, WCHAR* destination, int count) const
{
    if (start < 0 || count <= 0)
        return 0;
    int n = std::min(start + count, length_) - start;
    if (n <= 0)
        return 0;
    std::copy(buffer_ + start, buffer_ + start + n, destination);
    return n;
}

void RefStaticWString::AppendBounded(const WCHAR* source, int n)
{
    if (!source || n <= 0)
        return;
    // With capacity 10, length 8 and n 5 this is min(10, 13) - 8 = 2, so three units are dropped.
    int count = std::min(capacity_, length_ + n) - length_;
    for (int i = 0; i < count; ++i)
        buffer_[length_ + i] = source[i];
    if (count > 0)
        length_ += count;
}

void RefStaticWString::AppendNarrowBounded(const char* source, int n)
{
    if (!source || n <= 0)
        return;
    int count = std::min(capacity_, length_ + n) - length_;
    // Bytes are widened with their sign: 0x41 stays 0x0041, 0xE9 becomes 0xFFE9.
    for (int i = 0; i < count; ++i)
        buffer_[length_ + i] = static_cast<WCHAR>(static_cast<int16_t>(static_cast<signed char>(source[i])));
    if (count > 0)
        length_ += count;
}

void RefWString::Reserve(int n)
{
    if (n > 0)
        target_.reserve(static_cast<size_t>(n));
}

void RefWString::Resize(int n)
{
    if (n < 0)
        throw IOException::WithPlainCode(u"newSize cannot be negative", IOERR_INVALID_ARG);
    target_.resize(static_cast<size_t>(n));
}

int RefWString::CopyTo(int start, WCHAR* destination, int count) const
{
    int length = GetLength();
    if (start < 0 || start > length || count <= 0 || !destination)
        return 0;
    int n = std::min(count, length - start);
    std::copy_n(target_.data() + start, n, destination);
    return n;
}
