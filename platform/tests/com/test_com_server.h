// The class of the test server: one object that answers a fixed number.
#pragma once

#include <objbase.h>

// {6D0F3A51-2C4B-4E0A-9A1E-5B7C3D2E1F00}
inline constexpr CLSID CLSID_TestNumber = {
    0x6D0F3A51, 0x2C4B, 0x4E0A, {0x9A, 0x1E, 0x5B, 0x7C, 0x3D, 0x2E, 0x1F, 0x00}};
// {6D0F3A52-2C4B-4E0A-9A1E-5B7C3D2E1F00}
inline constexpr IID IID_ITestNumber = {
    0x6D0F3A52, 0x2C4B, 0x4E0A, {0x9A, 0x1E, 0x5B, 0x7C, 0x3D, 0x2E, 0x1F, 0x00}};

struct ITestNumber : public IUnknown {
    virtual int STDMETHODCALLTYPE Number() = 0;
    // Objects of the server alive now.
    virtual int STDMETHODCALLTYPE Alive() = 0;
    // An event made by the server through the platform of its host.
    virtual HANDLE STDMETHODCALLTYPE MakeEvent() = 0;
};

// The server counts its loads and unloads (DllMain) in the registry, under
// HKEY_CURRENT_USER\Software\TestServer, values "Loads" and "Unloads"; a
// value "Refuse" of 1 there makes its DllMain refuse to load.
