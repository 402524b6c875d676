// The VM window's frame-buffer output: the RGB565 frame the VM draws on its
// own thread, copied to the window when a frame is pending.
#pragma once

#include <windows.h>

#include <cstdint>

void GdiGfx_Create(HWND window);
void GdiGfx_Destroy();
void GdiGfx_Suspend();
void GdiGfx_Resume();
// Modes 1 and 2 copy a pending frame into dc; any other mode only drops it.
void GdiGfx_Flush(HDC dc, int mode);
void GdiGfx_SetFramePending(bool pending);
bool GdiGfx_IsFramePending();
// The frame buffer (top-down rows of width pixels) while the output exists;
// null otherwise.
uint16_t* GdiGfx_GetFrameBuffer(int* width, int* height);
