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
#define VFW_E_CANNOT_RENDER ((HRESULT)0x80040218L)
#define VFW_E_NOT_CONNECTED ((HRESULT)0x80040209L)

// IFileSinkFilter2::SetMode.
#define AM_FILE_OVERWRITE 0x00000001

typedef enum _PinDirection { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 } PIN_DIRECTION;

struct IPin;
struct IBaseFilter;

struct IGraphBuilder : public IUnknown {
    // Builds the graph that plays the file: the decoder is chosen by the
    // file's content. VFW_E_UNSUPPORTED_STREAM when no decoder takes it,
    // VFW_E_NOT_FOUND for a file that cannot be read.
    virtual HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;
    // The graph holds the filter until it is released itself.
    virtual HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* pFilter, LPCWSTR pName) = 0;
    // Connects an output pin to the filters already added that take its
    // stream (a capture source to WavDest and a File Writer);
    // VFW_E_CANNOT_RENDER when they are missing.
    virtual HRESULT STDMETHODCALLTYPE Render(IPin* ppinOut) = 0;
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

// ---- Capture ----
// The audio capture source records the device's microphone (8000 Hz mono,
// 16-bit) while its graph runs. Its stream goes either through WavDest into
// a File Writer (a WAVE file) or, with the capture graph builder, through the
// DMO wrapper holding the AMR encoder into the AMR file filter ("#!AMR\n"
// AMR-NB at 12.2 kbit/s). The file is written as the graph runs and is
// complete whenever the graph is stopped or paused.

struct IPin : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* pPinDir) = 0;
};

struct IEnumPins : public IUnknown {
    // S_FALSE when fewer than cPins were left.
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
};

struct IBaseFilter : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** ppEnum) = 0;
};

struct IFileSinkFilter : public IUnknown {
    // The media type is not used (null).
    virtual HRESULT STDMETHODCALLTYPE SetFileName(LPCWSTR pszFileName, const void* pmt) = 0;
};

struct IFileSinkFilter2 : public IFileSinkFilter {
    virtual HRESULT STDMETHODCALLTYPE SetMode(DWORD dwFlags) = 0;
};

struct IPropertyBag;
struct IErrorLog;

struct IPersistPropertyBag : public IUnknown {
    // A null bag loads no properties.
    virtual HRESULT STDMETHODCALLTYPE Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) = 0;
};

struct IDMOWrapperFilter : public IUnknown {
    // REGDB_E_CLASSNOTREG for an object the wrapper does not know.
    virtual HRESULT STDMETHODCALLTYPE Init(REFCLSID clsidDMO, REFCLSID catDMO) = 0;
};

struct ICaptureGraphBuilder2 : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetFiltergraph(IGraphBuilder* pfg) = 0;
    // Connects the source's stream of the category and type through the
    // intermediate filter into the renderer, all added to the graph.
    virtual HRESULT STDMETHODCALLTYPE RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource,
                                                   IBaseFilter* pfCompressor, IBaseFilter* pfRenderer) = 0;
};

// {6B9E1F38-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr CLSID CLSID_CaptureGraphBuilder2 = {
    0x6B9E1F38, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// {6B9E1F39-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr CLSID CLSID_AudioCapture = {
    0x6B9E1F39, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// {6B9E1F3A-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr CLSID CLSID_WavDest = {
    0x6B9E1F3A, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// {6B9E1F3B-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr CLSID CLSID_FileWriter = {
    0x6B9E1F3B, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// {6B9E1F3C-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr CLSID CLSID_DMOWrapperFilter = {
    0x6B9E1F3C, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// The AMR-NB encoder object of the DMO wrapper.
// {2F20DDFA-0D19-463A-AB46-E5D8EF6EFD60}
inline constexpr CLSID CLSID_AmrEncoder = {
    0x2F20DDFA, 0x0D19, 0x463A, {0xAB, 0x46, 0xE5, 0xD8, 0xEF, 0x6E, 0xFD, 0x60}};
// The AMR file filter.
// {0AB65D06-C2B5-4735-BD45-EF0336B59185}
inline constexpr CLSID CLSID_AmrFileFilter = {
    0x0AB65D06, 0xC2B5, 0x4735, {0xBD, 0x45, 0xEF, 0x03, 0x36, 0xB5, 0x91, 0x85}};
// {6B9E1F3D-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr GUID DMOCATEGORY_AUDIO_ENCODER = {
    0x6B9E1F3D, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// {6B9E1F3E-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr GUID PIN_CATEGORY_CAPTURE = {
    0x6B9E1F3E, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// {6B9E1F3F-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr GUID MEDIATYPE_Audio = {
    0x6B9E1F3F, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// {6B9E1F40-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr IID IID_IPin = {0x6B9E1F40, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// {6B9E1F41-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr IID IID_IEnumPins = {0x6B9E1F41, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// {6B9E1F42-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr IID IID_IBaseFilter = {
    0x6B9E1F42, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// {6B9E1F43-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr IID IID_IFileSinkFilter = {
    0x6B9E1F43, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// {6B9E1F44-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr IID IID_IFileSinkFilter2 = {
    0x6B9E1F44, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// {6B9E1F45-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr IID IID_IPersistPropertyBag = {
    0x6B9E1F45, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// {6B9E1F46-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr IID IID_IDMOWrapperFilter = {
    0x6B9E1F46, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
// {6B9E1F47-5C2D-4E71-9A4B-3D0C8E27F511}
inline constexpr IID IID_ICaptureGraphBuilder2 = {
    0x6B9E1F47, 0x5C2D, 0x4E71, {0x9A, 0x4B, 0x3D, 0x0C, 0x8E, 0x27, 0xF5, 0x11}};
