/*
 * Turns numbers, strings and byte arrays into bytes on an underlying stream and back again. The
 * typed Write and Read overloads reduce each value to a fixed-width scalar, or to a count followed
 * by raw units, while the concrete stream classes supply the byte order and insist on full
 * transfers. Values carry no type tags, so a reader must ask for them in the order and byte order
 * in which they were written. Truncated transfers throw IOException, except in the no-throw
 * reader, which logs and returns false.
 */
#include "utils/data_stream.h"

#include "utils/byte_array.h"
#include "utils/error_report.h"
#include "utils/exceptions.h"
#include "utils/trace_log.h"

#include <algorithm>
#include <cstring>

namespace {

// Strings and byte arrays are read in pieces of this many bytes, so memory
// grows only with bytes that actually arrived.
constexpr int kChunkBytes = 64 * 1024;

// The report sits in an inner block, so its destructor traces the line before the exception
// leaves. WithPlainCode keeps the given code as it is, where the ordinary IOException constructor
// would map a positive one to 0x8007xxxx.
[[noreturn]] void ThrowTruncated(const char* function, const char* what, const char* actualName, int expected,
                                 int actual, int code)
{
    std::u16string text;
    {
        ErrorReport report(TRACE_ERROR, function, __LINE__, "utils/DataStream");
        report << what << ", expectedBytes=" << expected << ", " << actualName << "=" << actual;
        report.GetText(text);
    }
    throw IOException::WithPlainCode(text, code);
}

}  // namespace

// Copies the bit pattern rather than converting the number: 1.0f goes out as 0x3F800000, not as
// the integer 1. Read(float&) reverses this with the same memcpy.
void IDataOutputStream::Write(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    WriteScalar(bits, 4);
}

void IDataOutputStream::Write(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    WriteScalar(bits, 8);
}

// The count is in UTF-16 units, not bytes: a two-character string such as "AB" is count 2 followed
// by four bytes. An empty string is its count alone.
void IDataOutputStream::Write(const std::u16string& s)
{
    WriteCount(static_cast<int32_t>(s.size()));
    if (!s.empty())
        WriteWideUnits(s);
}

void IDataOutputStream::Write(const ByteString& s)
{
    WriteCount(static_cast<int32_t>(s.size()));
    if (!s.empty())
        WriteFully(s.data(), static_cast<int>(s.size()));
}

void IDataOutputStream::Write(const std::string& s)
{
    WriteCount(static_cast<int32_t>(s.size()));
    if (!s.empty())
        WriteFully(s.data(), static_cast<int>(s.size()));
}

// The object decides its own layout, so its Deserialize must read the fields in the order
// Serialize writes them here.
IDataOutputStream& IDataOutputStream::operator<<(const ISerializable& object)
{
    object.Serialize(*this);
    return *this;
}

// A short write counts as failure, and the bytes that did go out are not taken back.
void DataOutputStream::WriteFully(const void* source, int length)
{
    int written = stream_.Write(source, length);
    if (written != length)
        ThrowTruncated("DataOutputStream::WriteFully", "write data truncated", "actualWrittenBytes", length,
                       written, IOERR_WRITE_TRUNCATED);
}

