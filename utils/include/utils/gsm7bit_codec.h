// GSM 7-bit default alphabet codec and the SMS segment calculation.
#pragma once

#include "utils/byte_array.h"
#include "utils/ref_static_wstring.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <utility>

class Gsm7BitCodecImpl {
public:
    // {first septet, second septet or 0xFF}.
    using SeptetPair = std::pair<uint8_t, uint8_t>;

    // The process-wide codec, built on the first call.
    static Gsm7BitCodecImpl* GetInstance();

    // Appends the packed septets of text to out; *septets receives how many
    // were written. Characters outside the alphabet are traced and skipped.
    void Encode(const IWString& text, IByteArray& out, int* septets) const;
    // Appends the characters of septets packed septets of bytes to out (an
    // escape pair counts as two). Every pair reads as a character, also
    // those we never send; truncated bytes end the text early, keeping what
    // was decoded.
    void Decode(const IByteArray& bytes, int septets, IWString& out) const;
    bool Lookup(WCHAR c, uint8_t* first, uint8_t* second) const;
    bool HasChar(WCHAR c) const;
    bool IsCompatible(const WCHAR* text, int length) const;
    // Septets that the first length units of text occupy (two for a
    // character of the extension table, none for an unknown one).
    int CountSeptets(const WCHAR* text, int length) const;

    std::map<SeptetPair, WCHAR> septetsToChar;
    std::map<WCHAR, SeptetPair> charToSeptets;

private:
    Gsm7BitCodecImpl();
    // The character of the escape pair (0x1B, code).
    WCHAR DecodeEscaped(uint8_t code) const;
};

void Gsm7BitCodec_Encode(const IWString& text, IByteArray& out, int* septets);
void Gsm7BitCodec_Decode(const IByteArray& bytes, int septets, IWString& out);

enum SmsEncoding : int32_t {
    SMS_ENCODING_GSM7BIT = 1,
    SMS_ENCODING_8BIT = 2,
    SMS_ENCODING_UCS2 = 3,
};

struct SmsSegmentInfo {
    int32_t udhLength;  // bytes of user-data header per part, with its length byte
    int32_t capacity;   // characters (bytes for 8-bit data) per part
    int32_t parts;
    int32_t encoding;  // SmsEncoding
};
static_assert(sizeof(SmsSegmentInfo) == 16);

// destPort -1: no port addressing. For GSM 7-bit text the length is counted
// in septets, so that a character of the extension table counts twice; the
// parts are those SmsSegment_PartLength packs.
void SmsSegment_Calculate(SmsSegmentInfo* out, int destPort, bool binary, int length, const WCHAR* text,
                          bool ref16);
// UTF-16 units (bytes for 8-bit data) of text from start that the next part
// holds: as many as its capacity takes, an escape pair (GSM 7-bit) or a
// surrogate pair (UCS-2) never split. 0 at the end of the text.
int SmsSegment_PartLength(const SmsSegmentInfo& info, const WCHAR* text, int length, int start);
// True when every character of text goes out in the GSM 7-bit alphabet; a
// text holding U+0000 does not (it would be a lone escape septet).
bool SmsSegment_IsGsmSendable(const WCHAR* text, int length);
