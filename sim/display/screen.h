// The simulated display: one RGB565 frame per device in devices/display,
// written by the platform's window composition and read by tests and the
// device tool. The file starts with the frame's width and height. Windows
// draw into stores of their own; the window manager composes the frame from
// them when it is read (SetComposer), as a display shows what is in memory
// whenever it is looked at, so no drawing composes a frame nobody reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::display {

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> pixels;  // RGB565, top row first

    uint16_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Screen size from the device profile (width and height swap with rotation).
void ScreenSize(int* width, int* height);

bool WriteScreen(const Frame& frame);
// The current frame, composed first when a composer is set; a blank (black)
// frame of the screen size when nothing was drawn yet.
Frame ReadScreen();
// What ReadScreen calls first to write the current frame (nullptr: none).
void SetComposer(void (*compose)());

// PNG (8-bit RGB, 565 expanded by bit replication so that it converts back exactly).
bool SavePng(const Frame& frame, const std::string& path);
// Reads a PNG written by SavePng (or any 8-bit RGB/RGBA PNG) back to RGB565.
bool LoadPng(const std::string& path, Frame* frame, std::string* error);

inline uint16_t To565(uint8_t r, uint8_t g, uint8_t b)
{
    return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
inline void From565(uint16_t p, uint8_t* r, uint8_t* g, uint8_t* b)
{
    uint8_t r5 = uint8_t(p >> 11), g6 = uint8_t((p >> 5) & 63), b5 = uint8_t(p & 31);
    *r = uint8_t((r5 << 3) | (r5 >> 2));
    *g = uint8_t((g6 << 2) | (g6 >> 4));
    *b = uint8_t((b5 << 3) | (b5 >> 2));
}

}  // namespace sim::display
