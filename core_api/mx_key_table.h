// The key map: translation between key positions, key codes and key names.
// 27 positions (0-9 digits, 10 star, 11 pound, 16-19 LEFT UP RIGHT DOWN,
// 20 SELECT, 21-23 SOFT1-SOFT3, 25 SEND, 26 CLEAR; 12-15 and 24 empty) and an
// optional extension table of the same entries.
#pragma once

#include <cstdint>
#include <windef.h>

struct mxKeyEntry {
    int32_t keyCode;
    const char16_t* name;  // not terminated
    int32_t nameLength;
};
DEVICE_LAYOUT_ASSERT(sizeof(mxKeyEntry) == 12);

struct mxKeyTableExt {
    const mxKeyEntry* entries;
    int32_t count;
};
DEVICE_LAYOUT_ASSERT(sizeof(mxKeyTableExt) == 8);

enum : int { MX_KEY_POSITIONS = 27, MX_KEY_EXT_BASE = 256 };

// Takes positions 0-11, 16-23, 25 and 26 from table (27 entries) when given
// and keeps a reference to ext when given. Returns 1.
int mxKeyTable_register(const mxKeyEntry* table, const mxKeyTableExt* ext);
// Code at position 0-26 (0 outside).
int mxKeyTable_getKeyCode(int position);
// Position n < 27, extension entry n - 256, else n itself.
int mxKeyTable_getKeyCodeEx(int n);
// 1 and the name of the first named position (then extension entry) with
// that code; 0 when none or an out pointer is null.
int mxKeyTable_getKeyName(int code, const char16_t** name, int* length);
// First position 0-26 with the code, else 256 + extension index, else -1.
int mxKeyTable_indexOf(int code);
