// The platform's media graph classes: a filter graph that plays an audio file
// (WAVE, MP3, AMR-NB) through the simulated audio device. Created in process
// with CoCreateInstance(CLSID_FilterGraph, ..., IID_IGraphBuilder); the other
// interfaces are queried from the graph. Graph threads call the objects
// directly (no marshalling).
#pragma once

#include <objbase.h>

typedef LONG_PTR OAHWND;
typedef LONGLONG REFERENCE_TIME;

// Graph events (IMediaEventEx::GetEvent).
#define EC_COMPLETE 0x01
#define EC_ERRORABORT 0x03

// IMediaSeeking::SetPositions flags.
#define AM_SEEKING_NoPositioning 0x0
#define AM_SEEKING_AbsolutePositioning 0x1

#define VFW_E_UNSUPPORTED_STREAM ((HRESULT)0x8004022FL)
#define VFW_E_NOT_FOUND ((HRESULT)0x80040216L)
#define E_ABORT ((HRESULT)0x80004004L)

struct IGraphBuilder : public IUnknown {
    // Builds the graph that plays the file: the decoder is chosen by the
    // file's content. VFW_E_UNSUPPORTED_STREAM when no decoder takes it,
    // VFW_E_NOT_FOUND for a file that cannot be read.
    virtual HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;
};

struct IMediaControl : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Run() = 0;
    virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE StopWhenReady() = 0;
};

// Times in 100 ns units.
struct IMediaSeeking : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* pFormat) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* pDuration) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* pCurrent) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                                   DWORD dwStopFlags) = 0;
};

// Volume in 1/100 dB, -10000 (silence) to 0 (full).
struct IBasicAudio : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_Volume(long lVolume) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Volume(long* plVolume) = 0;
};

struct IMediaEventEx : public IUnknown {
    // E_ABORT when no event is queued (msTimeout is not waited).
    virtual HRESULT STDMETHODCALLTYPE GetEvent(long* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                                               long msTimeout) = 0;
    virtual HRESULT STDMETHODCALLTYPE FreeEventParams(long lEventCode, LONG_PTR lParam1, LONG_PTR lParam2) = 0;
    // Each queued event posts lMsg to the window with lInstanceData as its
    // lParam; a null window stops the notices.
    virtual HRESULT STDMETHODCALLTYPE SetNotifyWindow(OAHWND hwnd, long lMsg, LONG_PTR lInstanceData) = 0;
};

// Seconds as doubles.
struct IMediaPosition : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Duration(double* plength) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_CurrentPosition(double llTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentPosition(double* pllTime) = 0;
};

// {6B9E1F30-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr CLSID CLSID_FilterGraph = {
    0x6B9E1F30, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// {6B9E1F31-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr IID IID_IGraphBuilder = {
    0x6B9E1F31, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// {6B9E1F32-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr IID IID_IMediaControl = {
    0x6B9E1F32, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// {6B9E1F33-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr IID IID_IMediaSeeking = {
    0x6B9E1F33, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// {6B9E1F34-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr IID IID_IBasicAudio = {
    0x6B9E1F34, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// {6B9E1F35-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr IID IID_IMediaEventEx = {
    0x6B9E1F35, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// {6B9E1F36-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr IID IID_IMediaPosition = {
    0x6B9E1F36, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// The seeking time format of 100 ns units.
// {6B9E1F37-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = {
    0x6B9E1F37, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
