// The platform's SDP record class: a service record loaded from its bytes
// (SDP data elements) whose attributes can be read. Created in process with
// CoCreateInstance(CLSID_SdpRecord, ..., IID_ISdpRecord).
#pragma once

#include <objbase.h>

// Node types of NODEDATA (the SDP element types).
#define SDP_TYPE_NIL 0x00
#define SDP_TYPE_UINT 0x01
#define SDP_TYPE_INT 0x02
#define SDP_TYPE_UUID 0x03
#define SDP_TYPE_STRING 0x04
#define SDP_TYPE_BOOLEAN 0x05
#define SDP_TYPE_SEQUENCE 0x06
#define SDP_TYPE_ALTERNATIVE 0x07
#define SDP_TYPE_URL 0x08

// An attribute's value: its type, its size in bytes (specificType) and, for
// numbers of up to 4 bytes and booleans, the value.
typedef struct _NODEDATA {
    USHORT type;
    USHORT specificType;
    ULONG value;
} NODEDATA;

struct ISdpRecord : public IUnknown {
    // Loads the record: E_INVALIDARG for bytes that are no well-formed
    // record (every length is checked); the record loaded before stays.
    virtual HRESULT STDMETHODCALLTYPE CreateFromStream(UCHAR* pStream, ULONG size) = 0;
    // E_INVALIDARG without a node; E_FAIL when no record is loaded or the
    // attribute is absent.
    virtual HRESULT STDMETHODCALLTYPE GetAttribute(USHORT attribute, NODEDATA* pNode) = 0;
};

// {ACD02BA7-9667-4085-A100-CC6ACA9621D6}
inline constexpr CLSID CLSID_SdpRecord = {
    0xACD02BA7, 0x9667, 0x4085, {0xA1, 0x00, 0xCC, 0x6A, 0xCA, 0x96, 0x21, 0xD6}};
// {10276714-1456-46D7-B526-8B1E83D5116E}
inline constexpr IID IID_ISdpRecord = {
    0x10276714, 0x1456, 0x46D7, {0xB5, 0x26, 0x8B, 0x1E, 0x83, 0xD5, 0x11, 0x6E}};
