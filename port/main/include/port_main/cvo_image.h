// A decoded picture for the manager's windows: the image drawn over white into
// a bitmap of its own size, and copies of it centred on a canvas.
#pragma once

#include <windows.h>

#include <string>

class CVOImage {
public:
    CVOImage() = default;
    virtual ~CVOImage();
    CVOImage(const CVOImage&) = delete;
    CVOImage& operator=(const CVOImage&) = delete;

    // False when the file cannot be read or is not a picture the imaging
    // factory decodes.
    bool LoadFromFile(const std::u16string& path);
    bool LoadFromBuffer(const void* bytes, UINT size);
    // A new width x height bitmap filled with colour, the picture at its
    // natural size in the middle; null when nothing is loaded. The caller
    // deletes it.
    HBITMAP CenterOnCanvas(int width, int height, COLORREF colour) const;
    // A new width x height bitmap filled with colour, the picture stretched
    // to the largest size that fits with its proportions kept, centred;
    // null when nothing is loaded. The caller deletes it.
    HBITMAP ScaleToFit(int width, int height, COLORREF colour) const;

    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    void Release();
    HBITMAP Canvas(int width, int height, COLORREF colour, int x, int y, int drawWidth, int drawHeight) const;

    int width_ = 0;
    int height_ = 0;
    HDC memDc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
};
