// The media type table's content probes and the DirectShow types' MIME and
// file-extension table, shared by the players' controller records.
#pragma once

#include <windows.h>

#include <cstdint>

// 1 when the data is content of the kind, else 0.
int32_t ZvMediaProbe_Wave(const uint8_t* data, int32_t length);
int32_t ZvMediaProbe_None(const uint8_t* data, int32_t length);
int32_t ZvMediaProbe_Midi(const uint8_t* data, int32_t length);
int32_t ZvMediaProbe_Smaf(const uint8_t* data, int32_t length);
int32_t ZvMediaProbe_Aac(const uint8_t* data, int32_t length);
int32_t ZvMediaProbe_Amr(const uint8_t* data, int32_t length);
int32_t ZvMediaProbe_Mp3(const uint8_t* data, int32_t length);
int32_t ZvMediaProbe_AudioMpeg(const uint8_t* data, int32_t length);
int32_t ZvMediaProbe_Capture(const uint8_t* data, int32_t length);

// The file extension and MIME type of a DirectShow type id; false for an
// unknown id. The capture type has neither (both null).
bool ZvMediaDShowType(uint32_t typeId, const WCHAR** extension, const WCHAR** mimeType);

// Hands out a fixed MIME type as getMIMEType does: its length in characters,
// -1 for a null out-pointer.
int32_t ZvMediaMimeTypeResult(const WCHAR* mimeType, const WCHAR** out);
