// Binary pieces of an outgoing SMS: the user-data header elements for port
// addressing and concatenation, and the UCS-2 payload (both big-endian).
#pragma once

#include "utils/byte_array.h"
#include "utils/ref_static_wstring.h"

#include <cstdint>

// Writes the header elements (without the header-length byte) into buffer.
// *partNumberOffset receives the offset of the part-number byte that the
// caller fills per part, or -1; *headerLength the bytes written. A header
// that does not fit throws IOException "not enough memory" (8).
void SmsUdh_Write(void* buffer, int capacity, int destPort, int sourcePort, uint16_t reference, int referenceBits,
                  int totalParts, int* partNumberOffset, int* headerLength);

class Ucs2CodecImpl {
public:
    // Every UTF-16 unit of text as a big-endian 16-bit value from offset 0 of
    // out; a caller-owned out that cannot hold it throws before writing.
    static void Encode(const IWString& text, IByteArray& out);
    // Appends each big-endian pair of bytes as one unit; an odd size throws
    // IOException "byte array input must be even number " (E_INVALIDARG).
    static void Decode(const IByteArray& in, IWString& out);
};