// Least significant byte first: 0x1234 with width 2 becomes 34 12. Shifting, rather than copying
// memory, gives the same bytes on any host. The width must not exceed 8, the size of the buffer.
void DataOutputStream::WriteScalar(uint64_t value, int width)
{
    uint8_t bytes[8];
    for (int i = 0; i < width; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    WriteFully(bytes, width);
}

// Low byte first within each unit, matching WriteScalar: 0x20AC becomes AC 20.
void DataOutputStream::WriteWideUnits(const std::u16string& s)
{
    std::string bytes(s.size() * 2, '\0');
    for (size_t i = 0; i < s.size(); ++i) {
        bytes[2 * i] = static_cast<char>(s[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(s[i] >> 8);
    }
    WriteFully(bytes.data(), static_cast<int>(bytes.size()));
}

void ByteOrderReversedDataOutputStream::WriteFully(const void* source, int length)
{
    if (stream_.Write(source, length) != length)
        throw IOException::WithPlainCode(u"write data truncated", IOERR_WRITE_TRUNCATED);
}

// Most significant byte first: with width 2 the shifts are 8 then 0, so 0x1234 becomes 12 34.
void ByteOrderReversedDataOutputStream::WriteScalar(uint64_t value, int width)
{
    uint8_t bytes[8];
    for (int i = 0; i < width; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
    WriteFully(bytes, width);
}

// High byte first, so 0x20AC becomes 20 AC.
void ByteOrderReversedDataOutputStream::WriteWideUnits(const std::u16string& s)
{
    std::string bytes(s.size() * 2, '\0');
    for (size_t i = 0; i < s.size(); ++i) {
        bytes[2 * i] = static_cast<char>(s[i] >> 8);
        bytes[2 * i + 1] = static_cast<char>(s[i] & 0xFF);
    }
    WriteFully(bytes.data(), static_cast<int>(bytes.size()));
}

void DataInputStream::ReadFully(void* destination, int length)
{
    int got = stream_.Read(destination, length);
    if (got != length)
        ThrowTruncated("DataInputStream::ReadFully", "read data truncated", "actualBytes", length, got,
                       IOERR_READ_TRUNCATED);
}

// Byte i of the value comes from the mirrored index when the stream is big-endian. For bytes 12 34
// and width 2, i=0 takes 34 and i=1 takes 12 shifted by 8, giving 0x1234. The result is
// zero-extended, so callers cast it to the width they need.
uint64_t IDataInputStream::ReadScalar(int width)
{
    uint8_t bytes[8] = {};
    ReadFully(bytes, width);
    bool bigEndian = IsBigEndian();
    uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= static_cast<uint64_t>(bytes[bigEndian ? width - 1 - i : i]) << (8 * i);
    return value;
}

void IDataInputStream::Read(float& v)
{
    uint32_t bits = static_cast<uint32_t>(ReadScalar(4));
    std::memcpy(&v, &bits, 4);
}

void IDataInputStream::Read(double& v)
{
    uint64_t bits = ReadScalar(8);
    std::memcpy(&v, &bits, 8);
}

// Checks a length prefix before anything is allocated from it. Dividing kMaxCount by the unit size
// keeps the total byte length within kMaxCount, so the later doubling for 16-bit units cannot
// overflow. A negative or too large count is reported and thrown as invalid data.
int32_t IDataInputStream::ReadCount(int unitSize)
{
    int32_t count = static_cast<int32_t>(ReadScalar(4));
    int32_t limit = kMaxCount / (unitSize > 0 ? unitSize : 1);
    if (count < 0 || count > limit) {
        std::u16string text;
        {
            ErrorReport report(TRACE_ERROR, "IDataInputStream::ReadCount", __LINE__, "utils/DataStream");
            report << "invalid count read from stream, count=" << count << ", limit=" << limit;
            report.GetText(text);
        }
        throw IOException(text, ERROR_INVALID_DATA);
    }
    return count;
}

// Reads count units chunk by chunk: 100000 single bytes arrive as 65536 and then 34464, while
// 16-bit units come at most 32768 at a time. A stream that ends early therefore fails before the
// whole claimed size is allocated.
template <typename S>
void IDataInputStream::ReadUnits(S& out, int32_t count)
{
    using Unit = typename S::value_type;
    S result;
    int32_t done = 0;
    while (done < count) {
        int32_t units = std::min<int32_t>(count - done, kChunkBytes / static_cast<int32_t>(sizeof(Unit)));
        result.resize(static_cast<size_t>(done + units));
        if constexpr (sizeof(Unit) == 1) {
            ReadFully(&result[done], units);
        } else {
            std::string bytes(static_cast<size_t>(units) * 2, '\0');
            ReadFully(bytes.data(), units * 2);
            // Offset of the low byte within each pair; the high byte sits at 1 - low. Big-endian
            // 20 AC has its low byte at offset 1 and yields 0x20AC.
            int low = IsBigEndian() ? 1 : 0;
            for (int32_t i = 0; i < units; ++i)
                result[done + i] = static_cast<Unit>(static_cast<uint8_t>(bytes[2 * i + low]) |
                                                     (static_cast<uint8_t>(bytes[2 * i + 1 - low]) << 8));
        }
        done += units;
    }
    // The swap comes last, so a read that throws part way leaves the caller's string unchanged.
    out.swap(result);
}

void IDataInputStream::Read(std::u16string& s)
{
    ReadUnits(s, ReadCount(2));
}

void IDataInputStream::Read(ByteString& s)
{
    ReadUnits(s, ReadCount());
}

void IDataInputStream::Read(std::string& s)
{
    ReadUnits(s, ReadCount());
}

void IDataInputStream::ReadByteArrayInto(IByteArray& array)
{
    ByteString bytes;
    ReadUnits(bytes, ReadCount());
    // Resized only now, so that a failed read leaves the array as it was.
    array.Resize(static_cast<int>(bytes.size()));
    array.Write(0, bytes.data(), static_cast<int>(bytes.size()));
}

IDataInputStream& IDataInputStream::operator>>(ISerializable& object)
{
    object.Deserialize(*this);
    return *this;
}

void ByteOrderReversedDataInputStream::ReadFully(void* destination, int length)
{
    int got = stream_.Read(destination, length);
    if (got != length)
        ThrowTruncated("ByteOrderReversedDataInputStream::ReadFully", "read data truncated", "actualBytes", length,
                       got, IOERR_READ_TRUNCATED);
}

// Reports a short read by its result and a warning instead of an exception, so callers must test
// the result. The destination may be partly filled by then.
bool NoThrowByteOrderReversedDataInputStream::ReadFully(void* destination, int length)
{
    int got = stream_.Read(destination, length);
    if (got == length)
        return true;
    TraceLog_PrintfA(TRACE_WARN, "NoThrowByteOrderReversedDataInputStream::ReadFully", __LINE__, false, true,
                     "Expected to read bufLen=%d, but actual read is %d", length, got);
    return false;
}

// On failure value keeps its old content. On success each byte pushes the earlier ones up by 8
// bits: 12 34 gives 0x12, then 0x1234.
bool NoThrowByteOrderReversedDataInputStream::ReadScalar(uint64_t& value, int width)
{
    uint8_t bytes[8] = {};
    if (!ReadFully(bytes, width))
        return false;
    value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | bytes[i];
    return true;
}
