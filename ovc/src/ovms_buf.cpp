// The field codec of every storage file and of the VM control command
// payload: little-endian fields at explicit offsets, each transferred only
// when it lies wholly inside the buffer.

#include "ovms.h"

#include <cstring>

namespace {

int FieldWidth(int type, int len)
{
    switch (type) {
    case OVMS_FIELD_BOOLEAN:
    case OVMS_FIELD_BYTE: return 1;
    case OVMS_FIELD_HALF: return 2;
    case OVMS_FIELD_WORD: return 4;
    case OVMS_FIELD_RAW: return len;
    default: return -2;
    }
}

bool Fits(int bufferSize, int offset, int width)
{
    return width >= 0 && offset >= 0 && bufferSize >= 0 && static_cast<long long>(offset) + width <= bufferSize;
}

}  // namespace

int ovms_buf_readField(const void* buffer, int bufferSize, int offset, int type, void* destination, int len)
{
    int width = FieldWidth(type, len);
    if (width == -2)
        return -2;
    if (!buffer || !destination || !Fits(bufferSize, offset, width))
        return -1;
    const BYTE* at = static_cast<const BYTE*>(buffer) + offset;
    if (type == OVMS_FIELD_BOOLEAN) {
        DWORD value = at[0] == 1 ? 1 : 0;
        std::memcpy(destination, &value, 4);
    } else {
        // Little-endian on disk and in memory alike (x86).
        std::memcpy(destination, at, width);
    }
    return offset + width;
}

int ovms_buf_writeField(void* buffer, int bufferSize, int offset, int type, const void* source, int len)
{
    int width = FieldWidth(type, len);
    if (width == -2)
        return -2;
    if (!buffer || !source || !Fits(bufferSize, offset, width))
        return -1;
    BYTE* at = static_cast<BYTE*>(buffer) + offset;
    if (type == OVMS_FIELD_BOOLEAN) {
        DWORD value;
        std::memcpy(&value, source, 4);
        at[0] = value == 1 ? 1 : 0;
    } else {
        std::memcpy(at, source, width);
    }
    return offset + width;
}
