// Fonts of the porting API, as the lcdui natives, the toolkit's platform
// hooks and the pickers use them. A font handle is the address of an entry of
// the run's font table, stable for the run and never used after it.
//
// VM execution thread only.
#pragma once

#include <windows.h>

#include <cstdint>

struct ZvFont;

// sizeId 1..3 (small, medium, large); faceStyle holds the lcdui face constant
// in bits 4-7 and the style bits (1 bold, 2 italic, 4 underlined) in bits 0-3.
ZvFont* ZvFontGetFont(int sizeId, int faceStyle);
// The default font; the specifier is not looked at.
ZvFont* ZvFontGetFontBySpecifier(int specifier);
// Writes the native size ids of small, medium and large: 1, 2, 3.
void ZvFontGetSizeIds(int32_t ids[3]);
// Style bits ORed with the face index.
int ZvFontGetStyle(const ZvFont* font);
int ZvFontGetLeading(const ZvFont* font);
int ZvFontGetAscent(const ZvFont* font);
int ZvFontGetDescent(const ZvFont* font);
int ZvFontGetHeight(const ZvFont* font);
int ZvFontGetCharWidth(const ZvFont* font, WCHAR ch);
int ZvFontGetStringWidth(const ZvFont* font, const WCHAR* chars, int count);
int ZvFontGetFitCharCount(const ZvFont* font, const WCHAR* chars, int count, int maxWidth);

// The font of new graphics contexts: recorded after the run's graphics start,
// forgotten at its end.
void ZvFontSetupDefault();
void ZvFontClearDefault();
// The recorded default, else the default font of the table (null without one).
ZvFont* ZvFontGetDefault();
