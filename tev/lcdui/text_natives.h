// The text natives of javax/microedition/lcdui/Graphics (drawString,
// drawSubstring, drawChar, drawChars) and the one text routine they draw
// through: the porting layer's string drawing, or the compiled glyph code
// for the plain default font on a frame buffer 240 pixels wide.
//
// VM execution thread only.
#pragma once

#include <windows.h>

#include <cstdint>

// Registers the natives with the kit (TevGraphicsNatives_register does).
int TevGraphicsTextNatives_register();

// Draws count characters from offset with the text anchor point at (x, y)
// in device coordinates; the anchor must be a legal text anchor.
void Graphics_drawText(int context, const WCHAR* chars, int32_t offset, int32_t count, int32_t x, int32_t y,
                       int32_t anchor);

// Horizontal and vertical offsets of a text box of that width in the font
// (the vertical one from the font's positive metrics).
int32_t Graphics_textOffsetX(int32_t anchor, int32_t width);
int32_t Graphics_textOffsetY(int32_t anchor, const struct ZvFont* font);
