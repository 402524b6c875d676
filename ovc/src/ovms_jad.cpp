// The descriptor text search behind the attribute lookups: keys are found
// anywhere outside comment lines, compared byte for byte.

#include "ovms.h"

#include <cstring>

// Gives the offset of the first match, or -1. The loop runs only while a whole key still fits, so
// the comparison never reads past textLength and the text needs no terminator.
int ovms_jad_findKey(const char* text, const char* key, int textLength)
{
    if (!text || !key || textLength <= 0)
        return -1;
    const int keyLength = static_cast<int>(std::strlen(key));
    if (keyLength == 0)
        return -1;
    for (int p = 0; p + keyLength - 1 < textLength; ++p) {
        // A '#' at any place, not just at a line's start, hides the rest of that line from the
        // search.
        if (text[p] == '#') {
            while (p + keyLength - 1 < textLength && text[p] != '\r' && text[p] != '\n' && text[p] != 0)
                ++p;
            if (p + keyLength - 1 >= textLength)
                break;
        }
        if (std::memcmp(text + p, key, keyLength) == 0)
            return p;
    }
    return -1;
}

// For "MIDlet-Name: Chess " and the key "MIDlet-Name" the result is "Chess" with trim 1 and "Chess
// " otherwise.
int ovms_jad_getValue(const char* text, int textLength, const char* key, char* out, int outSize, int trim)
{
    if (!text || !key || !out || textLength <= 0 || outSize <= 0)
        return -1;
    int p = ovms_jad_findKey(text, key, textLength);
    if (p < 0)
        return -1;
    int start = p + static_cast<int>(std::strlen(key));
    while (start < textLength && (text[start] == ':' || text[start] == ' ' || text[start] == '\t'))
        ++start;
    int end = start;
    while (end < textLength && text[end] != '\r' && text[end] != '\n' && text[end] != 0)
        ++end;
    if (trim == 1) {
        while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
            --end;
    }
    int length = end - start;
    // A value is not cut short: with outSize 8 seven characters fit, and eight fail with out
    // untouched.
    if (length >= outSize)
        return -1;
    std::memcpy(out, text + start, length);
    out[length] = 0;
    return 0;
}
