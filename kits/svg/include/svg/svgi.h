// The services the SVG engine asks of the runtime it runs in (XML parsing,
// raw-deflate inflating, image loading, built-in fonts, language and format
// tests, memory), as one table the runtime makes, and the services of the
// engine's core that the runtime's objects call back. Layouts are the
// engine's: 32-bit words, asserted.
#pragma once

#include <stdint.h>

// The records' sizes are those of the 32-bit device; a build for a 64-bit
// machine (the native benchmarks) has wider pointers and skips the checks.
#if UINTPTR_MAX == 0xffffffffu
#define SVG_KIT_LAYOUT_ASSERT(...) static_assert(__VA_ARGS__)
#else
#define SVG_KIT_LAYOUT_ASSERT(...) static_assert(true)
#endif

extern "C" {

struct SvgiCore;  // the engine core of one binding context
struct svgiIntegrationLayer;
struct svgiXmlParser;
struct svgiInflater;
struct svgiImageLoader;
struct svgiFontFace;

// ---- The engine core's services ---------------------------------------------------------

void* svgiCore_alloc(SvgiCore* core, uint32_t size);
void* svgiCore_realloc(SvgiCore* core, void* pointer, uint32_t size);
void svgiCore_free(SvgiCore* core, void* pointer);
// Records an error (codes 1 out of memory, 6 XML, 12 compressed data, 13
// integration) with a printf-style message; the first error of an operation
// is the one kept.
void svgiCore_error(SvgiCore* core, int32_t code, const char* format, ...);
int32_t svgiCore_hasError(SvgiCore* core);
// attributes: name, value pairs ended by a null name. 1, or 0 with an error.
int32_t svgiCore_registerFont(SvgiCore* core, const char* family, const char* fullName, const void* data,
                              const char* const* attributes);
int32_t svgiCore_findFont(SvgiCore* core, const char* family);
// serif, sans-serif, cursive, fantasy, monospace.
void svgiCore_setGenericFonts(SvgiCore* core, const char* const* families);
// The trap pair the layer hands image loaders (they do not use it).
void svgiCore_trapSet(SvgiCore* core);
void svgiCore_trapRaise(SvgiCore* core);

// ---- The runtime's table ----------------------------------------------------------------

typedef void (*SvgiImageLoaderCallback)(void* context, svgiImageLoader* loader);

struct svgiIntegrationLayer {
    void (*init)(svgiIntegrationLayer* layer, SvgiCore* core);
    void (*deinit)(svgiIntegrationLayer* layer, SvgiCore* core);
    void (*destroy)(svgiIntegrationLayer* layer);
    int32_t (*isLanguageSupported)(svgiIntegrationLayer* layer, const char* tag);
    int32_t (*isImageFormatSupported)(svgiIntegrationLayer* layer, const char* mimeType);
    int32_t (*isFontFormatSupported)(svgiIntegrationLayer* layer, const char* format);
    svgiInflater* (*createInflater)(svgiIntegrationLayer* layer);
    svgiXmlParser* (*createXmlParser)(svgiIntegrationLayer* layer);
    svgiFontFace* (*createSystemFontFace)(svgiIntegrationLayer* layer, const void* fontData);
    int32_t (*createImageLoader)(svgiIntegrationLayer* layer, const uint8_t* bytes, int32_t count, int32_t more,
                                 void* context, SvgiImageLoaderCallback callback);
    int32_t (*createSemaphore)(svgiIntegrationLayer* layer);
    void* (*optionalService)(svgiIntegrationLayer* layer);
    void* (*alloc)(svgiIntegrationLayer* layer, uint32_t size);
    void* (*realloc)(svgiIntegrationLayer* layer, void* pointer, uint32_t size);
    void (*free)(svgiIntegrationLayer* layer, void* pointer);
    int32_t (*currentThread)(svgiIntegrationLayer* layer);
    SvgiCore* core;
    int32_t ownedCount;
    void** owned;
    int32_t zero[12];
};
SVG_KIT_LAYOUT_ASSERT(sizeof(svgiIntegrationLayer) == 124);

svgiIntegrationLayer* SVGIHybridIntegrationLayer_create(void);

struct svgiXmlParser {
    void (*destroy)(svgiXmlParser* parser);
    int32_t (*currentLine)(svgiXmlParser* parser);
    int32_t (*currentColumn)(svgiXmlParser* parser);
    void* (*getInputBuffer)(svgiXmlParser* parser, int32_t* size);
    int32_t (*handleData)(svgiXmlParser* parser, int32_t length);
    int32_t (*handleEnd)(svgiXmlParser* parser);
    void (*stop)(svgiXmlParser* parser);
    void* reserved;
    // Filled in by the engine after creation.
    void (*startElement)(svgiXmlParser* parser, const char* name, int32_t attributeCount, const char** attributes);
    void (*endElement)(svgiXmlParser* parser, const char* name);
    void (*characterData)(svgiXmlParser* parser, const char* text, int32_t length);
    SvgiCore* core;
    void* expat;
};
SVG_KIT_LAYOUT_ASSERT(sizeof(svgiXmlParser) == 52);

// The stream state is the installed zlib's z_stream, at least 56 bytes.
enum { SVGI_INFLATER_BUFFER = 2048, SVGI_STREAM_BYTES = 56 };
struct svgiInflater {
    void (*destroy)(svgiInflater* inflater);
    void* (*getInputBuffer)(svgiInflater* inflater, int32_t* size);
    void (*setOutputBuffer)(svgiInflater* inflater, void* buffer, int32_t size);
    int32_t (*handleData)(svgiInflater* inflater, int32_t count);
    int32_t (*handleEnd)(svgiInflater* inflater);
    SvgiCore* core;
    uint8_t* input;
    int32_t finished;
    alignas(4) uint8_t stream[SVGI_STREAM_BYTES];  // z_stream (see the layer)
};

enum { SVGI_LOADER_BUFFER = 2048 };
struct svgiImageLoader {
    void (*destroy)(svgiImageLoader* loader);
    void* (*getInputBuffer)(svgiImageLoader* loader, int32_t* size);
    int32_t (*handleData)(svgiImageLoader* loader, int32_t count);
    int32_t (*handleEnd)(svgiImageLoader* loader);
    void (*stop)(svgiImageLoader* loader);
    void* reserved;
    // Filled in by the engine: size (width, height, 1), pixels (x, y,
    // width, height, 0xRRGGBBAA words) and done.
    void (*sizeSink)(svgiImageLoader* loader, int32_t width, int32_t height, int32_t one);
    void (*pixelSink)(svgiImageLoader* loader, int32_t x, int32_t y, int32_t width, int32_t height,
                      const uint32_t* pixels);
    void (*doneSink)(svgiImageLoader* loader);
    SvgiCore* core;
    svgiIntegrationLayer* layer;
    void (*trapSet)(SvgiCore* core);
    void (*trapRaise)(SvgiCore* core);
    uint8_t* buffer;
    // The spool file's path (a wide string of the core's allocator) at the
    // first of these words; the rest is unused.
    void* path[7];
    void* file;
    char extension[4];  // "png" or "jpg"
};
SVG_KIT_LAYOUT_ASSERT(sizeof(svgiImageLoader) == 92);

// A glyph outline: commands (one byte each, OpenVG segment codes) and
// coordinates (x, y pairs), both inside the same allocation.
struct SvgiGlyphOutline {
    int32_t commandCount;
    int32_t coordinateCount;
    uint8_t* commands;
    float* coordinates;
};

struct svgiFontFace {
    void (*destroy)(svgiFontFace* face);
    int32_t (*memoryUse)(svgiFontFace* face);
    void (*getMetrics)(svgiFontFace* face, float* ascent, float* descent);
    int32_t (*mapCharToGlyph)(svgiFontFace* face, int32_t code);
    int32_t (*pairKerning)(svgiFontFace* face, int32_t first, int32_t second);
    void (*activateGlyph)(svgiFontFace* face, int32_t glyph, const float* transform);
    SvgiGlyphOutline* (*getGlyphOutline)(svgiFontFace* face);
    void (*destroyGlyphOutline)(svgiFontFace* face, SvgiGlyphOutline* outline);
    void (*getGlyphMetrics)(svgiFontFace* face, float* metrics);
    void* (*glyphBitmap)(svgiFontFace* face);
    void (*destroyGlyphBitmap)(svgiFontFace* face, void* bitmap);
    SvgiCore* core;
    const int16_t* data;
    const int16_t* glyph;
    float transform[6];
};
SVG_KIT_LAYOUT_ASSERT(sizeof(svgiFontFace) == 80);
}
