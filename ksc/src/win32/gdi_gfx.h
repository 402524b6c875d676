// Screen output of the VM: the frame-buffer back end that copies the VM's
// RGB565 frame to the VM window, the frame record the virtual screen
// publishes into, the screen-layout query, and GAPI input.
//
// The VM window drives the back end on its own thread (create, flush from
// the 50 ms repaint timer and WM_PAINT, suspend, resume, destroy); the
// virtual screen hands over its frame and marks frames pending from the VM
// execution thread. The frame is exchanged under a small lock that a flush
// holds while it copies, so a frame being replaced or released is never
// read after its pixels are freed.
#pragma once

#include <windows.h>

#include <cstdint>

// The back end; it holds no device resources of its own, its slots are
// where such a back end would take and release them.
class GdiGfx {
public:
    virtual ~GdiGfx();
    virtual int Open(HWND window);  // 1
    virtual int Close();            // 1
    virtual int Suspend();          // 1
    virtual int Resume();           // 1
    // Nothing calls these three.
    virtual int Reserved5();  // 0
    virtual int Reserved6();  // 1
    virtual int Reserved7();  // 0
};

// Creates the back end for the window: the result of its Open.
int GdiGfx_Create(HWND window);
// 1 without a back end, else the result of its Close.
int GdiGfx_Destroy();
// 0 without a back end, else the result of its Suspend or Resume.
int GdiGfx_Suspend();
int GdiGfx_Resume();

// The visible frame of the virtual screen: its rectangle {left, top, right,
// bottom} on the screen (recorded only), its packed pixels (row stride =
// width) and size. Null pixels and a zero size when the screen goes. Any
// thread; waits for a flush that is copying the previous frame.
void GdiGfx_SetFrameBuffer(const int32_t rect[4], uint16_t* pixels, const int32_t size[2]);
// 1: a new frame is to be copied at the next flush. Any thread.
void GdiGfx_SetFramePending(int flag);
bool GdiGfx_IsFramePending();

// Copies a pending frame to dc when there is a back end and a frame: modes 1
// and 2 copy it, mode 0 (the window must not show the VM now) only drops
// it. The pending flag is cleared in every case that had a frame to copy.
void GdiGfx_Flush(HDC dc, int mode);
// Copies the frame to dc at the client origin: 1 when lines were copied.
// Rows of an odd-width frame are padded to the DIB's 4-byte alignment.
int GdiGfx_Blit(GdiGfx* backEnd, HDC dc, const uint16_t* pixels, const int32_t size[2]);

// GAPI input while the MIDlet has the focus: opened at most once.
// GxInput_Open: 0 when open already, else GXOpenInput's result.
// GxInput_Close: 0 when not open, else GXCloseInput's result.
int GxInput_Open();
int GxInput_Close();

// The screen as the window sees it (10 words): {screen width, screen height,
// 0, screen y of the window's client origin, screen width, screen height,
// the desktop menu bar's rectangle left, top, right, bottom (0s without
// one)}. Returns layout.
int* GetScreenLayout(int* layout, HWND window);

// Tests only: points where a hook set here is called, so a test can make
// the VM thread replace the frame while a flush is copying.
enum class GdiGfxHookPoint {
    FlushCopying,     // UI thread, frame lock held, before the copy
    FrameExchanging,  // caller of GdiGfx_SetFrameBuffer, before it takes the lock
};
using GdiGfxTestHook = void (*)(GdiGfxHookPoint point);
void GdiGfx_SetTestHook(GdiGfxTestHook hook);
