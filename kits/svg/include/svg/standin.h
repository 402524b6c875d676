// What the SVG engine stand-in shows tests and tools beyond the binding: the
// number of binding operations it ran, a context's lock counts and the last
// error its core recorded, and the errors its EGL and OpenVG recorders
// answer.
#pragma once

#include <stdint.h>

extern "C" {

// Binding operations run since the process started.
int32_t hgjStandinOperationCount(void);
// The context's lock: current depth, enters and leaves so far.
void hgjStandinLockCounts(void* context, int32_t* depth, int32_t* enters, int32_t* leaves);
// The pending exception of the context (type 0: none); the message is the
// context's own (valid until the next operation).
int32_t hgjStandinException(void* context, const char** message, int32_t* details);
// Live kit objects of the context (itself excluded).
int32_t hgjStandinLiveObjects(void* context);
// What eglGetError and vgGetError of the binding records answer next.
void hgjStandinSetEglError(int32_t error);
void hgjStandinSetVgError(int32_t error);
// Calls of the EGL and OpenVG entries of the binding templates.
int32_t hgjStandinBindingCalls(void);
// A glyph or image the last load drew its services from: the number of
// glyph outlines fetched, and the pixels (0xRRGGBBAA) of the image element
// with the id (null when it has none).
int32_t hgjStandinGlyphOutlines(void* context);
const uint32_t* hgjStandinImagePixels(int32_t image, const char* id, int32_t* width, int32_t* height);
// The family the layer chose for generic family i (serif, sans-serif,
// cursive, fantasy, monospace).
const char* hgjStandinGenericFont(void* context, int32_t family);
// The integration layer of the context (made with the context).
void* hgjStandinLayer(void* context);
}
