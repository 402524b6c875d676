/*
 * Builds the elements of an SMS user data header and converts UCS-2 text to and from bytes, high
 * byte first. Both writing paths go through a byte-reversing stream laid over the target array.
 */
#include "utils/sms_udh.h"

#include "utils/byte_array_streams.h"
#include "utils/data_stream.h"
#include "utils/exceptions.h"

void SmsUdh_Write(void* buffer, int capacity, int destPort, int sourcePort, uint16_t reference, int referenceBits,
                  int totalParts, int* partNumberOffset, int* headerLength)
{
    RefStaticByteArray bytes(buffer, capacity, 0);
    GeneralByteArrayOutputStream stream(bytes);
    ByteOrderReversedDataOutputStream out(stream);

    if (destPort != -1) {
        out << static_cast<uint8_t>(0x05) << static_cast<uint8_t>(0x04);
        out << static_cast<uint16_t>(destPort) << static_cast<uint16_t>(sourcePort);
    }
    *partNumberOffset = -1;
    // The part number is written as 0 and its offset reported, so that it can be filled in later.
    // Without ports, an 8-bit reference gives 00 03, reference, total, part: offset 4, length 5. A
    // single part gets no such element and the offset stays -1.
    if (totalParts > 1) {
        if (referenceBits == 16) {
            out << static_cast<uint8_t>(0x08) << static_cast<uint8_t>(0x04) << reference;
        } else {
            out << static_cast<uint8_t>(0x00) << static_cast<uint8_t>(0x03)
                << static_cast<uint8_t>(reference & 0xFF);
        }
        out << static_cast<uint8_t>(totalParts & 0xFF);
        *partNumberOffset = stream.Tell();
        out << static_cast<uint8_t>(0x00);
    }
    *headerLength = stream.Tell();
}

void Ucs2CodecImpl::Decode(const IByteArray& in, IWString& out)
{
    int size = in.GetSize();
    if (size % 2 != 0)
        throw IOException::WithPlainCode(u"byte array input must be even number ", IOERR_INVALID_ARG);
    // Decoded text goes after what out already holds, so that length is counted too.
    out.Reserve(out.GetLength() + size / 2);
    for (int i = 0; i < size; i += 2)
        out.Append(static_cast<WCHAR>((in.GetAt(i) << 8) | in.GetAt(i + 1)));
}

void Ucs2CodecImpl::Encode(const IWString& text, IByteArray& out)
{
    int n = text.GetLength();
    out.EnsureCapacity(n * 2);
    GeneralByteArrayOutputStream stream(out);
    ByteOrderReversedDataOutputStream data(stream);
    for (int i = 0; i < n; ++i)
        data << static_cast<char16_t>(text.CharAt(i));
}
